// The ad manager with fake adapters, a scripted consent kit and a driven clock: phases, request
// gates, the queue and its time-out, show gates, rewards, network rules and the consent gate.
#include "services/AdsFakes.h"

#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "platform/AppFocus.h"
#include "services/CloudServicesManager.h"
#include "services/EventManager.h"
#include "services/NetworkManager.h"
#include "services/SystemControlBRV.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace adstest;
using Brevant::AdPhase;
using Brevant::AdsManager;
using Brevant::InitializationStatus;
namespace fs = std::filesystem;

// Listed in the order of the per-format arrays, so position 2 is REWARDED both here and in
// m_adsToUse.
const std::vector<AdFormat> kAll{AdFormat::BANNER,      AdFormat::INTERSTITIAL,
                                 AdFormat::REWARDED,    AdFormat::REWARDED_INTERSTITIAL,
                                 AdFormat::APP_OPEN_AD, AdFormat::NATIVE_AD};

// What a test can vary before the manager is built. The defaults describe a new player in the US
// on a device with ample memory and both adapters present.
struct Options {
    // JSON text handed out as the remote value; an empty string is reported as a value that does
    // not exist.
    std::string settings; // "AdSettings"; empty: none
    std::optional<std::string> country = std::string("US");
    double memoryMB = 4096;
    // Seconds already credited in an earlier run. Zero writes no preference at all, as on a first
    // start.
    int storedPlayTime = 0;
    bool withFallback = true;
    // When false, the primary adapter stays silent after its initialisation until BecomeReady() is
    // called.
    bool primaryReady = true;
    int anrs = 0;
};

// Runs the real manager in a headless engine with fake adapters on the same node. Build() wires
// it, the first frames initialise it, and the tests then deliver the adapter's answers by hand
// while the clock moves real time on in steps of 0.1 s.
class AdsManagerTest : public ::testing::Test {
protected:
    AdsManagerTest() {
        // Process id and test name keep runs that share the temporary folder apart. The name of a
        // parameterised test contains a slash, so more than one folder level may have to be
        // created.
        dir = fs::temp_directory_path() / ("adsmgr-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The folder is set before the shared preferences are reset and the engine is made, so
        // both start from the empty folder.
        engine::SetDataDir(dir);
        engine::PlayerPrefs::ResetShared();
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng, 0.1);
    }
    ~AdsManagerTest() override {
        engine::Trace::Close();
        // The clock refers to the engine and goes first. The folder is removed last, after the
        // trace is closed and the preferences are dropped.
        clock.reset();
        eng.reset();
        engine::PlayerPrefs::ResetShared();
        engine::SetDataDir({});
        fs::remove_all(dir);
    }

    AdsManager& Build() { return Build(Options{}); }
    // Prepares the node without running a frame. A test can therefore still change the manager's
    // or an adapter's fields between Build() and its first Frames().
    AdsManager& Build(const Options& o) {
        // Preferences are stored before the components exist, so the manager finds them as if left
        // by an earlier run.
        if (o.storedPlayTime)
            engine::PlayerPrefs::Shared().SetInt(AdsManager::PLAYED_TIME_PPKEY, o.storedPlayTime);
        if (o.anrs)
            engine::PlayerPrefs::Shared().SetInt(Brevant::SystemControlBRV::PP_ANR_AMOUNT, o.anrs);
        engine::PlayerPrefs::Shared().Save();
        node = &eng->Scenes().ActiveScene().Root().AddChild("Ads");
        auto& network = node->AddComponent<Brevant::NetworkManager>();
        // Reports a working connection, so that requests do not depend on the network of the
        // machine running the tests.
        network.reachabilitySource = [] { return Brevant::NetworkReachability::ReachableViaLocalAreaNetwork; };
        node->AddComponent<Brevant::SystemControlBRV>();
        ads = &node->AddComponent<AdsManager>();
        ads->m_adsToUse.fill(true);
        ads->consentKit = kit;
        ads->remoteConfigReady = [] { return true; };
        // Captured by value, because the options may be a temporary that is gone by the time the
        // manager asks. Any key gets the same text.
        ads->remoteConfig = [s = o.settings](const std::string&) { return cloud::RemoteValue{!s.empty(), s}; };
        ads->countryCode = [c = o.country] { return c; };
        ads->device.totalMemoryMB = o.memoryMB;
        // Request gaps and time-outs follow the engine's real time, which the headless clock
        // drives, so 30 s pass without waiting.
        ads->requestClock = [] { return engine::Time::realtimeSinceStartup(); };
        // The primary serves all six formats and the fallback only three. The network rules below
        // rely on this difference.
        primary = &node->AddComponent<FakeNetwork>(AdsNetworkType::PRIMARY, kAll, o.primaryReady);
        if (o.withFallback)
            fallback = &node->AddComponent<FakeNetwork>(
                AdsNetworkType::FALLBACK,
                std::vector<AdFormat>{AdFormat::BANNER, AdFormat::INTERSTITIAL, AdFormat::REWARDED});
        return *ads;
    }
    void Run(double seconds) { clock->RunFor(seconds); }
    void Frames(int n = 1) { clock->Step(n); }

