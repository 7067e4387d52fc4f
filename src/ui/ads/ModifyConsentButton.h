#pragma once
// The privacy-options button of the settings panel: hidden until the ad manager says the
// player may change their consent (players in the consent regions), then shown for the rest of
// the run; a press opens the consent form again through the manager.

#include "engine/Component.h"
#include "engine/Signal.h"

#include <functional>

namespace AdViews {

/// What the button needs of the ad manager (the app connects it to the manager at start).
struct ConsentOptions {
    std::function<bool()> isModificationEnabled;
    /// Connects a callback to the manager's "modification enabled" event.
    std::function<engine::Connection(std::function<void()>)> onModificationEnabled;
    std::function<void()> showConsentForm;
};

class ModifyConsentButton : public engine::Component {
public:
    static void SetManager(ConsentOptions options);
    static const ConsentOptions& Manager();

    engine::Node* _buttonObject = nullptr;
    /// Told when the button shows or hides (the panel lays its row out again).
    std::function<void(bool visible)> onVisibility;

    void Start() override;
    void OnDestroy() override;
    void OnConsentFormModificationEnabled();
    void ButtonClick();

private:
    void SetVisible(bool visible);
    engine::Connection m_subscription;
};

} // namespace AdViews
