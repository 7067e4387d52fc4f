// The house-ad adapters over a fake ad source and a fake presenter: unit ids by phase, the
// rewarded flow as the views report it, reports to the source, missing pieces, and the primary
// source down with the fallback serving, through the real manager.
#include "services/AdsFakes.h"

#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "services/NetworkManager.h"
#include "services/ads/AdsNetworkAdapters.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using namespace adstest;
using Brevant::AdPhase;
namespace fs = std::filesystem;

/// Answers fetches when the test says; records reports.
class FakeSource : public Brevant::HouseAdSource {
public:
    // A request held open until AnswerOldest completes it, which lets a test act between the
    // request and its answer.
    struct Pending {
        std::string unit, format;
        std::function<void(cloud::Result<cloud::HouseAd>)> done;
    };
    std::deque<Pending> fetches;
    std::vector<std::string> reports; // "event:unit"
    bool down = false;                // answer every fetch at once as unreachable

    void Fetch(const std::string& unit, const std::string& format,
               std::function<void(cloud::Result<cloud::HouseAd>)> done) override {
        if (down) {
            // Runs done inside Fetch itself, before the adapter's call has returned. Its code is
            // "unavailable", while AnswerOldest uses "not-found" for a source that replied but had
            // no ad.
            done(cloud::MakeError("unavailable", "connection refused"));
            return;
        }
        fetches.push_back({unit, format, std::move(done)});
    }
    void Report(const cloud::HouseAd& ad, const std::string& event) override {
        reports.push_back(event + ":" + ad.unitId);
    }
    void AnswerOldest(bool ok = true) {
        // The request is taken off the queue before done runs, because done may lead to a new
        // Fetch that adds to the same queue. The queue must not be empty when this is called.
        Pending f = std::move(fetches.front());
        fetches.pop_front();
        if (!ok) {
            f.done(cloud::MakeError("not-found", "no ad"));
            return;
        }
        cloud::HouseAd ad;
        ad.id = "ad-" + f.unit;
        // The ad echoes the unit and format that were asked for, so a report can be traced back to
        // its request.
        ad.unitId = f.unit;
        ad.format = f.format;
        ad.durationSeconds = 5;
        ad.reward = 1;
        ad.value = 0.25;
        f.done(std::move(ad));
    }
};

/// The manager side as an adapter sees it.
class RecordingHost : public Brevant::AdsNetworkHost {
public:
    // Filled together with infos, so events[i] and infos[i] belong to the same call.
    std::vector<std::pair<AdFormat, AdEvent>> events;
    std::vector<AdCallbackInfo> infos;
    // Read by the adapter through CurrentAdPhase; a test changes it to move between price tiers.
    AdPhase phase = AdPhase::NORMAL_CPM;
    void OnAdEvent(AdFormat f, AdEvent e, const AdCallbackInfo& i) override {
        events.emplace_back(f, e);
        infos.push_back(i);
    }
    void Log(const std::string& text, AdFormat, bool) override { lines.push_back(text); }
    AdPhase CurrentAdPhase() const override { return phase; }
    Brevant::BannerType currentBanner() const override { return Brevant::BannerType::NORMAL; }
    const Brevant::DeviceInfo& Device() const override { return device; }
    std::vector<std::string> lines;
    Brevant::DeviceInfo device;
};

class HouseAdsNetworkTest : public ::testing::Test {
protected:
    // clock is built from *eng, which relies on eng being declared before it.
    HouseAdsNetworkTest() : eng(std::make_unique<engine::Engine>()), clock(*eng, 0.1) {}
    ~HouseAdsNetworkTest() override { Brevant::AdPresenter::Set(nullptr); }

    template <class T>
    T& Adapter(bool withSource = true) {
        // Follows the order an adapter needs: the host first, then the address and source factory,
        // and InitializeSDK last. Without a source the address and factory stay as the adapter has
        // them by default.
        auto& a = eng->Scenes().ActiveScene().Root().AddComponent<T>();
        a.SetManager(&host);
        if (withSource) {
            a.m_serverUrl = "http://127.0.0.1:9";
            // The factory ignores the address and hands back a fake, so nothing connects to it.
            // The adapter gets ownership, while source keeps a plain pointer for the test to
            // drive, valid as long as the adapter holds the fake.
            a.sourceFactory = [this](const std::string&) {
                auto s = std::make_unique<FakeSource>();
                source = s.get();
                return s;
            };
        }
        a.InitializeSDK();
        return a;
    }

    std::unique_ptr<engine::Engine> eng;
    engine::HeadlessClock clock;
    RecordingHost host;
    FakeSource* source = nullptr;
    FakePresenter presenter;
};

