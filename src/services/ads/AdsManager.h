#pragma once
// The one ad manager: decides which network serves each format, waits for the privacy consent
// and the remote ad settings, starts the adapters, runs the ad phases as play time grows, and
// requests, spaces and shows every format. With no manager installed (tests, tools) the
// built-in one never starts: no ad is ever ready and no reward callback ever runs.

#include "cloud/client/Client.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/NetworkSystem.h"
#include "services/ads/AdsNetwork.h"
#include "services/ads/AdsRecords.h"
#include "services/ads/ConsentKit.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Brevant {

/// The cloud manager's remote configuration: ready, and the value of a key (none without it).
bool CloudConfigReady();
cloud::RemoteValue CloudConfigValue(const std::string& key);

class AdsManager : public SingletonNetworkSystem<AdsManager>, public AdsNetworkHost {
public:
    using Base = SingletonNetworkSystem<AdsManager>;

    /// The running manager: the one installed with SetInstance, else the one on the services
    /// object, else the built-in one that has no ads.
    static AdsManager& Instance();
    /// Installs a manager (not owned; tests); nullptr goes back to the running one.
    static void SetInstance(AdsManager* manager);

    static constexpr const char* REMOTE_CONFIG_JSON_NAME = "AdSettings";
    static constexpr const char* PLAYED_TIME_PPKEY = "tSy6F9)@LCBjldNik1+d86%";
    static constexpr double WAIT_SECONDS_INTERVAL = 0.5;
    static constexpr double MAX_WAIT_SECONDS = 10.0;
    static constexpr int PHASES_ELAPSED_SECONDS = 10;
    static constexpr double APP_OPEN_ADD_MAX_HOURS_LOADED = 4.0;
    /// A request without an answer in this many seconds of real time counts as a load failure.
    static constexpr double REQUEST_TIMEOUT_SECONDS = 30.0;
    static constexpr float m_timeBetweenAdRequests = 5.0f;

    // Settings made when the application is assembled.
    AdNetworksChoosen m_adNetworksChoosen = AdNetworksChoosen::PRIMARY_FALLBACK;
    std::array<bool, kAdFormatCount> m_adsToUse{};
    bool m_testAds = false;
    bool m_avoidNoAdsPhaseForTest = false;
    bool m_enableDebugger = false;
    Region m_debugRegion = Region::NONE;
    bool m_manualConsentShow = false;
    bool m_tagForChildDirectedTreatment = false;
    bool m_detectANR = true;
    int m_appOpenAdFrequency = 2;

    /// The device as the manager sees it (the platform's values by default).
    DeviceInfo device;
    const DeviceInfo& Device() const override { return device; }
    /// The device's country code ("DE"); the locale's by default.
    std::function<std::optional<std::string>()> countryCode;
    /// The consent-management kit; the house kit when none is set before the start.
    std::shared_ptr<ConsentKit> consentKit;
    /// The remote configuration: its readiness and a key's value (CloudServicesManager's by default).
    std::function<bool()> remoteConfigReady;
    std::function<cloud::RemoteValue(const std::string&)> remoteConfig;
    /// UTC now (app-open ad ageing).
    std::function<std::chrono::system_clock::time_point()> utcNow = [] { return std::chrono::system_clock::now(); };

    AdsManager();
    ~AdsManager() override;

    const char* SystemName() const override { return "AdsManager"; }
    void Initialize() override;
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // Properties.
    AdPhase CurrentAdPhase() const override { return m_currentAdPhase; }
    const RemoteConfigStructure& AdsInfo() const { return m_adsInfo; }
    /// "TimeBetweenFullScreenAds", a negative value counting as 0.
    float TimeBetweenFullScreenAdShow() const;
    float TimeBetweenAdRequests() const { return m_timeBetweenAdRequests; }
    bool TestAds() const { return m_testAds; }
    bool TagForChildDirectedTreatment() const { return m_tagForChildDirectedTreatment; }
    bool IsUserUnderGDPR() const { return m_userUnderGDPR; }
    bool IsConsentProcessCompleted() const { return m_isConsentProcessCompleted; }
    /// Ads may be personalised: consent was given, or is not needed.
    bool PersonalizedAdsAllowed() const { return !m_nonPersonalizedOnly; }
    BannerType currentBanner() const override { return m_currentBanner; }
    const LocationInfo& Location() const { return m_locationInfo; }
    bool IsLowMemoryDevice() const { return m_isLowMemoryDevice; }
    int StoredPlayTime() const { return m_lastStoredTime; }

    // Network lookup.
    bool IsUsingAdFormat(AdFormat format) const;
    AdsNetworkType GetAdsNetworkType(AdFormat format) const;
    /// The adapter serving the format, or null (format not used or its adapter not in the map).
    AdsNetwork* TryGetNetwork(AdFormat format) const;
    AdsNetwork* GetNetwork(AdFormat format) const { return TryGetNetwork(format); }

