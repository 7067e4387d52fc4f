#pragma once
// The house-ad adapters' common part: ads fetched from a bingo-cloud by unit id and format,
// drawn by the game's ad views, with impressions, clicks and rewards reported back to the
// server and each impression's value reported to attribution as ad revenue.

#include "cloud/client/HouseAds.h"
#include "services/ads/AdPresenter.h"
#include "services/ads/AdsNetwork.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Brevant {

/// Where house ads come from: bingo-cloud's house-ad API in the game, a fake in tests.
class HouseAdSource {
public:
    virtual ~HouseAdSource() = default;
    /// `done` runs on the main thread.
    virtual void Fetch(const std::string& unitId, const std::string& format,
                       std::function<void(cloud::Result<cloud::HouseAd>)> done) = 0;
    virtual void Report(const cloud::HouseAd& ad, const std::string& event) = 0;
};
using HouseAdSourceFactory = std::function<std::unique_ptr<HouseAdSource>(const std::string& url)>;
/// bingo-cloud's house ads at `url`, answering on the game's main thread.
std::unique_ptr<HouseAdSource> MakeCloudHouseAdSource(const std::string& url);

class HouseAdsNetwork : public AdsNetwork {
public:
    /// The ad server ("http://…", "ws://…" of the game's cloud). Empty: every load fails.
    std::string m_serverUrl;
    /// Makes the source at InitializeSDK (the cloud's house ads unless replaced).
    HouseAdSourceFactory sourceFactory = MakeCloudHouseAdSource;

    bool IsSDKActive() const override { return true; }
    void InitializeSDK() override;
    void DestroyAllAdFormats() override;

    bool IsBannerAdLoaded() const override { return Loaded(AdFormat::BANNER); }
    float GetDP() const override;
    void SystemShowBanner() override;
    void SystemHideBanner() override;
    void SystemDestroyBanner() override;
    void SystemCreateBanner() override { Create(AdFormat::BANNER); }

    bool IsInterstitialAdLoaded() const override { return Loaded(AdFormat::INTERSTITIAL); }
    void SystemShowInterstitial() override { ShowFullScreen(AdFormat::INTERSTITIAL); }
    void SystemDestroyInterstitial() override { Destroy(AdFormat::INTERSTITIAL); }
    void SystemCreateInterstitial() override { Create(AdFormat::INTERSTITIAL); }

    bool IsRewardedAdLoaded() const override { return Loaded(AdFormat::REWARDED); }
    void SystemShowRewarded() override { ShowFullScreen(AdFormat::REWARDED); }
    void SystemDestroyRewarded() override { Destroy(AdFormat::REWARDED); }
    void SystemCreateRewarded() override { Create(AdFormat::REWARDED); }