TEST_F(HouseAdsNetworkTest, ReadyOnTheNextFrameEvenWithoutAServer) {
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>(/*withSource=*/false);
    // InitializeSDK has already been called by Adapter, but readiness is not reported until a
    // frame has passed.
    EXPECT_FALSE(a.IsSDKInitialized());
    clock.Step(1);
    EXPECT_TRUE(a.IsSDKInitialized());
    // Without a server every load fails, as unavailable, on a later frame.
    a.SystemCreateRewarded();
    // Nothing may arrive inside the create call itself; the failure comes with the next step.
    EXPECT_TRUE(host.events.empty());
    clock.Step(1);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], std::make_pair(AdFormat::REWARDED, AdEvent::LoadFailed));
    EXPECT_TRUE(host.infos[0].sourceUnavailable);
}

// The phase picks the ending of the unit id, so HIGH_CPM gives "house-banner-high". NO_ADS has no
// tier of its own and shares "normal". The rewarded id is the same in all four phases.
TEST_F(HouseAdsNetworkTest, BannerAndInterstitialUnitsFollowThePhaseRewardedUseTheirOwn) {
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    const std::pair<AdPhase, std::string> cases[] = {{AdPhase::HIGH_CPM, "high"},
                                                     {AdPhase::MEDIUM_CPM, "medium"},
                                                     {AdPhase::NORMAL_CPM, "normal"},
                                                     {AdPhase::NO_ADS, "normal"}};
    for (const auto& [phase, tier] : cases) {
        host.phase = phase;
        EXPECT_EQ(a.UnitId(AdFormat::BANNER), "house-banner-" + tier);
        EXPECT_EQ(a.UnitId(AdFormat::INTERSTITIAL), "house-interstitial-" + tier);
        EXPECT_EQ(a.UnitId(AdFormat::REWARDED), "house-rewarded");
    }
    a.SetTestIds();
    EXPECT_EQ(a.UnitId(AdFormat::REWARDED_INTERSTITIAL), "house-test-rewarded-interstitial");
    EXPECT_EQ(a.UnitId(AdFormat::NATIVE_AD), "house-test-native");
    // The loop left the phase at NO_ADS, hence the "normal" ending below. The test ids add "test"
    // to the name but keep the tiers.
    a.SystemCreateInterstitial();
    ASSERT_EQ(source->fetches.size(), 1u);
    EXPECT_EQ(source->fetches[0].unit, "house-test-interstitial-normal");
    EXPECT_EQ(source->fetches[0].format, "interstitial");
}

TEST_F(HouseAdsNetworkTest, AWatchedRewardedAdReportsItsImpressionAndRewardOnce) {
    Brevant::AdPresenter::Set(&presenter);
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    a.SystemCreateRewarded();
    // The answer is delivered inside this call, so the ad counts as loaded with no frame stepped.
    source->AnswerOldest();
    EXPECT_TRUE(a.IsRewardedAdLoaded());
    a.SystemShowRewarded();
    EXPECT_FALSE(a.IsRewardedAdLoaded()) << "a shown ad is used up";
    ASSERT_EQ(presenter.fullScreen.size(), 1u);
    presenter.WatchToTheEnd();
    using E = AdEvent;
    // Comparing the whole list checks the order as well as the number: a second reward, or a
    // Closed before EarnedReward, would fail. The source is told of just the impression and the
    // reward.
    const std::vector<std::pair<AdFormat, AdEvent>> want{{AdFormat::REWARDED, E::Loaded},
                                                         {AdFormat::REWARDED, E::Shown},
                                                         {AdFormat::REWARDED, E::Impression},
                                                         {AdFormat::REWARDED, E::EarnedReward},
                                                         {AdFormat::REWARDED, E::Closed}};
    EXPECT_EQ(host.events, want);
    EXPECT_EQ(source->reports, (std::vector<std::string>{"impression:house-rewarded", "reward:house-rewarded"}));
}

TEST_F(HouseAdsNetworkTest, AnInterstitialNeverEarnsAReward) {
    Brevant::AdPresenter::Set(&presenter);
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    a.SystemCreateInterstitial();
    source->AnswerOldest();
    a.SystemShowInterstitial();
    // Even an interstitial watched to its end, the case that earns a reward for a rewarded ad,
    // must not raise the event.
    presenter.WatchToTheEnd();
    for (const auto& [f, e] : host.events)
        EXPECT_NE(e, AdEvent::EarnedReward);
}

// No presenter is set, so the show cannot open a view. The loaded ad is not used up by the failed
// attempt and can be shown later.
TEST_F(HouseAdsNetworkTest, WithoutAViewTheShowFailsAndTheAdStays) {
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    a.SystemCreateRewarded();
    source->AnswerOldest();
    a.SystemShowRewarded();
    ASSERT_EQ(host.events.back(), std::make_pair(AdFormat::REWARDED, AdEvent::FailedToShow));
    EXPECT_TRUE(a.IsRewardedAdLoaded());
}

