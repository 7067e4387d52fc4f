// The table's collapsible banner rules over a recording ad manager, with a driven clock.
#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "services/ads/AdsManager.h"
#include "services/ads/CollapsibleBannerManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Brevant::CollapsibleBannerManager;

/// Records the banner requests instead of serving them.
class RecordingAds : public Brevant::AdsManager {
public:
    std::vector<std::string> calls; // "normal", "collapsible", "hide", "destroy"
    void ShowBanner(bool collapsible) override { calls.push_back(collapsible ? "collapsible" : "normal"); }
    void HideBanner() override { calls.push_back("hide"); }
    void DestroyBanner() override { calls.push_back("destroy"); }
};

// Gives each test its own stored prefs. Calling Launch again rebuilds the engine and manager over
// the same data, which is how a test plays a restart.
class CollapsibleBannerTest : public ::testing::Test {
protected:
    CollapsibleBannerTest() {
        dir = fs::temp_directory_path() / ("collapsible-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        engine::SetDataDir(dir);
        engine::PlayerPrefs::ResetShared();
        Brevant::AdsManager::SetInstance(&ads);
        Launch();
    }
    ~CollapsibleBannerTest() override {
        // The clock was built on *eng, so it has to go before the engine.
        clock.reset();
        eng.reset();
        // ads is a member and dies after this body, so the global pointer to it is cleared first.
        Brevant::AdsManager::SetInstance(nullptr);
        engine::PlayerPrefs::ResetShared();
        engine::SetDataDir({});
        fs::remove_all(dir);
    }

    /// A new run of the game (what was stored survives).
    void Launch(bool configReady = true) {
        clock.reset();
        eng.reset();
        engine::PlayerPrefs::ResetShared();
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng, 0.1);
        manager = &eng->Scenes().ActiveScene().Root().AddComponent<CollapsibleBannerManager>();
        manager->remoteConfigReady = [configReady] { return configReady; };
        // Reads settings when the manager asks, not when Launch is called, so a test must fill
        // settings before the Launch that should see it.
        manager->remoteConfig = [this](const std::string&) { return cloud::RemoteValue{!settings.empty(), settings}; };
        manager->OnCollapsibleBannerChangedVisibility.Connect([this](bool v) { visibility.push_back(v); }).Detach();
        clock->Step(1);
    }
    /// One game at the table: the banner the table asks for when it starts.
    std::string Game() {
        ads.calls.clear();
        manager->ShowBanner(true, true);
        // Taken before DestroyBanner, which may record a call of its own.
        const std::string got = ads.calls.empty() ? "" : ads.calls.back();
        manager->DestroyBanner(); // the player leaves the table
        return got;
    }
    std::vector<std::string> Games(int n) {
        std::vector<std::string> r;
        for (int i = 0; i < n; ++i)
            r.push_back(Game());
        return r;
    }

    fs::path dir;
    std::string settings;
    RecordingAds ads;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    // Owned by the scene; each Launch destroys the old one and stores a new pointer here.
    CollapsibleBannerManager* manager = nullptr;
    std::vector<bool> visibility;
};

using V = std::vector<std::string>;

TEST_F(CollapsibleBannerTest, DefaultsFromTheSecondGameEveryOtherGame) {
    EXPECT_EQ(Games(5), (V{"normal", "collapsible", "normal", "collapsible", "normal"}));
    // Dropping the shared prefs first makes the read below prove that the counter was stored, not
    // just held in memory.
    engine::PlayerPrefs::ResetShared();
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt(CollapsibleBannerManager::CURRENT_GAME, 0), 2);
}

// Had the first game's count survived the restart, the next game would be the second and so
// collapsible.
TEST_F(CollapsibleBannerTest, ARestartBeforeTheSecondGameCountsAgainFromZero) {
    EXPECT_EQ(Games(1), (V{"normal"}));
    Launch();
    EXPECT_EQ(Games(2), (V{"normal", "collapsible"}));
}

// The three games after the restart match games 3 to 5 of an unbroken run, so the restart does not
// disturb the alternation.
TEST_F(CollapsibleBannerTest, ARestartAfterTheSwitchCountsDownFromTheFrequency) {
    EXPECT_EQ(Games(2), (V{"normal", "collapsible"}));
    Launch();
    EXPECT_EQ(Games(3), (V{"normal", "collapsible", "normal"}));
}