    /// True on a tablet-shaped screen: longer/shorter side below 2 and a diagonal over 6.5 in.
    static bool IsTablet();
    static bool IsTablet(float width, float height, float dpi);

    /// The framework's log channel: every line carries the format it concerns.
    void Log(const std::string& text, AdFormat context = AdFormat::NONE, bool toPlatformLog = true) override;

    // Consent.
    void UpdateConsentInfo();
    void ShowConsentForm();
    void ShowConsentFormToInitialize();
    bool IsConsentFormModificationEnabled() const { return m_isConsentFormModificationEnabled; }
    void CompleteConsentProcess();

    // Diagnostics.
    void ForceLowMemoryEvent() { OnLowMemory(); }
    void OnLowMemory();

    // What the game calls.
    virtual void ShowInterstitialAd();
    virtual bool IsRewardedAdLoaded() const;
    /// Shows a rewarded ad; `callback` runs only when this show's reward was earned.
    virtual void ShowRewarded(std::function<void()> callback);
    virtual bool IsRewardedInterstitialAdLoaded() const;
    virtual void ShowRewardedInterstitial(std::function<void()> callback);
    /// The coming loss of focus is the game's own (store page, picker…).
    virtual void SetAppPausedInternally();

    /// Show calls made so far (diagnostics and tests).
    std::int32_t interstitialRequests = 0;
    std::int32_t rewardedRequests = 0;

    bool IsInterstitialAdLoaded() const;
    bool WillInterstitialBeShown() const;
    void ShowAppOpenAd();
    bool IsAppOpenAdLoaded() const;
    int GetAppOpenAdFrequency() const { return m_appOpenAdFrequency; }
    bool IsNativeAdLoaded() const;
    std::optional<NativeAdResources> GetNativeAdResources(const NativeAdDisplayObjects& objects);
    /// The game's native view was tapped.
    void NativeAdClickedByPlayer();

    // Banner.
    virtual void ShowBanner(bool collapsible);
    virtual void HideBanner();
    virtual void DestroyBanner();
    bool ShouldShowBanner() const;
    bool IsBannerShowing() const { return m_showingAdFormat[Index(AdFormat::BANNER)]; }
    float GetBannerHeight() const;
    void RequestBanner();
    void CheckShowBannerOnInitialize();
    void ResetBannerSystem();

    // State queries.
    bool IsAdFormatRequested(AdFormat format) const { return m_requestedAdFormat[Index(format)]; }
    bool IsAnyFormatRequested() const;
    bool IsAdFormatShowing(AdFormat format) const { return m_showingAdFormat[Index(format)]; }
    std::size_t QueuedRequests() const { return ad_request_queue.size(); }

    // Request checks (run every frame while subscribed).
    void UpdateInterstitialRequest() { UpdateRequest(AdFormat::INTERSTITIAL); }
    void UpdateRewardedRequest() { UpdateRequest(AdFormat::REWARDED); }
    void UpdateRewardedInterstitialRequest() { UpdateRequest(AdFormat::REWARDED_INTERSTITIAL); }
    void UpdateAppOpenAdRequest() { UpdateRequest(AdFormat::APP_OPEN_AD); }
    void UpdateNativeAdRequest() { UpdateRequest(AdFormat::NATIVE_AD); }
    void RegisterUpdateRequest(AdFormat format);

    /// Every adapter callback lands here (the named callbacks below are its spellings).
    void OnAdEvent(AdFormat format, AdEvent event, const AdCallbackInfo& info) override;

    void BannerOnLoadedEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::Loaded, i); }
    void BannerOnLoadFailedEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::LoadFailed, i); }
    void BannerOnImpressionRecordedEvent(const AdCallbackInfo& i) {
        OnAdEvent(AdFormat::BANNER, AdEvent::Impression, i);
    }
    void BannerOnClickedEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::Clicked, i); }
    void BannerOnShowEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::Shown, i); }
    void BannerOnClosedEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::Closed, i); }
    void BannerOnFailedToShowEvent(const AdCallbackInfo& i) { OnAdEvent(AdFormat::BANNER, AdEvent::FailedToShow, i); }
    void RewardedOnEarnedReward(const AdCallbackInfo& i) { OnAdEvent(AdFormat::REWARDED, AdEvent::EarnedReward, i); }
    void RewardedInterstitialEarnedReward(const AdCallbackInfo& i) {
        OnAdEvent(AdFormat::REWARDED_INTERSTITIAL, AdEvent::EarnedReward, i);
    }

    // Events.
    engine::Signal<AdPhase> OnAdPhaseChanged;
    engine::Signal<const std::string&, AdFormat> OnLogSent;
    engine::Signal<> OnConsentProcessCompleted;
    engine::Signal<> OnConsentFormModificationEnabled;
    engine::Signal<> OnUpdateRequestCheck;
    engine::Signal<> OnRewardEarned;
    /// Per format (indexed by AdFormat): loaded, failed to load, shown, clicked, impression, closed.
    std::array<engine::Signal<>, kAdFormatCount> OnLoaded, OnFailedToLoad, OnShown, OnClicked, OnImpression, OnClosed;