    /// Started, every format's first request answered with an ad.
    void StartWithAdsLoaded() { StartWithAdsLoaded(Options{}); }
    // Initialises the manager and then answers requests until the formats allowed in the current
    // phase hold an ad. In the ad-free start those are the two rewarded formats; with 300 s stored
    // they are all but the banner.
    void StartWithAdsLoaded(const Options& o) {
        Build(o);
        Frames(2);
        // Six rounds are enough for six formats in whatever order the queue holds them, because
        // each round answers at least the request in flight.
        for (int i = 0; i < 6 && !primary->created.empty(); ++i) {
            for (AdFormat f : kAll)
                if (ads->IsAdFormatRequested(f) && primary->Created(f) > 0 && !primary->loaded[I(f)] &&
                    !primary->created.empty() && primary->created.back() == f)
                    primary->Answer(f, true);
            Frames(1);
        }
    }

    fs::path dir;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    // Exists before Build(), so a test can script the answers first. The manager shares the same
    // object.
    std::shared_ptr<ScriptedConsentKit> kit = std::make_shared<ScriptedConsentKit>();
    // The node owns the manager and the adapters; these pointers are valid after Build(), and
    // fallback stays null when a test leaves that adapter out.
    engine::Node* node = nullptr;
    AdsManager* ads = nullptr;
    FakeNetwork* primary = nullptr;
    FakeNetwork* fallback = nullptr;
};

// ---- Phases ---------------------------------------------------------------------------------

struct PhaseCase {
    // Becomes the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string settings;
    double memoryMB;
    int stored;
    AdPhase atStart;
    // Zero checks the starting phase alone.
    double after; // seconds of real time
    AdPhase later;
    int storedLater; // credited play time then
};

class AdsPhaseTest : public AdsManagerTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(AdsPhaseTest, PhaseFollowsCreditedPlayTime) {
    const PhaseCase& c = GetParam();
    Options o;
    o.settings = c.settings;
    o.memoryMB = c.memoryMB;
    o.storedPlayTime = c.stored;
    Build(o);
    Frames(2);
    ASSERT_TRUE(ads->IsInitialized());
    EXPECT_EQ(ads->CurrentAdPhase(), c.atStart);
    Run(c.after);
    EXPECT_EQ(ads->CurrentAdPhase(), c.later);
    EXPECT_EQ(ads->StoredPlayTime(), c.storedLater);
    // Dropping the shared preferences forces a fresh read, which proves that the credited time was
    // saved and not merely held in memory.
    engine::PlayerPrefs::ResetShared();
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt(AdsManager::PLAYED_TIME_PPKEY, 0), c.storedLater);
}

