/*
 * Decides whether ads may be requested, and whether they may be personalised, from the country
 * code passed in and a choice kept in the encrypted preferences. RequestConsentInfoUpdate has to
 * come first: until then the status is Unknown and CanRequestAds is false. It sets the region at
 * once and reports back through a main-thread post. LoadConsentForm then hands out a form whose
 * Show passes the player's answer to StoreChoice. The status is worked out from the stored number
 * on each query, so a new choice counts immediately.
 */
#include "services/ads/ConsentKit.h"

#include "engine/EncryptedPrefs.h"
#include "engine/MainThread.h"
#include "services/ads/AdPresenter.h"

#include <algorithm>
#include <array>

namespace Brevant {

const char* PrivacyOptionsRequirementStatusName(PrivacyOptionsRequirementStatus status) {
    switch (status) {
    case PrivacyOptionsRequirementStatus::Unknown: return "Unknown";
    case PrivacyOptionsRequirementStatus::NotRequired: return "NotRequired";
    case PrivacyOptionsRequirementStatus::Required: return "Required";
    }
    return "?";
}

const char* ConsentStatusName(ConsentStatus status) {
    switch (status) {
    case ConsentStatus::Unknown: return "Unknown";
    case ConsentStatus::NotRequired: return "NotRequired";
    case ConsentStatus::Required: return "Required";
    case ConsentStatus::Obtained: return "Obtained";
    }
    return "?";
}

bool IsConsentRegion(const std::string& code) {
    // The European Economic Area (the 27 Union members, Iceland, Liechtenstein, Norway), the
    // United Kingdom and Switzerland.
    static constexpr std::array<const char*, 32> kRegions{
        "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU", "IE", "IT", "LV",
        "LT", "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE", "IS", "LI", "NO", "GB", "CH"};
    // The match is on exact text, so "es" or "ESP" finds nothing.
    return std::any_of(kRegions.begin(), kRegions.end(), [&](const char* c) { return code == c; });
}

namespace {
class HouseConsentForm : public ConsentForm {
public:
    explicit HouseConsentForm(HouseConsentKit& kit, std::weak_ptr<int> alive) : m_kit(kit), m_alive(std::move(alive)) {}
    void Show(ConsentDone dismissed) override {
        AdPresenter* presenter = AdPresenter::Get();
        // LoadConsentForm made the same check, but Show runs later, when the presenter may be
        // gone.
        if (!presenter) {
            dismissed(ConsentFormError{ConsentKit::kErrorNoFormView, "no view to draw the consent form"});
            return;
        }
        presenter->ShowConsentForm([this, alive = m_alive, dismissed = std::move(dismissed)](bool personalised) {
            // The token expires with the kit; `dismissed` is then not called either.
            if (alive.expired())
                return;
            // Stored before `dismissed` runs, so a callback that asks for the status already gets
            // Obtained.
            m_kit.StoreChoice(personalised);
            dismissed(std::nullopt);
        });
    }

private:
    HouseConsentKit& m_kit;
    std::weak_ptr<int> m_alive;
};
} // namespace

void HouseConsentKit::RequestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentDone done) {
    m_inRegion = parameters.countryCode && IsConsentRegion(*parameters.countryCode);
    m_privacy = m_inRegion ? PrivacyOptionsRequirementStatus::Required : PrivacyOptionsRequirementStatus::NotRequired;
    m_updated = true;
    // The region fields are set before the post, so `done` can query the kit. If the kit is
    // destroyed first, `done` is dropped.
    engine::MainThread::Post([alive = std::weak_ptr<int>(m_alive), done = std::move(done)] {
        if (!alive.expired())
            done(std::nullopt);
    });
}

void HouseConsentKit::LoadConsentForm(
    std::function<void(std::shared_ptr<ConsentForm>, std::optional<ConsentFormError>)> done) {
    engine::MainThread::Post([this, alive = std::weak_ptr<int>(m_alive), done = std::move(done)] {
        if (alive.expired())
            return;
        if (!AdPresenter::Get()) {
            done(nullptr, ConsentFormError{kErrorNoFormView, "no view to draw the consent form"});
            return;
        }
        done(std::make_shared<HouseConsentForm>(*this, m_alive), std::nullopt);
    });
}

int HouseConsentKit::StoredChoice() const { return engine::EncryptedPrefs::Shared().GetInt(kChoiceKey, 0); }

ConsentStatus HouseConsentKit::GetConsentStatus() const {
    if (!m_updated)
        return ConsentStatus::Unknown;
    if (!m_inRegion)
        return ConsentStatus::NotRequired;
    // An absent key reads as 0, which like any number other than 1 or 2 leaves the status at
    // Required.
    const int choice = StoredChoice();
    return choice == 1 || choice == 2 ? ConsentStatus::Obtained : ConsentStatus::Required;
}

bool HouseConsentKit::CanRequestAds() const {
    const ConsentStatus s = GetConsentStatus();
    return s == ConsentStatus::NotRequired || s == ConsentStatus::Obtained;
}

// Meaningful only after an info update has set m_inRegion. Outside the region the stored choice is
// ignored.
bool HouseConsentKit::Personalised() const { return !m_inRegion || StoredChoice() == 1; }

void HouseConsentKit::StoreChoice(bool personalised) {
    auto& prefs = engine::EncryptedPrefs::Shared();
    // A refusal is 2 and not 0, because 0 means the player has not been asked.
    prefs.SetInt(kChoiceKey, personalised ? 1 : 2);
    prefs.Save();
}

} // namespace Brevant