protected:
    static std::size_t Index(AdFormat format) { return static_cast<std::size_t>(format); }

private:
    // Start-up.
    void SetAdNetworks(AdNetworksChoosen choice);
    void SetUsedAdNetworks();
    void SetAllFormatsAdNetwork(AdsNetworkType network);
    void InitializeAdsSystemOnConsentProcessCompleted();
    engine::Routine WaitForRemoteConfigAndInitialize();
    void GetAdsInfoFromRemoteConfig();
    bool CheckANR();
    void CheckRegion();
    LocationInfo GetLocationInfo();
    void SetAdsSystems();
    void CorrectUnsuportedAdFormats();
    void RegisterToEventsOnSDKInitialized();
    void CheckNetworkInitialization();
    void SetAdIds();
    void InitPhases();
    engine::Routine PhaseTimer();
    void InitializeSDKs();
    engine::Routine BannerReset();

    // Consent gate.
    void OnConsentInfoUpdated(std::optional<ConsentFormError> error);
    void OnConsentFormLoadedOnInitialize(std::shared_ptr<ConsentForm> form, std::optional<ConsentFormError> error);
    void OnConsentDismissedOnInitialize(std::optional<ConsentFormError> error);
    bool HasConsentFormError(const std::optional<ConsentFormError>& error);
    void EnableConsentModification();
    void EndConsentProcess();
    void ShowWaitingConsentForm();
    void TraceConsent();

    // Requests.
    void UpdateRequest(AdFormat format);
    void IssueRequest(AdFormat format);
    void AdvanceRequestQueue();
    void CheckRequestTimeouts();
    void UnregisterUpdateRequest(AdFormat format);
    void MoveToFallbackAfterFailure(AdFormat format, const AdCallbackInfo& info);
    void OnApplicationPause(bool focused);
    void Trace(AdFormat format, const char* event, AdsNetworkType network) const;
    bool ShowFullScreen(AdFormat format, std::function<void()> callback, const char* notLoadedLine,
                        const char* showingLine);

    // Per-format state.
    std::array<AdsNetworkType, kAdFormatCount> m_networkTypes{};
    std::array<bool, kAdFormatCount> m_requestedAdFormat{};
    std::array<bool, kAdFormatCount> m_showingAdFormat{};
    std::array<double, kAdFormatCount> m_lastTimeAdRequested{};
    /// Real time at which the adapter was asked; negative while the request waits in the queue.
    std::array<double, kAdFormatCount> m_requestIssuedAt{};
    std::array<engine::Connection, kAdFormatCount> m_requestChecks;
    struct QueuedRequest {
        AdFormat format;
        std::function<void()> create;
    };
    std::deque<QueuedRequest> ad_request_queue;

    std::map<AdsNetworkType, AdsNetwork*> m_adsNetworks;
    std::vector<engine::Connection> m_readiness;
    int networkSDKsInitialized = 0;
    RemoteConfigStructure m_adsInfo;
    bool m_adsInfoRetrieved = false;
    bool m_isLowMemoryDevice = false;
    AdPhase m_currentAdPhase = AdPhase::NORMAL_CPM;
    int m_lastStoredTime = 0;
    double m_lastTimeFullScreenAdShown = 0;
    LocationInfo m_locationInfo;

    bool m_userUnderGDPR = false;
    bool m_isConsentFormModificationEnabled = false;
    bool m_isConsentProcessCompleted = false;
    bool m_allowToShowConsentForm = false;
    bool m_nonPersonalizedOnly = false;
    std::shared_ptr<ConsentForm> m_consentForm;
    engine::Connection m_consentStart;

    bool m_hasLowMemoryWarning = false;
    /// The per-frame update (request checks) runs from the end of start-up on.
    bool m_updateOn = false;

    bool m_hasToShowBanner = false;
    BannerType m_currentBanner = BannerType::NONE;

    /// The reward action of the one rewarded show on screen, and its format.
    std::function<void()> m_rewardedCallback;
    AdFormat m_rewardedFormat = AdFormat::NONE;

    int m_appClosedTimes = 0;
    bool m_appJustLaunchedPause = true;
    bool m_appPausedInternally = false;
    std::chrono::system_clock::time_point m_appOpenAdLoadTime{};
    engine::Connection m_focus;

    std::optional<NativeAdResources> m_nativeAdResources;

    /// Answers of the kits reach the manager only while it lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace Brevant
