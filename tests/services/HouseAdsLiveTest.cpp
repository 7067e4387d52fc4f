// The ad manager with its house-ad adapters against real bingo-cloud servers on loopback
// ports: a rewarded ad loads and pays through a presenter that runs its countdown, a dead
// primary leaves the fallback serving, and with no server at all nothing is offered or hangs.
#include "services/AdsFakes.h"

#include "cloud/client/LiveServer.h"
#include "cloud/server/HouseAdStore.h"
#include "cloud/server/ServerOptions.h"
#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "services/NetworkManager.h"
#include "services/ads/AdsNetworkAdapters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace adstest;
namespace fs = std::filesystem;

// Opened as binary so that the image bytes come through unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A bingo-cloud holding one rewarded creative under the game's rewarded unit.
class AdServer {
public:
    explicit AdServer(fs::path dir) : m_dir(std::move(dir)), m_server(m_dir) {
        m_server.Start();
        cloud::ServerOptions options;
        options.dataDir = m_dir;
        // The ad goes straight into the store under the server's own data directory, so no upload
        // call is needed before the game can fetch it.
        auto store = cloud::OpenHouseAdStore(cloud::ResolveDbUrl(options));
        EXPECT_TRUE(store.Ok()) << store.Err().message;
        // ASSERT macros cannot be used in a constructor, so a failed open is reported by the
        // EXPECT above and left by a plain return.
        if (!store.Ok())
            return;
        cloud::NewHouseAd ad;
        ad.record.format = "rewarded";
        // Must equal the unit id the adapters ask for, or the server has nothing to serve them.
        ad.record.unit = "house-rewarded";
        // Milliseconds here, seconds on the client: the test below expects 5.0.
        ad.record.durationMs = 5000;
        ad.record.reward = 4;
        ad.record.valueMicros = 20000;
        ad.frames = {ReadFile(fs::path(BINGO_HOUSE_ADS_DIR) / "rewarded.png")};
        auto id = (*store)->Add(std::move(ad), 1);
        EXPECT_TRUE(id.Ok()) << id.Err().message;
    }
    std::string Url() const { return m_server.Url(); }
    void Stop() { m_server.Stop(); }

private:
    // Declared before m_server because members are built in this order and m_server is constructed
    // from m_dir.
    fs::path m_dir;
    cloud::test::LiveServer m_server;
};

class HouseAdsLiveTest : public ::testing::Test {
protected:
    HouseAdsLiveTest() {
        dir = fs::temp_directory_path() / ("houseads-live-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run are removed first.
        fs::remove_all(dir);
        fs::create_directories(dir / "game");
        engine::SetDataDir(dir / "game");
        engine::PlayerPrefs::ResetShared();
        Brevant::AdPresenter::Set(&presenter);
    }
    ~HouseAdsLiveTest() override {
        Brevant::AdPresenter::Set(nullptr);
        // The servers are locals of the test bodies, so they are already gone when the engine is
        // torn down here.
        clock.reset();
        eng.reset();
        engine::PlayerPrefs::ResetShared();
        engine::SetDataDir({});
        fs::remove_all(dir);
    }

    /// An address where nothing listens any more.
    std::string DeadUrl() {
        // A real server is started just to obtain a port and then stopped, so a request to the
        // address meets a closed port.
        cloud::test::LiveServer gone(dir / "gone");
        gone.Start();
        const std::string url = gone.Url();
        gone.Stop();
        return url;
    }

    void StartGame(const std::string& primaryUrl, const std::string& fallbackUrl) {
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng, 0.05);
        engine::Node& node = eng->Scenes().ActiveScene().Root().AddChild("Ads");
        node.AddComponent<Brevant::NetworkManager>().reachabilitySource = [] {
            return Brevant::NetworkReachability::ReachableViaLocalAreaNetwork;
        };
        ads = &node.AddComponent<Brevant::AdsManager>();
        ads->m_adsToUse.fill(true);
        ads->m_detectANR = false;
        ads->remoteConfigReady = [] { return true; };
        ads->remoteConfig = [](const std::string&) { return cloud::RemoteValue{}; };
        ads->countryCode = [] { return std::optional<std::string>("US"); };
        // The addresses are set before the first frame is stepped, so the adapters have them when
        // they start.
        node.AddComponent<Brevant::PrimaryAdsNetwork>().m_serverUrl = primaryUrl;
        node.AddComponent<Brevant::FallbackAdsNetwork>().m_serverUrl = fallbackUrl;
    }

