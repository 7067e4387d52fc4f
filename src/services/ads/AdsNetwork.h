#pragma once
// Base of the ad network adapters: the manager talks to a network only through these calls and
// receives every ad event back as a call on the manager (on the main thread). This is the seam
// where a phone build would wrap a real network's kit (docs/ads.md).

#include "engine/Component.h"
#include "engine/Signal.h"
#include "services/ads/AdsRecords.h"

#include <string>

#include <optional>

namespace Brevant {

/// What an adapter needs from the manager that runs it (the manager implements it).
class AdsNetworkHost {
public:
    virtual ~AdsNetworkHost() = default;
    /// Every ad event of an adapter, on the main thread.
    virtual void OnAdEvent(AdFormat format, AdEvent event, const AdCallbackInfo& info) = 0;
    virtual void Log(const std::string& text, AdFormat context = AdFormat::NONE, bool toPlatformLog = true) = 0;
    virtual AdPhase CurrentAdPhase() const = 0;
    virtual BannerType currentBanner() const = 0;
    virtual const DeviceInfo& Device() const = 0;
};

class AdsNetwork : public engine::Component {
public:
    engine::Signal<> OnSDKInitialized;
    bool IsSDKInitialized() const { return m_isSDKInitialized; }

    virtual AdsNetworkType NetworkName() const = 0;
    virtual bool IsSDKActive() const = 0;
    virtual void SetIds() = 0;
    virtual void SetTestIds() = 0;
    virtual void InitializeSDK() = 0;
    virtual void DestroyAllAdFormats() = 0;
    /// Readiness: set the flag, raise OnSDKInitialized once, then drop its subscribers.
    virtual void OnSDKInitializedEvent();
    virtual void UnsubscribeAllEvents();

    virtual bool HasBannerAd() const { return false; }
    virtual bool IsBannerAdLoaded() const { return false; }
    virtual float GetDP() const { return 0; }
    virtual void SystemShowBanner() { NotImplemented("ShowBanner"); }
    virtual void SystemHideBanner() { NotImplemented("HideBanner"); }
    virtual void SystemDestroyBanner() { NotImplemented("DestroyBanner"); }
    virtual void SystemCreateBanner() { NotImplemented("CreateBanner"); }

    virtual bool HasInterstitialAd() const { return false; }
    virtual bool IsInterstitialAdLoaded() const { return false; }
    virtual void SystemShowInterstitial() { NotImplemented("ShowInterstitial"); }
    virtual void SystemDestroyInterstitial() { NotImplemented("DestroyInterstitial"); }
    virtual void SystemCreateInterstitial() { NotImplemented("CreateInterstitial"); }

    virtual bool HasRewardedAd() const { return false; }
    virtual bool IsRewardedAdLoaded() const { return false; }
    virtual void SystemShowRewarded() { NotImplemented("ShowRewarded"); }
    virtual void SystemDestroyRewarded() { NotImplemented("DestroyRewarded"); }
    virtual void SystemCreateRewarded() { NotImplemented("CreateRewarded"); }

    virtual bool HasRewardedInterstitialAd() const { return false; }
    virtual bool IsRewardedInterstitialAdLoaded() const { return false; }
    virtual void SystemShowRewardedInterstitial() { NotImplemented("ShowRewardedInterstitial"); }
    virtual void SystemDestroyRewardedInterstitial() { NotImplemented("DestroyRewardedInterstitial"); }
    virtual void SystemCreateRewardedInterstitial() { NotImplemented("CreateRewardedInterstitial"); }

    virtual bool HasAppOpenAd() const { return false; }
    virtual bool IsAppOpenAdLoaded() const { return false; }
    virtual void SystemShowAppOpenAd() { NotImplemented("ShowAppOpenAd"); }
    virtual void SystemDestroyAppOpenAd() { NotImplemented("DestroyAppOpenAd"); }
    virtual void SystemCreateAppOpenAd() { NotImplemented("CreateAppOpenAd"); }

    virtual bool HasNativeAd() const { return false; }
    virtual bool IsNativeAdLoaded() const { return false; }
    virtual void SystemDestroyNativeAd() { NotImplemented("DestroyNativeAd"); }
    virtual void SystemCreateNativeAd() { NotImplemented("CreateNativeAd"); }
    virtual void RegisterNativeAdResources(const NativeAdDisplayObjects&) {
        NotImplemented("RegisterNativeAdResources");
    }
    virtual std::optional<NativeAdResources> RetrieveNativeAdResources() {
        NotImplemented("RetrieveNativeAdResources");
        return std::nullopt;
    }
    /// The player tapped the native ad drawn by the game's own view.
    virtual void NativeAdClicked() {}

    /// The banner's height as a fraction of the screen height.
    float GetBannerHeight() const;

    // By format, for the manager's per-format tables.
    bool HasAd(AdFormat format) const;
    bool IsAdLoaded(AdFormat format) const;
    void CreateAd(AdFormat format);
    void ShowAd(AdFormat format);
    void DestroyAd(AdFormat format);

    /// The manager that receives this adapter's events (set when it enters the manager's map;
    /// before that, lines only go to the platform log and events are dropped).
    void SetManager(AdsNetworkHost* manager) { m_manager = manager; }
    AdsNetworkHost& Manager() const;

protected:
    void NotImplemented(const char* operation) const;
    AdCallbackInfo Info(std::string adUnitId = {}, std::optional<std::string> error = std::nullopt) const;

    bool m_isSDKInitialized = false;

private:
    AdsNetworkHost* m_manager = nullptr;
};

} // namespace Brevant
