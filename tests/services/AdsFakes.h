#pragma once
// Fakes for the ad framework's tests: an adapter whose answers the test gives, a consent kit
// whose answers and errors the test scripts, and a presenter that records what it draws.

#include "services/ads/AdPresenter.h"
#include "services/ads/AdsManager.h"
#include "services/ads/AdsNetwork.h"
#include "services/ads/ConsentKit.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace adstest {

using Brevant::AdCallbackInfo;
using Brevant::AdEvent;
using Brevant::AdFormat;
using Brevant::AdsNetworkType;

inline std::size_t I(AdFormat f) { return static_cast<std::size_t>(f); }

/// An adapter that answers when the test says: Answer() delivers a load result, Event() any
/// later event of the shown ad.
class FakeNetwork : public Brevant::AdsNetwork {
public:
    FakeNetwork(AdsNetworkType type, std::vector<AdFormat> formats, bool readyAtStart = true)
        : m_type(type), m_readyAtStart(readyAtStart) {
        for (AdFormat f : formats)
            supports[I(f)] = true;
    }

    std::array<bool, Brevant::kAdFormatCount> supports{};
    std::array<bool, Brevant::kAdFormatCount> loaded{};
    std::vector<AdFormat> created;   ///< create calls, in order
    std::vector<AdFormat> shownAds;  ///< show calls, in order
    std::vector<AdFormat> destroyed; ///< destroy calls, in order
    bool active = true;
    bool initialized = false;
    bool testIds = false;

    AdsNetworkType NetworkName() const override { return m_type; }
    bool IsSDKActive() const override { return active; }
    void SetIds() override { testIds = false; }
    void SetTestIds() override { testIds = true; }
    void InitializeSDK() override {
        initialized = true;
        if (m_readyAtStart)
            OnSDKInitializedEvent();
    }
    void DestroyAllAdFormats() override {}

    /// The adapter's kit reports readiness now.
    void BecomeReady() { OnSDKInitializedEvent(); }
    /// The answer to the oldest unanswered create of `f`.
    void Answer(AdFormat f, bool ok, bool unavailable = false) {
        loaded[I(f)] = ok;
        AdCallbackInfo info{m_type, "unit", ok ? std::nullopt : std::optional<std::string>("no fill")};
        info.sourceUnavailable = unavailable;
        Manager().OnAdEvent(f, ok ? AdEvent::Loaded : AdEvent::LoadFailed, info);
    }
    void Event(AdFormat f, AdEvent e) { Manager().OnAdEvent(f, e, AdCallbackInfo{m_type, "unit", std::nullopt}); }
    std::size_t Created(AdFormat f) const {
        std::size_t n = 0;
        for (AdFormat c : created)
            n += c == f;
        return n;
    }

    bool HasBannerAd() const override { return supports[0]; }
    bool HasInterstitialAd() const override { return supports[1]; }
    bool HasRewardedAd() const override { return supports[2]; }
    bool HasRewardedInterstitialAd() const override { return supports[3]; }
    bool HasAppOpenAd() const override { return supports[4]; }
    bool HasNativeAd() const override { return supports[5]; }
    bool IsBannerAdLoaded() const override { return loaded[0]; }
    bool IsInterstitialAdLoaded() const override { return loaded[1]; }
    bool IsRewardedAdLoaded() const override { return loaded[2]; }
    bool IsRewardedInterstitialAdLoaded() const override { return loaded[3]; }
    bool IsAppOpenAdLoaded() const override { return loaded[4]; }
    bool IsNativeAdLoaded() const override { return loaded[5]; }
    float GetDP() const override { return 50; }