    /// Steps frames (with a little real time for the servers) until `done` or `seconds` of game clock.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        // With 0.05 s frames, 20 s of game clock is 400 frames, and the 2 ms pauses make that at
        // least 0.8 s of real time.
        const int frames = static_cast<int>(seconds / clock->Dt());
        for (int i = 0; i < frames; ++i) {
            clock->Step(1);
            if (done())
                return true;
            // The servers answer in real time while the game clock jumps ahead. Without the pause
            // the frames could run out before a reply arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    fs::path dir;
    FakePresenter presenter;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    Brevant::AdsManager* ads = nullptr;
};

TEST_F(HouseAdsLiveTest, ARewardedAdLoadsAndPaysOnceWatchedToTheEnd) {
    AdServer server(dir / "primary");
    StartGame(server.Url(), DeadUrl());
    ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedAdLoaded(); }, 20));
    EXPECT_EQ(ads->GetAdsNetworkType(AdFormat::REWARDED), AdsNetworkType::PRIMARY);
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    ASSERT_EQ(presenter.fullScreen.size(), 1u);
    // A reference into the presenter's list, so its fields are checked before the view is closed.
    const cloud::HouseAd& shown = presenter.fullScreen[0].ad;
    EXPECT_EQ(shown.unitId, "house-rewarded");
    EXPECT_DOUBLE_EQ(shown.durationSeconds, 5.0);
    ASSERT_FALSE(shown.frames.empty());
    presenter.WatchToTheEnd();
    EXPECT_EQ(paid, 1);
    // The next one is fetched after the close.
    EXPECT_TRUE(RunUntil([&] { return ads->IsRewardedAdLoaded(); }, 20));
}

TEST_F(HouseAdsLiveTest, WithThePrimaryDownTheFallbackServes) {
    AdServer fallback(dir / "fallback");
    StartGame(DeadUrl(), fallback.Url());
    // Allows more time than the test above, because the primary has to fail before the request
    // moves to the fallback.
    ASSERT_TRUE(RunUntil([&] { return ads->IsRewardedAdLoaded(); }, 30));
    EXPECT_EQ(ads->GetAdsNetworkType(AdFormat::REWARDED), AdsNetworkType::FALLBACK);
    int paid = 0;
    ads->ShowRewarded([&] { ++paid; });
    ASSERT_EQ(presenter.fullScreen.size(), 1u);
    // The view did open, but closing it before the end must not run the reward callback.
    presenter.CloseEarly();
    EXPECT_EQ(paid, 0);
}

TEST_F(HouseAdsLiveTest, WithNoServerAtAllNothingIsOfferedAndNothingHangs) {
    StartGame(DeadUrl(), DeadUrl());
    ASSERT_TRUE(RunUntil([&] { return ads->IsInitialized(); }, 5)) << "a dead source must not hold the start";
    // The expected result is false, so this runs the whole 40 s of game clock and gives the
    // retries time to go round.
    EXPECT_FALSE(RunUntil([&] { return ads->IsRewardedAdLoaded() || ads->IsRewardedInterstitialAdLoaded(); }, 40));
    int paid = 0;
    // Showing with nothing loaded neither calls the reward callback nor opens a view.
    ads->ShowRewarded([&] { ++paid; });
    ads->ShowRewardedInterstitial([&] { ++paid; });
    EXPECT_EQ(paid, 0);
    EXPECT_TRUE(presenter.fullScreen.empty());
    // The requests keep cycling: at most one in flight, none piling up.
    EXPECT_LE(ads->QueuedRequests(), 1u);
}

} // namespace