TEST_F(HouseAdsNetworkTest, AnAnswerForADestroyedRequestIsDropped) {
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    a.SystemCreateAppOpenAd();
    a.SystemDestroyAppOpenAd();
    // The destroyed request is still in the fake's queue, so its answer reaches the adapter late.
    // It must neither raise an event nor leave an ad loaded.
    source->AnswerOldest();
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(a.IsAppOpenAdLoaded());
}

TEST_F(HouseAdsNetworkTest, TheFallbackServesThreeFormatsWithoutTiers) {
    auto& a = Adapter<Brevant::FallbackAdsNetwork>();
    // The highest tier is set on purpose: the fallback still asks for the "normal" banner.
    host.phase = AdPhase::HIGH_CPM;
    EXPECT_TRUE(a.HasBannerAd() && a.HasInterstitialAd() && a.HasRewardedAd());
    EXPECT_FALSE(a.HasRewardedInterstitialAd() || a.HasAppOpenAd() || a.HasNativeAd());
    EXPECT_EQ(a.UnitId(AdFormat::BANNER), "house-banner-normal");
    // Creating a format the adapter does not serve writes a log line and never reaches the source.
    a.SystemCreateRewardedInterstitial();
    EXPECT_TRUE(source->fetches.empty());
    EXPECT_EQ(host.lines.back(), "FALLBACK does not implement CreateREWARDED_INTERSTITIAL");
}

// These two are added directly, without the Adapter helper, and never get InitializeSDK. A create
// call leaves a log line, and a show call raises no event, not even FailedToShow.
TEST_F(HouseAdsNetworkTest, TheInactiveAdaptersOnlyLog) {
    auto& secondary = eng->Scenes().ActiveScene().Root().AddComponent<Brevant::SecondaryAdsNetwork>();
    auto& offline = eng->Scenes().ActiveScene().Root().AddComponent<Brevant::OfflineAdsNetwork>();
    secondary.SetManager(&host);
    offline.SetManager(&host);
    EXPECT_FALSE(secondary.IsSDKActive());
    EXPECT_FALSE(offline.IsSDKActive());
    secondary.SystemCreateBanner();
    EXPECT_EQ(host.lines.back(), "SECONDARY does not implement CreateBanner");
    offline.SystemShowRewarded();
    EXPECT_TRUE(host.events.empty());
}

TEST_F(HouseAdsNetworkTest, ANativeAdGivesItsResourcesAndCountsItsImpressionOnceDrawn) {
    auto& a = Adapter<Brevant::PrimaryAdsNetwork>();
    a.SystemCreateNativeAd();
    source->AnswerOldest();
    auto r = a.RetrieveNativeAdResources();
    ASSERT_TRUE(r);
    a.RegisterNativeAdResources({"menu"});
    // Registering again must not count a second impression; the list below holds exactly one.
    a.RegisterNativeAdResources({"menu"});
    EXPECT_EQ(source->reports, (std::vector<std::string>{"impression:house-native"}));
    a.NativeAdClicked();
    EXPECT_EQ(source->reports.back(), "click:house-native");
}

TEST(HouseAdsBannerHeight, PhoneAndTablet) {
    // Declared before the engine, so it outlives the adapter that points to it.
    RecordingHost host;
    engine::Engine eng;
    auto& a = eng.Scenes().ActiveScene().Root().AddComponent<Brevant::PrimaryAdsNetwork>();
    a.SetManager(&host);
    host.device = {4096, "phone", 1080, 2400, 400};
    EXPECT_EQ(a.GetDP(), 50);
    // The height is a share of the screen: 50 dp at 400 dpi is 50 * 2.5 = 125 pixels, and 125 of
    // 2400 is about 0.052. The density is divided by 160 because one dp is one pixel at 160 dpi.
    EXPECT_FLOAT_EQ(a.GetBannerHeight(), 50 * (400 / 160.0f) / 2400);
    host.device = {4096, "tablet", 1200, 1920, 240};
    EXPECT_EQ(a.GetDP(), 90);
}

// ---- Through the manager --------------------------------------------------------------------

