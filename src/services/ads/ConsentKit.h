#pragma once
// The consent-management kit the ad manager's consent gate runs through, and this game's own
// kit: the region comes from the device's country, the choice is kept in the encrypted
// preferences, and the form is drawn by the game's ad views.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Brevant {

enum class PrivacyOptionsRequirementStatus { Unknown = 0, NotRequired = 1, Required = 2 };
enum class ConsentStatus { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };
const char* PrivacyOptionsRequirementStatusName(PrivacyOptionsRequirementStatus status);
const char* ConsentStatusName(ConsentStatus status);

struct ConsentFormError {
    int code = 0;
    std::string message;
};
using ConsentDone = std::function<void(std::optional<ConsentFormError>)>;

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
    std::optional<std::string> countryCode;
};

class ConsentForm {
public:
    virtual ~ConsentForm() = default;
    /// Shows the form; `dismissed` runs once the player has chosen (or with the error).
    virtual void Show(ConsentDone dismissed) = 0;
};

class ConsentKit {
public:
    /// Error codes of the house kit (the gate treats code 3 as a publisher misconfiguration).
    static constexpr int kErrorInternal = 1;
    static constexpr int kErrorNoFormView = 2;
    static constexpr int kErrorMisconfiguration = 3;

    virtual ~ConsentKit() = default;
    virtual void RequestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentDone done) = 0;
    virtual PrivacyOptionsRequirementStatus GetPrivacyOptionsRequirementStatus() const = 0;
    virtual void
    LoadConsentForm(std::function<void(std::shared_ptr<ConsentForm>, std::optional<ConsentFormError>)> done) = 0;
    virtual ConsentStatus GetConsentStatus() const = 0;
    virtual bool CanRequestAds() const = 0;
    /// The player agreed to personalised ads (or consent is not needed).
    virtual bool Personalised() const = 0;
};

/// True for the countries where ads need consent: the European Economic Area, the United
/// Kingdom and Switzerland. Upper-case two-letter codes only.
bool IsConsentRegion(const std::string& countryCode);

/// The game's own kit. Answers come on the next frame, as a real kit's would.
class HouseConsentKit : public ConsentKit {
public:
    /// Encrypted preference key (int): 1 personalised ads, 2 non-personalised, absent not asked.
    static constexpr const char* kChoiceKey = "ads_consent_choice";

    void RequestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentDone done) override;
    PrivacyOptionsRequirementStatus GetPrivacyOptionsRequirementStatus() const override { return m_privacy; }
    void
    LoadConsentForm(std::function<void(std::shared_ptr<ConsentForm>, std::optional<ConsentFormError>)> done) override;
    ConsentStatus GetConsentStatus() const override;
    bool CanRequestAds() const override;
    bool Personalised() const override;

    /// Records the player's choice (the form calls it).
    void StoreChoice(bool personalised);

private:
    int StoredChoice() const;

    bool m_updated = false;
    bool m_inRegion = false;
    PrivacyOptionsRequirementStatus m_privacy = PrivacyOptionsRequirementStatus::Unknown;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace Brevant