    bool IsRewardedInterstitialAdLoaded() const override { return Loaded(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemShowRewardedInterstitial() override { ShowFullScreen(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemDestroyRewardedInterstitial() override { Destroy(AdFormat::REWARDED_INTERSTITIAL); }
    void SystemCreateRewardedInterstitial() override { Create(AdFormat::REWARDED_INTERSTITIAL); }

    bool IsAppOpenAdLoaded() const override { return Loaded(AdFormat::APP_OPEN_AD); }
    void SystemShowAppOpenAd() override { ShowFullScreen(AdFormat::APP_OPEN_AD); }
    void SystemDestroyAppOpenAd() override { Destroy(AdFormat::APP_OPEN_AD); }
    void SystemCreateAppOpenAd() override { Create(AdFormat::APP_OPEN_AD); }

    bool IsNativeAdLoaded() const override { return Loaded(AdFormat::NATIVE_AD); }
    void SystemDestroyNativeAd() override { Destroy(AdFormat::NATIVE_AD); }
    void SystemCreateNativeAd() override { Create(AdFormat::NATIVE_AD); }
    void RegisterNativeAdResources(const NativeAdDisplayObjects& objects) override;
    std::optional<NativeAdResources> RetrieveNativeAdResources() override;
    void NativeAdClicked() override;

    /// Reports the impression's value to attribution as ad revenue.
    void SendPaidEventToAttribution(const cloud::HouseAd& ad, AdFormat format);
    /// The unit id this adapter asks for `format` now.
    virtual std::string UnitId(AdFormat format) const = 0;

private:
    struct Slot {
        std::optional<cloud::HouseAd> ad;
        std::uint64_t serial = 0; // a fetch answer for an older serial is stale
        bool impressionReported = false;
    };

    bool Loaded(AdFormat format) const;
    void Create(AdFormat format);
    void Destroy(AdFormat format);
    void ShowFullScreen(AdFormat format);
    void Impression(const cloud::HouseAd& ad, AdFormat format);
    Slot& SlotOf(AdFormat format) { return m_slots[static_cast<std::size_t>(format)]; }
    const Slot& SlotOf(AdFormat format) const { return m_slots[static_cast<std::size_t>(format)]; }

    std::unique_ptr<HouseAdSource> m_source;
    std::array<Slot, kAdFormatCount> m_slots;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

/// One unit per ad phase tier.
struct PhasesAdIds {
    std::string high;
    std::string medium;
    std::string normal;
};

struct PrimaryIds {
    std::string appId;
    PhasesAdIds banner;
    PhasesAdIds interstitial;
    std::string rewarded;
    std::string rewardedInterstitial;
    std::string appOpenAd;
    std::string native;

    /// The house units, "house-…", or "house-test-…" for the test set.
    static PrimaryIds House(bool test);
};

/// The primary network: bingo-cloud's house ads at the game's cloud address, all six formats,
/// banner and interstitial units chosen by the ad phase.
class PrimaryAdsNetwork : public HouseAdsNetwork {
public:
    PrimaryIds m_ids_android = PrimaryIds::House(false);
    PrimaryIds m_testAdroidIDs = PrimaryIds::House(true);
    PrimaryIds m_ids_current = m_ids_android;

    AdsNetworkType NetworkName() const override { return AdsNetworkType::PRIMARY; }
    void SetIds() override { m_ids_current = m_ids_android; }
    void SetTestIds() override { m_ids_current = m_testAdroidIDs; }
    bool HasBannerAd() const override { return true; }
    bool HasInterstitialAd() const override { return true; }
    bool HasRewardedAd() const override { return true; }
    bool HasRewardedInterstitialAd() const override { return true; }
    bool HasAppOpenAd() const override { return true; }
    bool HasNativeAd() const override { return true; }

    std::string UnitId(AdFormat format) const override;
    std::string SelectAdIdFromCurrentPhase(const PhasesAdIds& ids) const;
};

/// The fallback network: a second house-ad server (a setting), banner, interstitial and
/// rewarded, without phase tiers.
class FallbackAdsNetwork : public HouseAdsNetwork {
public:
    /// The units it asks for (its server holds its own creatives under them).
    PrimaryIds m_appKey_android = PrimaryIds::House(false);
    PrimaryIds m_appKey = m_appKey_android;

    AdsNetworkType NetworkName() const override { return AdsNetworkType::FALLBACK; }
    void SetIds() override { m_appKey = m_appKey_android; }
    void SetTestIds() override { m_appKey = m_appKey_android; }
    bool HasBannerAd() const override { return true; }
    bool HasInterstitialAd() const override { return true; }
    bool HasRewardedAd() const override { return true; }

    std::string UnitId(AdFormat format) const override;
};

/// A second mediation kit that is not part of this application.
class SecondaryAdsNetwork : public AdsNetwork {
public:
    AdsNetworkType NetworkName() const override { return AdsNetworkType::SECONDARY; }
    bool IsSDKActive() const override { return false; }
    void SetIds() override {}
    void SetTestIds() override {}
    void InitializeSDK() override;
    void DestroyAllAdFormats() override;
};

/// An offline-ads kit that is not part of this application: interstitial and rewarded are
/// declared, every show only logs that the kit is missing.
class OfflineAdsNetwork : public AdsNetwork {
public:
    AdsNetworkType NetworkName() const override { return AdsNetworkType::OFFLINE; }
    bool IsSDKActive() const override { return false; }
    void SetIds() override {}
    void SetTestIds() override {}
    void InitializeSDK() override;
    void DestroyAllAdFormats() override {}
    bool HasInterstitialAd() const override { return true; }
    bool IsInterstitialAdLoaded() const override { return true; }
    void SystemShowInterstitial() override;
    bool HasRewardedAd() const override { return true; }
    bool IsRewardedAdLoaded() const override { return true; }
    void SystemShowRewarded() override;
    void ClaimRewards();
};

} // namespace Brevant