class HouseAdsThroughManagerTest : public ::testing::Test {
protected:
    // Builds the scene but steps no frame, so a test can still decide how the sources behave as
    // the manager starts.
    HouseAdsThroughManagerTest() {
        dir = fs::temp_directory_path() / ("houseads-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        engine::SetDataDir(dir);
        engine::PlayerPrefs::ResetShared();
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng, 0.1);
        Brevant::AdPresenter::Set(&presenter);
        node = &eng->Scenes().ActiveScene().Root().AddChild("Ads");
        node->AddComponent<Brevant::NetworkManager>().reachabilitySource = [] {
            return Brevant::NetworkReachability::ReachableViaLocalAreaNetwork;
        };
        ads = &node->AddComponent<Brevant::AdsManager>();
        ads->m_adsToUse.fill(true);
        ads->m_detectANR = false;
        // A scripted kit stands in for the real consent flow, so these tests do not depend on a
        // form being answered.
        ads->consentKit = std::make_shared<ScriptedConsentKit>();
        ads->remoteConfigReady = [] { return true; };
        ads->remoteConfig = [](const std::string&) { return cloud::RemoteValue{}; };
        ads->countryCode = [] { return std::optional<std::string>("US"); };
        auto& p = node->AddComponent<Brevant::PrimaryAdsNetwork>();
        p.m_serverUrl = "http://127.0.0.1:9";
        // The two factories differ in the pointer they fill, which lets a test take one source
        // down and drive the other by hand.
        p.sourceFactory = [this](const std::string&) {
            auto s = std::make_unique<FakeSource>();
            primary = s.get();
            return s;
        };
        auto& f = node->AddComponent<Brevant::FallbackAdsNetwork>();
        f.m_serverUrl = "http://127.0.0.1:10";
        f.sourceFactory = [this](const std::string&) {
            auto s = std::make_unique<FakeSource>();
            fallback = s.get();
            return s;
        };
    }
    ~HouseAdsThroughManagerTest() override {
        // Cleared before the engine goes, as the presenter is a member of this fixture.
        Brevant::AdPresenter::Set(nullptr);
        clock.reset();
        eng.reset();
        engine::PlayerPrefs::ResetShared();
        engine::SetDataDir({});
        fs::remove_all(dir);
    }

    fs::path dir;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    FakePresenter presenter;
    engine::Node* node = nullptr;
    Brevant::AdsManager* ads = nullptr;
    // Both source pointers stay null until an adapter calls its factory, so a test steps the clock
    // before using them. The fakes belong to the adapters and go with the engine.
    FakeSource* primary = nullptr;
    FakeSource* fallback = nullptr;
};

TEST_F(HouseAdsThroughManagerTest, PrimaryDownTheFallbackServesTheRewardedAdWhichPaysOnce) {
    clock->Step(1);
    ASSERT_TRUE(primary && fallback);
    // The source has to exist before it can be marked down, and it must be down before the
    // rewarded request goes out. That is why one frame is stepped first and two more follow.
    primary->down = true;
    clock->Step(2); // both adapters ready on the next frame; the rewarded request goes out
    ASSERT_TRUE(ads->IsInitialized());
    clock->RunFor(6); // the primary refused at once; the retry goes to the fallback
    EXPECT_EQ(ads->GetAdsNetworkType(AdFormat::REWARDED), AdsNetworkType::FALLBACK);
    ASSERT_FALSE(fallback->fetches.empty());
    // The manager may have asked for other formats first. Answering those with "no ad" clears them
    // from the front until the rewarded request is the oldest, and the empty check ends the loop
    // if there is none.
    while (!fallback->fetches.empty() && fallback->fetches.front().format != "rewarded")
        fallback->AnswerOldest(false);
    ASSERT_FALSE(fallback->fetches.empty());
    // The only positive answer in this test, so the ad that loads next has come from the fallback.
    fallback->AnswerOldest();
    ASSERT_TRUE(ads->IsRewardedAdLoaded());
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    ASSERT_EQ(presenter.fullScreen.size(), 1u);
    presenter.WatchToTheEnd();
    EXPECT_EQ(paid, 1);
    // Closing the view must also clear the showing state.
    EXPECT_FALSE(ads->IsAdFormatShowing(AdFormat::REWARDED));
}

TEST_F(HouseAdsThroughManagerTest, ARewardedAdClosedBeforeItsCountdownPaysNothing) {
    clock->Step(3);
    ASSERT_TRUE(ads->IsInitialized());
    // The primary is up here, so its own queue is worked through in the same way until the
    // rewarded request is in front.
    while (!primary->fetches.empty() && primary->fetches.front().format != "rewarded")
        primary->AnswerOldest(false);
    primary->AnswerOldest();
    ASSERT_TRUE(ads->IsRewardedAdLoaded());
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    presenter.CloseEarly();
    EXPECT_EQ(paid, 0);
    // The impression counts as soon as the ad is seen, but no "reward" report may follow an early
    // close. A full watch would report both.
    EXPECT_EQ(primary->reports, (std::vector<std::string>{"impression:house-rewarded"}));
}

} // namespace
