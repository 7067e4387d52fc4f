#include "services/ads/AdsNetwork.h"

#include "engine/Log.h"

#include <fmt/format.h>

namespace Brevant {

// The flag is set before the signal is raised, so a subscriber that asks IsSDKInitialized from its
// handler already gets true. Dropping the subscribers afterwards means that a second call does not
// run the same start-up handlers again.
void AdsNetwork::OnSDKInitializedEvent() {
    m_isSDKInitialized = true;
    OnSDKInitialized.Emit();
    OnSDKInitialized.DisconnectAll();
}

void AdsNetwork::UnsubscribeAllEvents() { OnSDKInitialized.DisconnectAll(); }

namespace {
// An adapter outside any manager's map.
class NoHost : public AdsNetworkHost {
public:
    void OnAdEvent(AdFormat, AdEvent, const AdCallbackInfo&) override {}
    void Log(const std::string& text, AdFormat context, bool) override {
        engine::Log().info("[Ads][{}] {}", AdFormatName(context), text);
    }
    AdPhase CurrentAdPhase() const override { return AdPhase::NORMAL_CPM; }
    BannerType currentBanner() const override { return BannerType::NONE; }
    const DeviceInfo& Device() const override { return m_device; }

private:
    DeviceInfo m_device;
};
} // namespace

AdsNetworkHost& AdsNetwork::Manager() const {
    // One host serves all adapters without a manager. It is built on first use and ignores events,
    // so sharing it mixes up no state.
    static NoHost none;
    return m_manager ? *m_manager : none;
}

// The base class versions of the optional operations end here. Only a log line results: no ad
// event is raised, so the caller gets no failure callback.
void AdsNetwork::NotImplemented(const char* operation) const {
    Manager().Log(fmt::format("{} does not implement {}", AdsNetworkTypeName(NetworkName()), operation));
}

AdCallbackInfo AdsNetwork::Info(std::string adUnitId, std::optional<std::string> error) const {
    return AdCallbackInfo{NetworkName(), std::move(adUnitId), std::move(error)};
}

float AdsNetwork::GetBannerHeight() const {
    const DeviceInfo& d = Manager().Device();
    // Guards the division below when the screen size is not known. With 50 dp, 320 dpi and a
    // height of 1920 pixels, the banner is 50 * 2 = 100 pixels high, and the result is 100 / 1920,
    // about 0.052.
    if (d.screenHeight <= 0)
        return 0;
    return GetDP() * (d.dpi / 160.0f) / d.screenHeight;
}

bool AdsNetwork::HasAd(AdFormat format) const {
    switch (format) {
    case AdFormat::BANNER: return HasBannerAd();
    case AdFormat::INTERSTITIAL: return HasInterstitialAd();
    case AdFormat::REWARDED: return HasRewardedAd();
    case AdFormat::REWARDED_INTERSTITIAL: return HasRewardedInterstitialAd();
    case AdFormat::APP_OPEN_AD: return HasAppOpenAd();
    case AdFormat::NATIVE_AD: return HasNativeAd();
    case AdFormat::NONE: break;
    }
    return false;
}

bool AdsNetwork::IsAdLoaded(AdFormat format) const {
    switch (format) {
    case AdFormat::BANNER: return IsBannerAdLoaded();
    case AdFormat::INTERSTITIAL: return IsInterstitialAdLoaded();
    case AdFormat::REWARDED: return IsRewardedAdLoaded();
    case AdFormat::REWARDED_INTERSTITIAL: return IsRewardedInterstitialAdLoaded();
    case AdFormat::APP_OPEN_AD: return IsAppOpenAdLoaded();
    case AdFormat::NATIVE_AD: return IsNativeAdLoaded();
    case AdFormat::NONE: break;
    }
    return false;
}

void AdsNetwork::CreateAd(AdFormat format) {
    switch (format) {
    case AdFormat::BANNER: SystemCreateBanner(); break;
    case AdFormat::INTERSTITIAL: SystemCreateInterstitial(); break;
    case AdFormat::REWARDED: SystemCreateRewarded(); break;
    case AdFormat::REWARDED_INTERSTITIAL: SystemCreateRewardedInterstitial(); break;
    case AdFormat::APP_OPEN_AD: SystemCreateAppOpenAd(); break;
    case AdFormat::NATIVE_AD: SystemCreateNativeAd(); break;
    case AdFormat::NONE: break;
    }
}

void AdsNetwork::ShowAd(AdFormat format) {
    switch (format) {
    case AdFormat::BANNER: SystemShowBanner(); break;
    case AdFormat::INTERSTITIAL: SystemShowInterstitial(); break;
    case AdFormat::REWARDED: SystemShowRewarded(); break;
    case AdFormat::REWARDED_INTERSTITIAL: SystemShowRewardedInterstitial(); break;
    case AdFormat::APP_OPEN_AD: SystemShowAppOpenAd(); break;
    // Native ads have no show call, because the game's own view draws them from
    // RetrieveNativeAdResources and announces them through RegisterNativeAdResources.
    case AdFormat::NATIVE_AD:
    case AdFormat::NONE: break;
    }
}

void AdsNetwork::DestroyAd(AdFormat format) {
    switch (format) {
    case AdFormat::BANNER: SystemDestroyBanner(); break;
    case AdFormat::INTERSTITIAL: SystemDestroyInterstitial(); break;
    case AdFormat::REWARDED: SystemDestroyRewarded(); break;
    case AdFormat::REWARDED_INTERSTITIAL: SystemDestroyRewardedInterstitial(); break;
    case AdFormat::APP_OPEN_AD: SystemDestroyAppOpenAd(); break;
    case AdFormat::NATIVE_AD: SystemDestroyNativeAd(); break;
    case AdFormat::NONE: break;
    }
}

} // namespace Brevant