TEST_F(CollapsibleBannerTest, BeforeTheSettingsAreReadTheBannerIsAsAsked) {
    Launch(/*configReady=*/false);
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_EQ(Game(), "collapsible");
    // The settings never become ready here, so the manager has to give up waiting and enable
    // itself with defaults. The game after that is normal, which shows that the one played before
    // was not counted as a first game.
    clock->RunFor(10.5);
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_EQ(Game(), "normal");
}

struct SettingsCase {
    const char* name;
    std::string json;
    V games;
};

class CollapsibleSettingsTest : public CollapsibleBannerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(CollapsibleSettingsTest, Sequence) {
    // The fixture's constructor has already launched with no settings, so a second Launch is
    // needed for this JSON to be read.
    settings = GetParam().json;
    Launch();
    EXPECT_EQ(Games(static_cast<int>(GetParam().games.size())), GetParam().games);
}

// A key left out keeps its default: with only Frequency 0 the first game stays normal, then the
// collapsible comes every time. A StartingGame of -4 acts as 1, so game 1 is collapsible and the
// default alternation follows. Starting at 1 with Frequency 3 gives games 1 and 4.
INSTANTIATE_TEST_SUITE_P(
    Settings, CollapsibleSettingsTest,
    ::testing::Values(
        SettingsCase{"FrequencyZeroEveryGame", R"({"Frequency":0})", {"normal", "collapsible", "collapsible"}},
        SettingsCase{"NegativeStartingGameIsOne", R"({"StartingGame":-4})", {"collapsible", "normal", "collapsible"}},
        SettingsCase{"DisabledAsAsked", R"({"Enabled":0})", {"collapsible", "collapsible"}},
        SettingsCase{"EveryThirdGame",
                     R"({"StartingGame":1,"Frequency":3})",
                     {"collapsible", "normal", "normal", "collapsible"}},
        SettingsCase{"InvalidKeepsTheDefaults", R"({"Frequency":"often"})", {"normal", "collapsible", "normal"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollapsibleBannerTest, AfterThirtySecondsOfRealTimeTheCollapsibleTurnsNormal) {
    // Uses up the normal first game, so that the next request is a collapsible one.
    Games(1);
    ads.calls.clear();
    manager->ShowBanner(true, true);
    ASSERT_EQ(ads.calls, (V{"collapsible"}));
    EXPECT_TRUE(manager->isCollapsibleBannerVisible());
    engine::Time::SetTimeScale(0.0f); // a paused table does not stop the limit
    // 29.5 s stays under the 30 s limit; the 1.0 s below brings it to 30.5 s and crosses it.
    clock->RunFor(29.5);
    EXPECT_EQ(ads.calls, (V{"collapsible"}));
    clock->RunFor(1.0);
    // The time scale is shared by the whole process, so it is put back before other tests run.
    engine::Time::SetTimeScale(1.0f);
    EXPECT_EQ(ads.calls, (V{"collapsible", "destroy", "normal"}));
    EXPECT_FALSE(manager->isCollapsibleBannerVisible());
    EXPECT_EQ(visibility.back(), false);
}

TEST_F(CollapsibleBannerTest, LeavingTheTableStopsTheTimerAtOnce) {
    Games(1);
    manager->ShowBanner(true, true);
    manager->DestroyBanner();
    ads.calls.clear();
    clock->RunFor(31);
    EXPECT_TRUE(ads.calls.empty());
}

TEST_F(CollapsibleBannerTest, AHiddenCollapsibleKeepsItsElapsedTimeWhenShownAgain) {
    Games(1);
    manager->ShowBanner(true, true);
    // About 20 s count before the hide and the 20 s hidden do not. The 9.5 s after the second show
    // reach about 29.5 s, still collapsible, and one more second passes 30. Had hidden time
    // counted, the limit would be over before the second show.
    clock->RunFor(20.05);
    manager->HideBanner();
    EXPECT_EQ(visibility.back(), false);
    clock->RunFor(20);
    ads.calls.clear();
    manager->ShowBanner(true, false);
    EXPECT_EQ(ads.calls, (V{"collapsible"}));
    EXPECT_EQ(visibility.back(), true);
    clock->RunFor(9.5);
    EXPECT_EQ(ads.calls, (V{"collapsible"}));
    clock->RunFor(1.0);
    EXPECT_EQ(ads.calls, (V{"collapsible", "destroy", "normal"}));
}

} // namespace
