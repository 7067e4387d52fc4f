#pragma once
// The consent form the game draws for the ad framework: what the ads do with the player's data,
// "Consent" (personalised ads) or "Do not consent" (non-personalised ones), and the privacy
// policy's address. It cannot be dismissed without a choice: the back key and taps beside the
// panel do nothing.

#include "engine/Component.h"

#include <functional>

namespace AdViews {

/// The publisher's privacy policy page.
inline constexpr const char* kPrivacyPolicyUrl = "https://bingo75.example/privacy";

class ConsentFormView : public engine::Component {
public:
    static constexpr const char* kNodeName = "ConsentForm";

    /// Builds the form on a new node of `parent` (the persistent scene's root).
    static ConsentFormView& Show(engine::Node& parent, std::function<void(bool personalised)> done);

    /// The player's answer: reports it once and takes the form down.
    void Choose(bool personalised);
    void OpenPrivacyPolicy();
    bool Answered() const { return m_answered; }

private:
    std::function<void(bool)> m_done;
    bool m_answered = false;
};

} // namespace AdViews
