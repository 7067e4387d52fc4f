#pragma once
// The privacy notice popup for players in the consent regions: shown once, over a dimmed
// screen with the game's time frozen, until the player accepts it ("GDPR_SHOWN" = 1). Players
// elsewhere never see it and the preference is set at once.

#include "engine/Component.h"

#include <functional>
#include <string>
#include <string_view>

namespace engine {
class Label;
class Node;
} // namespace engine

namespace AdViews {

/// The regions where ads need consent: the European Economic Area, the United Kingdom and
/// Switzerland. `country` is a two-letter code in either case.
bool IsInConsentRegion(std::string_view country);

/// The device's region: the country of the system locale ("de_DE.UTF-8" → "DE"), or empty
/// when it names none; the ad manager's country when the command line (--country) set one.
std::string DeviceCountry();
using CountrySource = std::function<std::string()>;
/// Replaces where DeviceCountry() reads; an empty function goes back to the locale.
void SetCountrySource(CountrySource source);

class GDPR : public engine::Component {
public:
    static constexpr const char* kPrefShown = "GDPR_SHOWN";
    static constexpr const char* kNodeName = "GDPR";

    /// Builds the popup (closed until its first frame decides) on a new node of `parent`.
    static GDPR& Build(engine::Node& parent);

    engine::Node* blackCurtain = nullptr;
    engine::Node* GDPRWindow = nullptr;
    engine::Label* acceptButtonText = nullptr;
    engine::Label* GDPRText = nullptr;
    engine::Label* linkText = nullptr;
    std::string localeCountry;

    void Start() override;
    void AcceptGDPR();
    void OpenPrivacyPolicy();
    bool IsOpen() const { return m_open; }

private:
    void Close();
    void SetTexts();
    bool m_open = false;
};

} // namespace AdViews