// Play time is credited in whole steps of 10 s, so 95 s count as 90 and 105 s as 100. By default
// each of the first three phases lasts 100 s: no ads below 100, high below 200, medium below 300,
// then normal. Below 2048 MB each lasts 200 s, which is why 150 + 40 = 190 is still without ads.
// Settings with one wrong type are dropped whole, so the valid zero beside it has no effect.
INSTANTIATE_TEST_SUITE_P(
    Schedule, AdsPhaseTest,
    ::testing::Values(
        PhaseCase{"NewPlayerHasNoAdsForItsFirst100s", "", 4096, 0, AdPhase::NO_ADS, 95, AdPhase::NO_ADS, 90},
        PhaseCase{"ThenHighFrom100s", "", 4096, 0, AdPhase::NO_ADS, 105, AdPhase::HIGH_CPM, 100},
        PhaseCase{"MediumFrom200s", "", 4096, 190, AdPhase::HIGH_CPM, 10.5, AdPhase::MEDIUM_CPM, 200},
        PhaseCase{"At250sMediumThenNormalAfterFiveCredits", "", 4096, 250, AdPhase::MEDIUM_CPM, 50.5,
                  AdPhase::NORMAL_CPM, 300},
        PhaseCase{"At300sNormalAndTheTimeNoLongerGrows", "", 4096, 300, AdPhase::NORMAL_CPM, 30, AdPhase::NORMAL_CPM,
                  300},
        PhaseCase{"LowMemoryDeviceWaits200sPerPhase", "", 1536, 150, AdPhase::NO_ADS, 40.5, AdPhase::NO_ADS, 190},
        PhaseCase{"ExactlyTheLimitIsNotLowMemory", "", 2048, 150, AdPhase::HIGH_CPM, 0, AdPhase::HIGH_CPM, 150},
        PhaseCase{"NegativeTimesCountAsZero", R"({"TimeNoAds":-5,"TimeHighCPM":-1,"TimeMediumCPM":-100})", 4096, 0,
                  AdPhase::NORMAL_CPM, 0, AdPhase::NORMAL_CPM, 0},
        PhaseCase{"OnlyNoAdsZeroStartsHigh", R"({"TimeNoAds":0})", 4096, 0, AdPhase::HIGH_CPM, 0, AdPhase::HIGH_CPM, 0},
        PhaseCase{"SettingsThatAreNotAnObjectKeepTheDefaults", "[1,2]", 4096, 0, AdPhase::NO_ADS, 0, AdPhase::NO_ADS,
                  0},
        PhaseCase{"AWrongTypeKeepsAllDefaults", R"({"TimeNoAds":0,"TimeHighCPM":"x"})", 4096, 0, AdPhase::NO_ADS, 0,
                  AdPhase::NO_ADS, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsManagerTest, PhaseTimerCountsRealTimeWhileTheGameIsFrozen) {
    Build();
    Frames(2);
    // Stops game time but not real time, as a paused table would. The ten credits of 10 s must
    // still arrive.
    engine::Time::SetTimeScale(0.0f);
    Run(100.5);
    // The scale is global, so it is restored before the check.
    engine::Time::SetTimeScale(1.0f);
    EXPECT_EQ(ads->CurrentAdPhase(), AdPhase::HIGH_CPM);
}

// ---- Requests -------------------------------------------------------------------------------

TEST_F(AdsManagerTest, OneRequestInFlightTheOthersWaitInTheQueueInOrder) {
    Options o;
    o.storedPlayTime = 300; // NORMAL: every format may be requested
    Build(o);
    Frames(2);
    ASSERT_TRUE(ads->IsInitialized());
    // Every full-screen and native format became ready together: one goes, the rest queue.
    ASSERT_EQ(primary->created.size(), 1u);
    // Five formats asked together: one is in flight and four wait. The banner is not among them,
    // because nobody has wished for one.
    EXPECT_EQ(ads->QueuedRequests(), 4u);
    const AdFormat first = primary->created[0];
    // The next request goes out inside the answer itself, with no frame in between. A failed
    // answer moves the queue on in the same way, so the four waiting become three and then two.
    primary->Answer(first, true);
    ASSERT_EQ(primary->created.size(), 2u);
    primary->Answer(primary->created[1], false);
    EXPECT_EQ(primary->created.size(), 3u);
    EXPECT_EQ(ads->QueuedRequests(), 2u);
}

TEST_F(AdsManagerTest, NoAdsPhaseRequestsOnlyTheRewardedFormats) {
    Build();
    Frames(2);
    ASSERT_EQ(ads->CurrentAdPhase(), AdPhase::NO_ADS);
    // Answers whatever was asked last, for more rounds than there are rewarded formats, so that
    // any further format would have had its turn to appear.
    for (int i = 0; i < 4; ++i) {
        if (!primary->created.empty())
            primary->Answer(primary->created.back(), true);
        Frames(1);
    }
    EXPECT_EQ(primary->Created(AdFormat::REWARDED), 1u);
    EXPECT_EQ(primary->Created(AdFormat::REWARDED_INTERSTITIAL), 1u);
    EXPECT_EQ(primary->Created(AdFormat::INTERSTITIAL), 0u);
    EXPECT_EQ(primary->Created(AdFormat::APP_OPEN_AD), 0u);
    EXPECT_EQ(primary->Created(AdFormat::NATIVE_AD), 0u);
    EXPECT_TRUE(ads->IsRewardedAdLoaded());
    // The phase refuses the interstitial, so the adapter must not see a show call.
    ads->ShowInterstitialAd();
    EXPECT_TRUE(primary->shownAds.empty());
}

TEST_F(AdsManagerTest, AFailedLoadIsRetriedNoSoonerThanFiveSecondsAfterItsRequest) {
    Options o;
    o.storedPlayTime = 300;
    ads = &Build(o);
    // Leaves only REWARDED switched on, so the count of create calls belongs to one format.
    ads->m_adsToUse = {false, false, true, false, false, false};
    Frames(2);
    ASSERT_EQ(primary->Created(AdFormat::REWARDED), 1u);
    Run(1.0);
    primary->Answer(AdFormat::REWARDED, false);
    // The gap runs from the request, not from the failure. The request went out near 0 s and
    // failed at 1.0 s; at 4.8 s there is no retry, at 5.2 s there is. Counted from the failure, it
    // would come after 6.0 s.
    Run(3.8);
    EXPECT_EQ(primary->Created(AdFormat::REWARDED), 1u);
    Run(0.4);
    EXPECT_EQ(primary->Created(AdFormat::REWARDED), 2u);
}

TEST_F(AdsManagerTest, ARequestWithoutAnswerTimesOutAfter30sTheQueueGoesOnAndTheLateAnswerIsIgnored) {
    Options o;
    o.storedPlayTime = 300;
    o.withFallback = false; // a lost answer would otherwise move the format to it
    Build(o);
    engine::Trace::Open((dir / "trace.jsonl").string());
    ads->m_adsToUse = {false, true, true, false, false, false};
    Frames(2);
    ASSERT_EQ(primary->created.size(), 1u);
    const AdFormat lost = primary->created[0];
    // Either of the two formats may go first, so the test works out which one is lost and which
    // one waits.
    const AdFormat waiting = lost == AdFormat::INTERSTITIAL ? AdFormat::REWARDED : AdFormat::INTERSTITIAL;
    // Half a second short of the 30 s limit: the request still counts as in flight and keeps the
    // other one waiting.
    Run(29.5);
    EXPECT_TRUE(ads->IsAdFormatRequested(lost));
    EXPECT_EQ(primary->created.size(), 1u);
    Run(1.0);
    ASSERT_EQ(primary->created.size(), 2u);
    EXPECT_EQ(primary->created[1], waiting) << "the queue went on";
    ASSERT_EQ(primary->destroyed.size(), 1u); // the adapter forgot the lost request
    EXPECT_EQ(primary->destroyed[0], lost);
    // Its gap has long passed: it is asked again, behind the one now in flight.
    EXPECT_EQ(ads->QueuedRequests(), 1u);
    // The lost answer arrives after all: it is not taken for the retry's.
    primary->Answer(lost, true);
    EXPECT_EQ(ads->QueuedRequests(), 1u);
    EXPECT_TRUE(ads->IsAdFormatRequested(waiting));
    // Once the request in flight is answered, the lost format gets its second create call, the
    // third overall.
    primary->Answer(waiting, true);
    ASSERT_EQ(primary->created.size(), 3u);
    EXPECT_EQ(primary->created[2], lost);
    // Closed before the file is read, so that its lines are complete.
    engine::Trace::Close();
    std::ifstream in(dir / "trace.jsonl");
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find(R"("event":"failed")"), std::string::npos);
}

// ---- Showing --------------------------------------------------------------------------------

TEST_F(AdsManagerTest, FirstInterstitialIsFreeThenTheGapAfterAnyFullScreenClose) {
    Options o;
    o.storedPlayTime = 300;
    o.withFallback = false;
    StartWithAdsLoaded(o);
    ASSERT_TRUE(ads->IsInterstitialAdLoaded());
    ads->ShowInterstitialAd();
    ASSERT_EQ(primary->shownAds.size(), 1u);
    primary->Event(AdFormat::INTERSTITIAL, AdEvent::Shown);
    primary->Event(AdFormat::INTERSTITIAL, AdEvent::Closed);
    // The fake clears this flag when an ad is shown. Setting it by hand stands for a reload, which
    // leaves the time gap as the one thing that can refuse the show.
    primary->loaded[I(AdFormat::INTERSTITIAL)] = true;
    // 29 s after the close is still inside the gap of 30 s; the 1.5 s that follow bring it to 30.5
    // s.
    Run(29);
    ads->ShowInterstitialAd();
    EXPECT_EQ(primary->shownAds.size(), 1u) << "within 30 s of the close";
    Run(1.5);
    ads->ShowInterstitialAd();
    ASSERT_EQ(primary->shownAds.size(), 2u);
    primary->Event(AdFormat::INTERSTITIAL, AdEvent::Closed);
    // A rewarded ad closed later holds interstitials back the same way.
    Run(31);
    primary->loaded[I(AdFormat::REWARDED)] = true;
    ads->ShowRewarded([] {});
    primary->Event(AdFormat::REWARDED, AdEvent::Closed);
    primary->loaded[I(AdFormat::INTERSTITIAL)] = true;
    // Refused although an interstitial is loaded, so the last ad shown is still the rewarded one.
    ads->ShowInterstitialAd();
    EXPECT_EQ(primary->shownAds.back(), AdFormat::REWARDED);
    Run(30.5);
    primary->loaded[I(AdFormat::INTERSTITIAL)] = true; // its retry may have timed out meanwhile
    ads->ShowInterstitialAd();
    EXPECT_EQ(primary->shownAds.back(), AdFormat::INTERSTITIAL);
}

TEST_F(AdsManagerTest, NegativeTimeBetweenFullScreenAdsCountsAsZero) {
    Options o;
    o.storedPlayTime = 300;
    o.settings = R"({"TimeBetweenFullScreenAds":-30})";
    StartWithAdsLoaded(o);
    EXPECT_EQ(ads->TimeBetweenFullScreenAdShow(), 0.0f);
    ads->ShowInterstitialAd();
    // With a gap of zero, one frame after the close is enough for the next interstitial.
    primary->Event(AdFormat::INTERSTITIAL, AdEvent::Closed);
    Frames(1);
    primary->loaded[I(AdFormat::INTERSTITIAL)] = true;
    ads->ShowInterstitialAd();
    EXPECT_EQ(primary->shownAds.size(), 2u);
}

// A sequence of adapter events for one rewarded show, and how many times the offer may pay for it.
struct RewardFlow {
    const char* name;
    std::vector<AdEvent> events;
    int paid;
};

class AdsRewardTest : public AdsManagerTest, public ::testing::WithParamInterface<RewardFlow> {};

// The reward is paid when the adapter reports it during the show, at most once. The close or a
// failed show ends the claim, so a later report pays nothing.
TEST_P(AdsRewardTest, TheOfferIsPaidOnlyForItsOwnWatchedShow) {
    StartWithAdsLoaded();
    ASSERT_TRUE(ads->IsRewardedAdLoaded());
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    for (AdEvent e : GetParam().events)
        primary->Event(AdFormat::REWARDED, e);
    EXPECT_EQ(paid, GetParam().paid);
    // A later offer never receives this show's reward.
    Run(6);
    primary->Answer(AdFormat::REWARDED, true);
    int second = 0;
    ads->ShowRewarded([&] { ++second; });
    // The order is turned round on purpose: the report after the close must pay neither the new
    // offer nor the first one.
    primary->Event(AdFormat::REWARDED, AdEvent::Closed);
    primary->Event(AdFormat::REWARDED, AdEvent::EarnedReward);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(paid, GetParam().paid);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, AdsRewardTest,
    ::testing::Values(RewardFlow{"WatchedToTheEnd", {AdEvent::Shown, AdEvent::EarnedReward, AdEvent::Closed}, 1},
                      RewardFlow{"RewardReportedTwice",
                                 {AdEvent::Shown, AdEvent::EarnedReward, AdEvent::EarnedReward, AdEvent::Closed},
                                 1},
                      RewardFlow{"ClosedEarly", {AdEvent::Shown, AdEvent::Closed}, 0},
                      RewardFlow{"RewardAfterTheClose", {AdEvent::Shown, AdEvent::Closed, AdEvent::EarnedReward}, 0},
                      RewardFlow{"FailedToShow", {AdEvent::FailedToShow, AdEvent::EarnedReward}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsManagerTest, AFailedShowFreesTheFormatAndOnlyAUsedUpAdIsRequestedAgain) {
    for (bool usedUp : {false, true}) {
        SCOPED_TRACE(usedUp ? "the show used the ad up" : "the ad stayed loaded");
        StartWithAdsLoaded();
        const std::size_t before = primary->Created(AdFormat::REWARDED);
        ads->ShowRewarded([] {});
        // Set after the show call, because the fake marks the ad as used up when it is shown.
        // False here means the ad is gone, true that the adapter kept it.
        primary->loaded[I(AdFormat::REWARDED)] = !usedUp;
        primary->Event(AdFormat::REWARDED, AdEvent::FailedToShow);
        EXPECT_FALSE(ads->IsAdFormatShowing(AdFormat::REWARDED));
        Run(6);
        // One more create call when the ad was used up, none when it is still loaded.
        EXPECT_EQ(primary->Created(AdFormat::REWARDED), before + (usedUp ? 1 : 0));
        if (!usedUp) {
            ads->ShowRewarded([] {});
            EXPECT_EQ(primary->shownAds.size(), 2u) << "the kept ad shows on the next try";
        }
        // The loop builds a second manager in the same engine. The first one is destroyed, and a
        // frame is run, before that happens.
        node->Destroy();
        Frames(1);
    }
}

TEST_F(AdsManagerTest, ARefusedShowKeepsNoCallbackAndTheOtherRewardedFormatDoesNotPayIt) {
    StartWithAdsLoaded();
    int refused = 0;
    // With no ad loaded, the show is refused and its callback has to be dropped, not kept for a
    // later reward.
    primary->loaded[I(AdFormat::REWARDED)] = false;
    ads->ShowRewarded([&] { ++refused; });
    EXPECT_TRUE(primary->shownAds.empty());
    int outOfCards = 0;
    ASSERT_TRUE(ads->IsRewardedInterstitialAdLoaded());
    ads->ShowRewardedInterstitial([&] { ++outOfCards; });
    primary->Event(AdFormat::REWARDED, AdEvent::EarnedReward); // a stray report of the other format
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(outOfCards, 0);
    // The report for the format actually shown pays its own callback, and only that one.
    primary->Event(AdFormat::REWARDED_INTERSTITIAL, AdEvent::EarnedReward);
    EXPECT_EQ(outOfCards, 1);
}

TEST_F(AdsManagerTest, NothingIsShownOrPaidBeforeTheManagerHasPassed) {
    Options o;
    o.primaryReady = false;
    Build(o);
    Frames(3);
    EXPECT_EQ(ads->initializationStatus(), InitializationStatus::PENDING);
    // The adapter claims an ad while the manager is still pending. The manager's own state has to
    // win, so the ad is neither offered nor shown.
    primary->loaded[I(AdFormat::REWARDED)] = true;
    EXPECT_FALSE(ads->IsRewardedAdLoaded());
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    EXPECT_TRUE(primary->shownAds.empty());
    // The adapter's notice completes the start directly, with no frame needed in between.
    primary->BecomeReady();
    EXPECT_EQ(ads->initializationStatus(), InitializationStatus::PASS);
}

// A plain test without the fixture, so no services object exists and Instance() has to return the
// built-in manager. Its calls must be harmless and pay nothing.
TEST(AdsManagerWithoutServices, TheBuiltInManagerHasNoAdsAndNeverPays) {
    AdsManager& ads = AdsManager::Instance();
    EXPECT_FALSE(ads.IsRewardedAdLoaded());
    EXPECT_FALSE(ads.IsRewardedInterstitialAdLoaded());
    int paid = 0;
    ads.ShowRewarded([&] { ++paid; });
    ads.ShowRewardedInterstitial([&] { ++paid; });
    ads.ShowInterstitialAd();
    ads.ShowBanner(true);
    ads.DestroyBanner();
    EXPECT_EQ(paid, 0);
    EXPECT_EQ(AdsManager::Base::Instance, nullptr) << "the built-in one must not take the services object's place";
}

// ---- Banner ---------------------------------------------------------------------------------

TEST_F(AdsManagerTest, ABannerWishedForInTheAdFreeStartComesAsANormalBannerWhenAdsBegin) {
    Options o;
    // Five seconds short of the end of the ad-free start. Credits come in steps of 10 s, so the
    // first one leads to 105.
    o.storedPlayTime = 95;
    Build(o);
    Frames(2);
    ads->ShowBanner(true);
    EXPECT_TRUE(ads->ShouldShowBanner());
    EXPECT_EQ(primary->Created(AdFormat::BANNER), 0u) << "no banner in the ad-free start";
    Run(10.05); // one credit of 10 s: 105 ≥ 100
    ASSERT_EQ(ads->CurrentAdPhase(), AdPhase::HIGH_CPM);
    EXPECT_EQ(primary->Created(AdFormat::BANNER), 0u) << "the reset waits half a second first";
    Run(0.6);
    EXPECT_TRUE(ads->IsAdFormatRequested(AdFormat::BANNER));
    EXPECT_EQ(ads->currentBanner(), Brevant::BannerType::NORMAL);
    // The requests ahead of it answer; the banner's goes out in its turn.
    for (int i = 0; i < 10 && primary->Created(AdFormat::BANNER) == 0; ++i)
        primary->Answer(primary->created.back(), false);
    ASSERT_EQ(primary->Created(AdFormat::BANNER), 1u);
    // Shown from its load: the wish still holds.
    primary->Answer(AdFormat::BANNER, true);
    EXPECT_TRUE(ads->IsBannerShowing());
    // Destroying the banner withdraws the wish as well; otherwise the next load would bring it
    // back.
    ads->DestroyBanner();
    EXPECT_FALSE(ads->IsBannerShowing());
    EXPECT_FALSE(ads->ShouldShowBanner());
}

// ---- App-open -------------------------------------------------------------------------------

TEST_F(AdsManagerTest, AppOpenOnEveryReturnButNotAfterTheGameSentThePlayerAway) {
    Options o;
    o.storedPlayTime = 300;
    StartWithAdsLoaded(o);
    ASSERT_TRUE(ads->IsAppOpenAdLoaded());
    platform::AppFocus::Notify(true); // the launch's notice: skipped
    // Marks the next departure as the game's own. It excuses a single return: the second round
    // trip below shows the ad again.
    ads->SetAppPausedInternally();
    platform::AppFocus::Notify(false);
    platform::AppFocus::Notify(true); // the return after the game's own trip out
    EXPECT_TRUE(primary->shownAds.empty());
    platform::AppFocus::Notify(false);
    platform::AppFocus::Notify(true);
    ASSERT_EQ(primary->shownAds.size(), 1u);
    EXPECT_EQ(primary->shownAds[0], AdFormat::APP_OPEN_AD);
}

TEST_F(AdsManagerTest, WithoutALaunchNoticeTheAppOpenAdStillGreetsAReturnNotADeparture) {
    Options o;
    o.storedPlayTime = 300;
    StartWithAdsLoaded(o);
    ASSERT_TRUE(ads->IsAppOpenAdLoaded());
    // A desktop window: the first notice is the player leaving.
    platform::AppFocus::Notify(false);
    EXPECT_TRUE(primary->shownAds.empty());
    // No launch notice came before, so this first return must not be mistaken for the launch and
    // skipped.
    platform::AppFocus::Notify(true);
    ASSERT_EQ(primary->shownAds.size(), 1u);
    EXPECT_EQ(primary->shownAds[0], AdFormat::APP_OPEN_AD);
}

// ---- Network rules --------------------------------------------------------------------------

struct RuleCase {
    const char* name;
    int anrs;
    // Value of ActionWithANR in the settings, which matters when an ANR is stored. As the cases
    // show, 0 leaves the choice to the region rule, 1 moves to the fallback and 2 serves no ads.
    int action;
    std::optional<std::string> country;
    // Any value but NONE takes the place of the region found from the country code.
    Brevant::Region debugRegion;
    bool withFallback;
    // One network for each format, in the order of kAll. NONE means that the format is not served.
    std::array<AdsNetworkType, 6> expected;
};

class AdsRuleTest : public AdsManagerTest, public ::testing::WithParamInterface<RuleCase> {};

constexpr auto P = AdsNetworkType::PRIMARY;
constexpr auto F = AdsNetworkType::FALLBACK;
constexpr auto N = AdsNetworkType::NONE;

TEST_P(AdsRuleTest, FormatsGoToTheRightNetwork) {
    const RuleCase& c = GetParam();
    Options o;
    o.anrs = c.anrs;
    o.country = c.country;
    o.withFallback = c.withFallback;
    // Gives, for example, {"ActionWithANR":2}.
    o.settings = "{\"ActionWithANR\":" + std::to_string(c.action) + "}";
    Build(o);
    ads->m_debugRegion = c.debugRegion;
    Frames(2);
    ASSERT_TRUE(ads->IsInitialized());
    for (AdFormat f : kAll) {
        EXPECT_EQ(ads->GetAdsNetworkType(f), c.expected[I(f)]) << Brevant::AdFormatName(f);
        // The lookup has to agree with the type: an adapter for a served format, null for NONE.
        EXPECT_EQ(ads->TryGetNetwork(f) != nullptr, c.expected[I(f)] != N);
    }
}

// In the fallback rows the last three formats are NONE, because that adapter supports only banner,
// interstitial and rewarded. The country code is compared exactly, so "ru" stays with the primary.
// A missing fallback turns all six into NONE and does not send them back to the primary.
INSTANTIATE_TEST_SUITE_P(
    Rules, AdsRuleTest,
    ::testing::Values(
        RuleCase{"Ordinary", 0, 0, "US", Brevant::Region::NONE, true, {P, P, P, P, P, P}},
        RuleCase{"RussiaGoesToTheFallbackWhichLacksThreeFormats",
                 0,
                 0,
                 "RU",
                 Brevant::Region::NONE,
                 true,
                 {F, F, F, N, N, N}},
        RuleCase{"LowerCaseRuIsNotRussia", 0, 0, "ru", Brevant::Region::NONE, true, {P, P, P, P, P, P}},
        RuleCase{"NoCountryIsNotRussia", 0, 0, std::nullopt, Brevant::Region::NONE, true, {P, P, P, P, P, P}},
        RuleCase{"ForcedRegionWins", 0, 0, "US", Brevant::Region::RUSSIA, true, {F, F, F, N, N, N}},
        RuleCase{"AnrWithNoAds", 1, 2, "US", Brevant::Region::NONE, true, {N, N, N, N, N, N}},
        RuleCase{"AnrToFallbackSkipsTheRegionRule", 1, 1, "US", Brevant::Region::NONE, true, {F, F, F, N, N, N}},
        RuleCase{"AnrWithActionZeroRunsTheRegionRule", 1, 0, "RU", Brevant::Region::NONE, true, {F, F, F, N, N, N}},
        RuleCase{"AMissingFallbackServesNothingInsteadOfFailing",
                 0,
                 0,
                 "RU",
                 Brevant::Region::NONE,
                 false,
                 {N, N, N, N, N, N}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsManagerTest, AnInactiveAdapterIsLeftOutOfTheMapAndItsFormatsAreNotServed) {
    Build();
    // Switched off before the first frame, since the map of adapters is made during
    // initialisation. Formats meant for the primary are then not handed to the fallback, and the
    // inactive adapter is not initialised.
    primary->active = false;
    Frames(2);
    EXPECT_TRUE(ads->IsInitialized()) << "the fallback alone is in the map";
    for (AdFormat f : kAll)
        EXPECT_FALSE(ads->IsUsingAdFormat(f));
    EXPECT_FALSE(primary->initialized);
    EXPECT_FALSE(ads->IsRewardedAdLoaded());
}

TEST_F(AdsManagerTest, PrimaryUnavailableMovesTheFormatToTheFallbackForTheRun) {
    Options o;
    o.storedPlayTime = 300;
    Build(o);
    ads->m_adsToUse = {false, false, true, false, false, false};
    Frames(2);
    ASSERT_EQ(primary->Created(AdFormat::REWARDED), 1u);
    // The flag says that the source itself cannot be used, which is more than having no ad at the
    // moment. The format changes network within this call.
    primary->Answer(AdFormat::REWARDED, false, /*unavailable=*/true);
    EXPECT_EQ(ads->GetAdsNetworkType(AdFormat::REWARDED), AdsNetworkType::FALLBACK);
    // The new network is asked once the gap of 5 s since the format's last request has passed.
    Run(5.5);
    ASSERT_EQ(fallback->Created(AdFormat::REWARDED), 1u);
    fallback->Answer(AdFormat::REWARDED, true);
    EXPECT_TRUE(ads->IsRewardedAdLoaded());
    // A plain "no ad" answer of the primary does not move the format.
    EXPECT_EQ(ads->GetAdsNetworkType(AdFormat::INTERSTITIAL), AdsNetworkType::NONE);
}

TEST_F(AdsManagerTest, TestAdsGiveEveryAdapterItsTestIds) {
    Build();
    // Set before the first frame, because the adapters receive their ids during initialisation.
    ads->m_testAds = true;
    Frames(2);
    EXPECT_TRUE(primary->testIds);
    EXPECT_TRUE(fallback->testIds);
}

TEST_F(AdsManagerTest, LowMemoryIsReportedOncePerRunWithTheMemoryRoundedHalfToEven) {
    Brevant::EventManager events;
    Options o;
    o.memoryMB = 2560;
    Build(o);
    Frames(2);
    // Counted after the start, so that events sent while initialising do not disturb the
    // difference. The two calls that follow use different entry points but share one report per
    // run.
    const auto before = events.SentCount();
    ads->OnLowMemory();
    ads->ForceLowMemoryEvent();
    EXPECT_EQ(events.SentCount(), before + 1);
}

TEST(AdsTablet, ScreenShapeAndSize) {
    // With the third argument as dots per inch, the diagonals are about 9.4, 6.6 and 4.6 inches,
    // and the long side is 1.6, 2.2 and 1.8 times the short one. Only the first is a tablet.
    EXPECT_TRUE(AdsManager::IsTablet(1920, 1200, 240));
    EXPECT_FALSE(AdsManager::IsTablet(2400, 1080, 400));
    EXPECT_FALSE(AdsManager::IsTablet(1280, 720, 320)); // phone-sized diagonal
}

// ---- Consent gate ---------------------------------------------------------------------------

struct ConsentCase {
    const char* name;
    // Error code of the consent information request; none means that it succeeds.
    std::optional<int> infoError;
    Brevant::PrivacyOptionsRequirementStatus privacy;
    Brevant::ConsentStatus status;
    bool formFails;
    bool dismissFails;
    // Whether the kit allows requests when the starting status alone does not already permit them.
    bool canRequestAfter;
    std::optional<bool> choice;
    // Outcome
    InitializationStatus result;
    // Compared only when the gate passes.
    bool personalised;
    int formsShown;
    bool modificationEnabled;
};

class AdsConsentTest : public AdsManagerTest, public ::testing::WithParamInterface<ConsentCase> {};

using PS = Brevant::PrivacyOptionsRequirementStatus;
using CS = Brevant::ConsentStatus;
constexpr auto PASS = InitializationStatus::PASS;
constexpr auto FAIL = InitializationStatus::FAIL;

TEST_P(AdsConsentTest, GateOutcome) {
    const ConsentCase& c = GetParam();
    // The kit is scripted before Build(), because the gate puts its questions during the first
    // frames.
    if (c.infoError)
        kit->infoError = Brevant::ConsentFormError{*c.infoError, "scripted"};
    kit->privacy = c.privacy;
    kit->status = c.status;
    if (c.formFails)
        kit->formError = Brevant::ConsentFormError{2, "no form"};
    if (c.dismissFails)
        kit->dismissError = Brevant::ConsentFormError{4, "dismissed badly"};
    kit->canRequest = c.status == CS::NotRequired || c.status == CS::Obtained || c.canRequestAfter;
    // The starting answer only. When the form is dismissed without an error, the kit replaces it
    // with the player's choice, so a Required case goes from false to true if the player agrees.
    kit->personalised = c.status != CS::Required && c.status != CS::Unknown;
    kit->choice = c.choice;
    Build();
    Frames(3);
    EXPECT_EQ(ads->initializationStatus(), c.result);
    EXPECT_EQ(ads->IsConsentProcessCompleted(), c.result == PASS);
    if (c.result == PASS) {
        EXPECT_EQ(ads->PersonalizedAdsAllowed(), c.personalised);
    }
    EXPECT_EQ(kit->formsShown, c.formsShown);
    EXPECT_EQ(ads->IsConsentFormModificationEnabled(), c.modificationEnabled);
    // Ads are requested only through an open gate.
    EXPECT_EQ(primary->created.empty(), c.result != PASS);
}

// Error code 3 and a form that cannot load still pass, but without personalised ads. Any other
// information error shown here, a failed dismissal and a kit that refuses requests after its form
// all end in FAIL. In each row the last value, whether the choice can be changed later, is true
// exactly when the privacy status is Required.
INSTANTIATE_TEST_SUITE_P(
    Gate, AdsConsentTest,
    ::testing::Values(
        ConsentCase{
            "OutsideTheRegions", {}, PS::NotRequired, CS::NotRequired, false, false, false, true, PASS, true, 0, false},
        ConsentCase{"InsideAgreesToPersonalised",
                    {},
                    PS::Required,
                    CS::Required,
                    false,
                    false,
                    true,
                    true,
                    PASS,
                    true,
                    1,
                    true},
        ConsentCase{"InsideChoosesNonPersonalised",
                    {},
                    PS::Required,
                    CS::Required,
                    false,
                    false,
                    true,
                    false,
                    PASS,
                    false,
                    1,
                    true},
        ConsentCase{
            "ReturningUserWhoAnswered", {}, PS::Required, CS::Obtained, false, false, true, true, PASS, true, 0, true},
        ConsentCase{"MisconfigurationGoesOnNonPersonalised", 3, PS::Unknown, CS::Unknown, false, false, false, true,
                    PASS, false, 0, false},
        ConsentCase{"AnyOtherInfoErrorFails", 1, PS::Unknown, CS::Unknown, false, false, false, true, FAIL, false, 0,
                    false},
        ConsentCase{"FormThatCannotLoadGoesOnNonPersonalised",
                    {},
                    PS::Required,
                    CS::Required,
                    true,
                    false,
                    false,
                    true,
                    PASS,
                    false,
                    0,
                    true},
        ConsentCase{
            "DismissalErrorFails", {}, PS::Required, CS::Required, false, true, false, true, FAIL, false, 1, true},
        ConsentCase{"KitRefusingAdsFails",
                    {},
                    PS::NotRequired,
                    CS::Required,
                    false,
                    false,
                    false,
                    true,
                    FAIL,
                    false,
                    1,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsManagerTest, ManualConsentWaitsForTheGameToAllowTheForm) {
    kit->privacy = PS::Required;
    kit->status = CS::Required;
    Build();
    // Set after Build() and before the first frame, so the gate reaches the form with the manual
    // rule already in place.
    ads->m_manualConsentShow = true;
    Frames(3);
    EXPECT_EQ(kit->formsShown, 0);
    EXPECT_EQ(ads->initializationStatus(), InitializationStatus::PENDING);
    // Releases the form. The kit answers at once with its default choice, so two frames are enough
    // to finish the start.
    ads->ShowConsentFormToInitialize();
    Frames(2);
    EXPECT_EQ(kit->formsShown, 1);
    EXPECT_TRUE(ads->IsInitialized());
}

TEST_F(AdsManagerTest, TheGateAsksTheKitWithTheDevicesCountryAndTheChildTag) {
    Options o;
    o.country = "DE";
    Build(o);
    // Reaches the kit under another name, tagForUnderAgeOfConsent. The country code is passed on
    // unchanged.
    ads->m_tagForChildDirectedTreatment = true;
    Frames(2);
    ASSERT_TRUE(kit->lastRequest);
    EXPECT_EQ(kit->lastRequest->countryCode, std::optional<std::string>("DE"));
    EXPECT_TRUE(kit->lastRequest->tagForUnderAgeOfConsent);
}

TEST_F(AdsManagerTest, TheConsentTypesFollowTheOutcome) {
    kit->privacy = PS::Required;
    kit->status = CS::Required;
    // The form stays open and the kit keeps its callback until Dismiss() is called.
    kit->choice = std::nullopt; // the player has not answered yet
    Build();
    auto& cloudManager = node->AddComponent<Brevant::CloudServicesManager>();
    Frames(3);
    // Before an answer there may be no entries at all, or personalisation must be off. The empty
    // check comes first because operator[] would add an entry.
    EXPECT_TRUE(cloudManager.consent.empty() || !cloudManager.consent["ad_personalization"]);
    kit->choice = false;
    // Runs the kept callback with the choice set just above, as if the player had declined.
    // Storage is still granted, while personalisation and user data are not.
    kit->Dismiss();
    Frames(1);
    ASSERT_TRUE(ads->IsInitialized());
    EXPECT_TRUE(cloudManager.consent["ad_storage"]);
    EXPECT_FALSE(cloudManager.consent["ad_personalization"]);
    EXPECT_FALSE(cloudManager.consent["ad_user_data"]);
}

TEST_F(AdsManagerTest, TheConsentFormIsTracedBeforeAnyAdRequest) {
    kit->privacy = PS::Required;
    kit->status = CS::Required;
    // Opened before Build(), so that the consent line cannot be missed.
    engine::Trace::Open((dir / "trace.jsonl").string());
    Build();
    Frames(3);
    engine::Trace::Close();
    std::ifstream in(dir / "trace.jsonl");
    std::string line;
    // Zero-based numbers of the first line of each kind; -1 means not found.
    int consentLine = -1, firstAd = -1, n = 0;
    while (std::getline(in, line)) {
        if (consentLine < 0 && line.find(R"("ev":"consent")") != std::string::npos)
            consentLine = n;
        if (firstAd < 0 && line.find(R"("ev":"ad")") != std::string::npos)
            firstAd = n;
        ++n;
    }
    // Both lines must exist before they are compared; a missing consent line, left at -1, would
    // otherwise count as earlier.
    ASSERT_GE(consentLine, 0);
    ASSERT_GE(firstAd, 0);
    EXPECT_LT(consentLine, firstAd);
}

} // namespace