    void SystemCreateBanner() override { created.push_back(AdFormat::BANNER); }
    void SystemCreateInterstitial() override { created.push_back(AdFormat::INTERSTITIAL); }
    void SystemCreateRewarded() override { created.push_back(AdFormat::REWARDED); }
    void SystemCreateRewardedInterstitial() override { created.push_back(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemCreateAppOpenAd() override { created.push_back(AdFormat::APP_OPEN_AD); }
    void SystemCreateNativeAd() override { created.push_back(AdFormat::NATIVE_AD); }
    void SystemShowBanner() override { shownAds.push_back(AdFormat::BANNER); }
    void SystemHideBanner() override {}
    void SystemShowInterstitial() override { Shown(AdFormat::INTERSTITIAL); }
    void SystemShowRewarded() override { Shown(AdFormat::REWARDED); }
    void SystemShowRewardedInterstitial() override { Shown(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemShowAppOpenAd() override { Shown(AdFormat::APP_OPEN_AD); }
    void SystemDestroyBanner() override { Destroyed(AdFormat::BANNER); }
    void SystemDestroyInterstitial() override { Destroyed(AdFormat::INTERSTITIAL); }
    void SystemDestroyRewarded() override { Destroyed(AdFormat::REWARDED); }
    void SystemDestroyRewardedInterstitial() override { Destroyed(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemDestroyAppOpenAd() override { Destroyed(AdFormat::APP_OPEN_AD); }
    void SystemDestroyNativeAd() override { Destroyed(AdFormat::NATIVE_AD); }

private:
    void Shown(AdFormat f) {
        shownAds.push_back(f);
        loaded[I(f)] = false; // a shown ad is used up
    }
    void Destroyed(AdFormat f) {
        destroyed.push_back(f);
        loaded[I(f)] = false;
    }
    AdsNetworkType m_type;
    bool m_readyAtStart;
};

/// A consent kit whose answers and errors the test scripts; it answers at once.
class ScriptedConsentKit : public Brevant::ConsentKit {
public:
    std::optional<Brevant::ConsentFormError> infoError;
    Brevant::PrivacyOptionsRequirementStatus privacy = Brevant::PrivacyOptionsRequirementStatus::NotRequired;
    Brevant::ConsentStatus status = Brevant::ConsentStatus::NotRequired;
    std::optional<Brevant::ConsentFormError> formError; ///< the form does not load
    std::optional<Brevant::ConsentFormError> dismissError;
    bool canRequest = true;
    bool personalised = true;
    /// What the player chooses when the form is shown (none: the form stays open).
    std::optional<bool> choice = true;
    int formsShown = 0;
    std::optional<Brevant::ConsentRequestParameters> lastRequest;
    Brevant::ConsentDone pendingDismissal;

    void RequestConsentInfoUpdate(const Brevant::ConsentRequestParameters& p, Brevant::ConsentDone done) override {
        lastRequest = p;
        done(infoError);
    }
    Brevant::PrivacyOptionsRequirementStatus GetPrivacyOptionsRequirementStatus() const override { return privacy; }
    void LoadConsentForm(
        std::function<void(std::shared_ptr<Brevant::ConsentForm>, std::optional<Brevant::ConsentFormError>)> done)
        override {
        if (formError)
            done(nullptr, formError);
        else
            done(std::make_shared<Form>(*this), std::nullopt);
    }
    Brevant::ConsentStatus GetConsentStatus() const override { return status; }
    bool CanRequestAds() const override { return canRequest; }
    bool Personalised() const override { return personalised; }

    void Dismiss() {
        auto done = std::move(pendingDismissal);
        pendingDismissal = nullptr;
        if (dismissError) {
            done(dismissError);
            return;
        }
        status = Brevant::ConsentStatus::Obtained;
        personalised = choice.value_or(false);
        done(std::nullopt);
    }

private:
    struct Form : Brevant::ConsentForm {
        explicit Form(ScriptedConsentKit& k) : kit(k) {}
        void Show(Brevant::ConsentDone dismissed) override {
            ++kit.formsShown;
            kit.pendingDismissal = std::move(dismissed);
            if (kit.choice)
                kit.Dismiss();
        }
        ScriptedConsentKit& kit;
    };
};

/// Records what it is asked to draw; the test plays the player.
class FakePresenter : public Brevant::AdPresenter {
public:
    struct Shown {
        AdFormat format;
        cloud::HouseAd ad;
        Brevant::AdViewEvents events;
    };
    std::vector<Shown> fullScreen;
    std::vector<std::pair<std::string, bool>> banners; ///< unit id, collapsible
    int bannerHides = 0;
    int bannerDestroys = 0;
    int consentForms = 0;
    std::optional<bool> consentChoice = true; ///< none: the player does not answer
    std::function<void(bool)> pendingConsent;

    void ShowFullScreen(AdFormat format, const cloud::HouseAd& ad, Brevant::AdViewEvents events) override {
        fullScreen.push_back({format, ad, std::move(events)});
    }
    void ShowBanner(const cloud::HouseAd& ad, bool collapsible, Brevant::AdViewEvents events) override {
        banners.emplace_back(ad.unitId, collapsible);
        if (events.shown)
            events.shown();
    }
    void HideBanner() override { ++bannerHides; }
    void DestroyBanner() override { ++bannerDestroys; }
    float BannerHeight() const override { return 100; }
    void ShowConsentForm(std::function<void(bool)> done) override {
        ++consentForms;
        if (consentChoice)
            done(*consentChoice);
        else
            pendingConsent = std::move(done);
    }

    /// The player watches the last full-screen ad to the end (the countdown runs out), then closes it.
    void WatchToTheEnd() {
        auto& e = fullScreen.back().events;
        e.shown();
        if (e.rewardEarned)
            e.rewardEarned();
        e.closed();
    }
    /// The player closes the last full-screen ad before its countdown ran out.
    void CloseEarly() {
        auto& e = fullScreen.back().events;
        e.shown();
        e.closed();
    }
};

} // namespace adstest
