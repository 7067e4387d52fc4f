/*
 * Loads ads from a house ad server, hands them to the installed AdPresenter for drawing, and turns
 * the answers of both into events on the manager. A load goes from Create through the source to
 * one slot per format; a show reads that slot and wires the view's callbacks to events, server
 * reports and attribution. Callbacks may arrive late, so they check the m_alive token and, where
 * the slot matters, its serial number. InitializeSDK has to run before the first load, since
 * without a source a load fails as "unavailable". The secondary and offline adapters at the end
 * only log that their kits are absent.
 */
#include "services/ads/AdsNetworkAdapters.h"

#include "engine/MainThread.h"
#include "services/AttributionManager.h"

#include <fmt/format.h>

namespace Brevant {

namespace {
class CloudHouseAdSource : public HouseAdSource {
public:
    // Options is static because it runs while m_ads is still being constructed.
    explicit CloudHouseAdSource(const std::string& url) : m_ads(Options(url)) {}
    void Fetch(const std::string& unitId, const std::string& format,
               std::function<void(cloud::Result<cloud::HouseAd>)> done) override {
        m_ads.Fetch(unitId, format, std::move(done));
    }
    void Report(const cloud::HouseAd& ad, const std::string& event) override { m_ads.Report(ad, event); }

private:
    static cloud::HouseAdsOptions Options(const std::string& url) {
        cloud::HouseAdsOptions o;
        o.url = url;
        // Work the client passes to this function runs on the main thread, where the manager
        // expects its ad events.
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        return o;
    }
    cloud::HouseAds m_ads;
};
} // namespace

std::unique_ptr<HouseAdSource> MakeCloudHouseAdSource(const std::string& url) {
    return std::make_unique<CloudHouseAdSource>(url);
}

// With no address or no factory, m_source is left unset and start-up still reports success; Create
// then answers each load with a failure.
void HouseAdsNetwork::InitializeSDK() {
    const char* name = AdsNetworkTypeName(NetworkName());
    Manager().Log(fmt::format("[{}] Initializing... [Server: {}]", name, m_serverUrl.empty() ? "none" : m_serverUrl));
    if (!m_serverUrl.empty() && sourceFactory)
        m_source = sourceFactory(m_serverUrl);
    // Ready on the next frame whether or not the server answers: an unreachable source only
    // makes its loads fail, it must not hold the manager's start.
    engine::MainThread::Post([this, alive = std::weak_ptr<int>(m_alive), name] {
        // The lambda holds a plain pointer to the adapter, so the token has to be tested before
        // any member is touched. It expires together with the adapter that owns m_alive.
        if (alive.expired())
            return;
        Manager().Log(fmt::format("[{}] Initialization SUCCESS. Version house-ads 1", name));
        OnSDKInitializedEvent();
    });
}

void HouseAdsNetwork::DestroyAllAdFormats() {
    // HasAd is false for formats this adapter does not offer and for NONE, so the loop can run
    // over the whole index range and touch only slots in use.
    for (int f = 0; f < kAdFormatCount; ++f)
        if (HasAd(static_cast<AdFormat>(f)))
            Destroy(static_cast<AdFormat>(f));
}

bool HouseAdsNetwork::Loaded(AdFormat format) const { return HasAd(format) && SlotOf(format).ad.has_value(); }

void HouseAdsNetwork::Create(AdFormat format) {
    if (!HasAd(format)) {
        NotImplemented(fmt::format("Create{}", AdFormatName(format)).c_str());
        return;
    }
    Slot& slot = SlotOf(format);
    // The old ad is dropped as soon as a new one is requested, so Loaded is false until the answer
    // arrives. The impression flag is cleared with it, because it counts per loaded ad.
    slot.ad.reset();
    slot.impressionReported = false;
    // The number ties an answer to its request. If request 1 times out and request 2 follows, the
    // late answer to 1 finds serial 2 in the slot and is ignored, while the answer to 2 is
    // accepted.
    const std::uint64_t serial = ++slot.serial;
    // The id is fixed at request time, so a failure names the unit that was asked for even if the
    // ad phase has changed since.
    const std::string unit = UnitId(format);
    auto answer = [this, alive = std::weak_ptr<int>(m_alive), format, serial, unit](cloud::Result<cloud::HouseAd> r) {
        if (alive.expired() || SlotOf(format).serial != serial)
            return; // destroyed or replaced meanwhile (a timed-out request)
        if (!r.Ok()) {
            AdCallbackInfo info = Info(unit, r.Err().message);
            // Keeps a source that could not be reached apart from one that answered with another
            // error, so the manager can treat the two differently.
            info.sourceUnavailable = r.Err().code == "unavailable";
            Manager().OnAdEvent(format, AdEvent::LoadFailed, info);
            return;
        }
        // The ad is stored before the event goes out, so a handler that asks whether the format is
        // loaded, or shows it at once, finds it there.
        SlotOf(format).ad = std::move(r.Value());
        Manager().OnAdEvent(format, AdEvent::Loaded, Info(SlotOf(format).ad->id));
    };
    if (!m_source) {
        // The failure is posted instead of being called directly, so LoadFailed does not reach the
        // manager while it is still inside its own create call.
        engine::MainThread::Post([answer = std::move(answer)]() mutable {
            answer(cloud::Result<cloud::HouseAd>(cloud::MakeError("unavailable", "no ad server address")));
        });
        return;
    }
    m_source->Fetch(unit, AdFormatTraceName(format), std::move(answer));
}

void HouseAdsNetwork::Destroy(AdFormat format) {
    Slot& slot = SlotOf(format);
    slot.ad.reset();
    // Makes the answer to a request still under way stale; without this step it would fill the
    // slot again after the destroy.
    ++slot.serial;
}

void HouseAdsNetwork::Impression(const cloud::HouseAd& ad, AdFormat format) {
    if (m_source)
        m_source->Report(ad, "impression");
    SendPaidEventToAttribution(ad, format);
}

void HouseAdsNetwork::SendPaidEventToAttribution(const cloud::HouseAd& ad, AdFormat format) {
    Manager().Log(fmt::format("[{}.OnPaidEvent] {} {}", AdFormatName(format), ad.value, ad.currency), format);
    // Attribution is optional: without an active manager the revenue still appears in the log but
    // is sent nowhere.
    if (!AttributionManager::Active)
        return;
    AttributionManager::Active->SendEvent("ad_revenue", {{"platform", "house_ads"},
                                                         {"network", AdsNetworkTypeName(NetworkName())},
                                                         {"currency", ad.currency},
                                                         {"revenue", fmt::format("{}", ad.value)},
                                                         {"ad_unit", ad.unitId},
                                                         {"ad_type", AdFormatTraceName(format)}});
}

// Takes the loaded ad out of its slot and gives it to the presenter. Without an ad or a presenter
// the manager gets FailedToShow at once, with a text that tells the two cases apart.
void HouseAdsNetwork::ShowFullScreen(AdFormat format) {
    if (!HasAd(format)) {
        NotImplemented(fmt::format("Show{}", AdFormatName(format)).c_str());
        return;
    }
    Slot& slot = SlotOf(format);
    AdPresenter* presenter = AdPresenter::Get();
    if (!slot.ad || !presenter) {
        Manager().OnAdEvent(format, AdEvent::FailedToShow,
                            Info({}, presenter ? "no ad loaded" : "no view to draw the ad"));
        return;
    }
    // The ad is used up by this show; the next one is requested after it closes.
    auto ad = std::make_shared<cloud::HouseAd>(std::move(*slot.ad));
    // Moving the value out leaves the optional engaged, so it has to be reset for Loaded to turn
    // false.
    slot.ad.reset();
    // These callbacks test only the adapter's life, not the slot's serial. They share ownership of
    // their own ad, so a new load into the slot during the show neither silences them nor changes
    // what they report.
    auto live = [alive = std::weak_ptr<int>(m_alive)] { return !alive.expired(); };
    AdViewEvents events;
    events.shown = [this, live, ad, format] {
        if (!live())
            return;
        Manager().OnAdEvent(format, AdEvent::Shown, Info(ad->id));
        Impression(*ad, format);
        Manager().OnAdEvent(format, AdEvent::Impression, Info(ad->id));
    };
    events.clicked = [this, live, ad, format] {
        if (!live())
            return;
        if (m_source)
            m_source->Report(*ad, "click");
        Manager().OnAdEvent(format, AdEvent::Clicked, Info(ad->id));
    };
    events.rewardEarned = [this, live, ad, format] {
        // A reward signalled by the view for another format, such as an interstitial, is neither
        // reported nor passed on.
        if (!live() || (format != AdFormat::REWARDED && format != AdFormat::REWARDED_INTERSTITIAL))
            return;
        if (m_source)
            m_source->Report(*ad, "reward");
        Manager().OnAdEvent(format, AdEvent::EarnedReward, Info(ad->id));
    };
    events.closed = [this, live, ad, format] {
        if (live())
            Manager().OnAdEvent(format, AdEvent::Closed, Info(ad->id));
    };
    events.failedToShow = [this, live, ad, format](const std::string& error) {
        if (live())
            Manager().OnAdEvent(format, AdEvent::FailedToShow, Info(ad->id, error));
    };
    presenter->ShowFullScreen(format, *ad, std::move(events));
}

float HouseAdsNetwork::GetDP() const {
    const DeviceInfo& d = Manager().Device();
    return IsTabletScreen(d.screenWidth, d.screenHeight, d.dpi) ? 90.0f : 50.0f;
}

// Unlike a full-screen ad, the banner stays in its slot while shown, so it can be hidden and shown
// again without a new request.
void HouseAdsNetwork::SystemShowBanner() {
    Slot& slot = SlotOf(AdFormat::BANNER);
    AdPresenter* presenter = AdPresenter::Get();
    if (!slot.ad || !presenter) {
        Manager().OnAdEvent(AdFormat::BANNER, AdEvent::FailedToShow,
                            Info({}, presenter ? "no banner loaded" : "no view to draw the banner"));
        return;
    }
    const std::uint64_t serial = slot.serial;
    // True only while the adapter lives and the slot still holds the banner this show started
    // with. Callbacks of a replaced banner therefore cannot count against its successor.
    auto current = [this, alive = std::weak_ptr<int>(m_alive), serial] {
        return !alive.expired() && SlotOf(AdFormat::BANNER).serial == serial && SlotOf(AdFormat::BANNER).ad;
    };
    AdViewEvents events;
    events.shown = [this, current] {
        if (!current())
            return;
        Slot& s = SlotOf(AdFormat::BANNER);
        // One impression per loaded banner, however often it is hidden and shown again.
        if (s.impressionReported)
            return;
        // Set before the report and the event, so a handler that shows the banner again cannot
        // cause a second impression.
        s.impressionReported = true;
        Impression(*s.ad, AdFormat::BANNER);
        Manager().OnAdEvent(AdFormat::BANNER, AdEvent::Impression, Info(s.ad->id));
    };
    events.clicked = [this, current] {
        if (!current())
            return;
        if (m_source)
            m_source->Report(*SlotOf(AdFormat::BANNER).ad, "click");
        Manager().OnAdEvent(AdFormat::BANNER, AdEvent::Clicked, Info(SlotOf(AdFormat::BANNER).ad->id));
    };
    events.failedToShow = [this, current](const std::string& error) {
        if (current())
            Manager().OnAdEvent(AdFormat::BANNER, AdEvent::FailedToShow, Info({}, error));
    };
    // The banner type is read from the manager at each show, so the same loaded ad can appear
    // collapsible one time and plain the next.
    presenter->ShowBanner(*slot.ad, Manager().currentBanner() == BannerType::COLLAPSIBLE, std::move(events));
}

void HouseAdsNetwork::SystemHideBanner() {
    if (AdPresenter* presenter = AdPresenter::Get())
        presenter->HideBanner();
}

void HouseAdsNetwork::SystemDestroyBanner() {
    if (AdPresenter* presenter = AdPresenter::Get())
        presenter->DestroyBanner();
    // Besides emptying the slot, this raises the serial, so callbacks the view may still hold no
    // longer pass their check.
    Destroy(AdFormat::BANNER);
}

// Copies the fields and leaves the ad in its slot, so it can be called repeatedly. Fetching the
// resources counts no impression; registering them does.
std::optional<NativeAdResources> HouseAdsNetwork::RetrieveNativeAdResources() {
    const Slot& slot = SlotOf(AdFormat::NATIVE_AD);
    if (!HasNativeAd() || !slot.ad)
        return std::nullopt;
    const cloud::HouseAd& ad = *slot.ad;
    NativeAdResources r;
    r.m_headlineText = ad.title;
    r.m_bodyText = ad.body;
    r.m_callToActionText = ad.callToAction;
    r.m_iconTexture = ad.icon;
    r.m_imageTextureList = ad.frames;
    r.m_clickUrl = ad.clickUrl;
    return r;
}

void HouseAdsNetwork::RegisterNativeAdResources(const NativeAdDisplayObjects&) {
    Slot& slot = SlotOf(AdFormat::NATIVE_AD);
    // Registering again for the same loaded ad ends here, which keeps it to one impression until
    // Create clears the flag.
    if (!HasNativeAd() || !slot.ad || slot.impressionReported)
        return;
    // The game's own view draws the ad once it holds its resources: that is the impression.
    slot.impressionReported = true;
    Manager().OnAdEvent(AdFormat::NATIVE_AD, AdEvent::Shown, Info(slot.ad->id));
    Impression(*slot.ad, AdFormat::NATIVE_AD);
    Manager().OnAdEvent(AdFormat::NATIVE_AD, AdEvent::Impression, Info(slot.ad->id));
}

// Reports the tap and raises the event, but opens nothing: the game received the target in
// m_clickUrl. A tap after the ad was destroyed is dropped.
void HouseAdsNetwork::NativeAdClicked() {
    Slot& slot = SlotOf(AdFormat::NATIVE_AD);
    if (!slot.ad)
        return;
    if (m_source)
        m_source->Report(*slot.ad, "click");
    Manager().OnAdEvent(AdFormat::NATIVE_AD, AdEvent::Clicked, Info(slot.ad->id));
}

PrimaryIds PrimaryIds::House(bool test) {
    // The prefix separates test units from live ones: the high banner is "house-test-banner-high"
    // with test set and "house-banner-high" without. The three-part lists are in the order high,
    // medium, normal.
    const std::string p = test ? "house-test-" : "house-";
    PrimaryIds ids;
    ids.appId = p + "app";
    ids.banner = {p + "banner-high", p + "banner-medium", p + "banner-normal"};
    ids.interstitial = {p + "interstitial-high", p + "interstitial-medium", p + "interstitial-normal"};
    ids.rewarded = p + "rewarded";
    ids.rewardedInterstitial = p + "rewarded-interstitial";
    ids.appOpenAd = p + "app-open";
    ids.native = p + "native";
    return ids;
}

// The phase is read when an id is asked for, so a phase change affects the next load and leaves an
// ad already in the slot alone.
std::string PrimaryAdsNetwork::SelectAdIdFromCurrentPhase(const PhasesAdIds& ids) const {
    switch (Manager().CurrentAdPhase()) {
    case AdPhase::HIGH_CPM: return ids.high;
    case AdPhase::MEDIUM_CPM: return ids.medium;
    default: return ids.normal;
    }
}

std::string PrimaryAdsNetwork::UnitId(AdFormat format) const {
    switch (format) {
    case AdFormat::BANNER: return SelectAdIdFromCurrentPhase(m_ids_current.banner);
    case AdFormat::INTERSTITIAL: return SelectAdIdFromCurrentPhase(m_ids_current.interstitial);
    case AdFormat::REWARDED: return m_ids_current.rewarded;
    case AdFormat::REWARDED_INTERSTITIAL: return m_ids_current.rewardedInterstitial;
    case AdFormat::APP_OPEN_AD: return m_ids_current.appOpenAd;
    case AdFormat::NATIVE_AD: return m_ids_current.native;
    case AdFormat::NONE: break;
    }
    return {};
}

// The phase plays no part here: banner and interstitial use their normal ids throughout. Formats
// without a unit on this network give an empty id.
std::string FallbackAdsNetwork::UnitId(AdFormat format) const {
    switch (format) {
    case AdFormat::BANNER: return m_appKey.banner.normal;
    case AdFormat::INTERSTITIAL: return m_appKey.interstitial.normal;
    case AdFormat::REWARDED: return m_appKey.rewarded;
    default: return {};
    }
}

// Does not call OnSDKInitializedEvent, so this call leaves the adapter marked as not initialised.
void SecondaryAdsNetwork::InitializeSDK() {
    Manager().Log("[SECONDARY] The secondary network's kit is not part of this application");
}

void SecondaryAdsNetwork::DestroyAllAdFormats() {
    // The qualified names bypass virtual dispatch and run the base versions, each of which only
    // logs that the operation is not implemented.
    AdsNetwork::SystemDestroyBanner();
    AdsNetwork::SystemDestroyInterstitial();
    AdsNetwork::SystemDestroyRewarded();
}

void OfflineAdsNetwork::InitializeSDK() {
    Manager().Log("[OFFLINE] The offline network's kit is not part of this application");
}

// Writes a log line under the format it concerns and raises no ad event.
void OfflineAdsNetwork::SystemShowInterstitial() {
    Manager().Log("[OFFLINE] The offline network's kit is missing", AdFormat::INTERSTITIAL);
}

void OfflineAdsNetwork::SystemShowRewarded() {
    Manager().Log("[OFFLINE] The offline network's kit is missing", AdFormat::REWARDED);
}

void OfflineAdsNetwork::ClaimRewards() { Manager().Log("[OFFLINE] The offline network's kit is missing"); }

} // namespace Brevant
