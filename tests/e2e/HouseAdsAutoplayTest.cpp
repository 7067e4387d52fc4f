// Whole games against a loopback bingo-cloud serving the sample house ads: autoplay watching the
// full-screen ads to the end is paid the results' rewarded doubling once; skipping them is paid
// nothing. One run paces the game at ten game seconds a real second with ads from the start; the
// other is a new player's three games on the unpaced headless clock, which must reach the ads
// after the ad-free start and get its answers in time (the clock runs at real time while an
// answer is awaited).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Q(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class HouseAdsAutoplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(HOUSE_AD_PICTURES) / "banner_0.png"))
            GTEST_SKIP() << "sample creatives not built (target bingo_assets)";
        std::random_device rd;
        dir = fs::temp_directory_path() / ("bingo_house_ads_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir / "cloud");
        // The server on a port of its own choosing, in the background; its pid kept to stop it.
        const std::string start = Q(CLOUD_BINARY) + " --listen 127.0.0.1:0 --data-dir " + Q((dir / "cloud").string()) +
                                  " >" + Q((dir / "cloud.out").string()) + " 2>" + Q((dir / "cloud.err").string()) +
                                  " & echo $! >" + Q((dir / "cloud.pid").string());
        ASSERT_EQ(std::system(start.c_str()), 0);
        pid = std::stoi(Read(dir / "cloud.pid"));
        const std::string mark = "listening on 127.0.0.1:";
        for (int i = 0; i < 500 && port.empty(); ++i) {
            const std::string out = Read(dir / "cloud.out");
            if (const auto at = out.find(mark); at != std::string::npos && out.find('\n', at) != std::string::npos)
                port = out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
            else
                std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(port.empty()) << Read(dir / "cloud.err");
        const std::string seed = Q(SEED_SCRIPT) + " --data-dir " + Q((dir / "cloud").string()) + " --bin " +
                                 Q(CLOUD_BINARY) + " --pictures " + Q(HOUSE_AD_PICTURES) + " >" +
                                 Q((dir / "seed.out").string()) + " 2>&1";
        ASSERT_EQ(std::system(seed.c_str()), 0) << Read(dir / "seed.out");
    }
    void TearDown() override {
        if (pid > 0)
            kill(pid, SIGTERM);
        std::this_thread::sleep_for(100ms);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /// One game from the menu with `--ads mode`, paced, ads from the start; the trace's lines.
    std::vector<nlohmann::json> Play(const std::string& mode) {
        return Run(mode, "--games 1 --speed 10 --clock-rate 10 --ads-from-start --ads " + mode);
    }

    /// A run from the menu in a fresh data folder named `name` with `args`; the trace's lines.
    std::vector<nlohmann::json> Run(const std::string& name, const std::string& args) {
        const fs::path data = dir / name;
        fs::create_directories(data);
        const fs::path trace = dir / (name + ".jsonl");
        const std::string cmd =
            "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 150 " +
            Q(BINGO_BINARY) + " --headless --cloud ws://127.0.0.1:" + port + " --data-dir " + Q(data.string()) +
            " --autoplay --from-menu " + args + " --trace " + Q(trace.string()) + " >" +
            Q((dir / (name + ".log")).string()) + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << Read(dir / (name + ".log"));
        std::vector<nlohmann::json> lines;
        std::istringstream in(Read(trace));
        for (std::string line; std::getline(in, line);)
            if (auto j = nlohmann::json::parse(line, nullptr, false); !j.is_discarded())
                lines.push_back(j);
        return lines;
    }

    static std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines, const std::string& ev) {
        std::vector<nlohmann::json> out;
        for (const auto& j : lines)
            if (j.value("ev", "") == ev)
                out.push_back(j);
        return out;
    }
    static int AdEvents(const std::vector<nlohmann::json>& lines, const std::string& format, const std::string& event) {
        int n = 0;
        for (const auto& j : Events(lines, "ad"))
            n += j.value("format", "") == format && j.value("event", "") == event ? 1 : 0;
        return n;
    }

    fs::path dir;
    int pid = -1;
    std::string port;
};

TEST_F(HouseAdsAutoplay, WatchingPaysTheRewardedDoublingOnceAndSkippingPaysNothing) {
    const auto watch = Play("watch");
    ASSERT_EQ(Events(watch, "autoplay_end").size(), 1u);
    EXPECT_EQ(Events(watch, "autoplay_end")[0]["reason"], "games played");
    EXPECT_EQ(AdEvents(watch, "rewarded", "shown"), 1);
    EXPECT_EQ(AdEvents(watch, "rewarded", "rewarded"), 1);
    const auto doubled = Events(watch, "claim_double");
    ASSERT_EQ(doubled.size(), 1u);
    // The wallet grows by the doubled cards right after the reward.
    const auto wallet = Events(watch, "wallet");
    ASSERT_GE(wallet.size(), 2u);
    EXPECT_EQ(wallet.back()["cards"].get<int>() - wallet[wallet.size() - 2]["cards"].get<int>(),
              doubled[0]["cards"].get<int>());
    EXPECT_GE(AdEvents(watch, "banner", "shown"), 1) << "the table's banner";

    const auto skip = Play("skip");
    ASSERT_EQ(Events(skip, "autoplay_end").size(), 1u);
    EXPECT_EQ(AdEvents(skip, "rewarded", "shown"), 1);
    EXPECT_EQ(AdEvents(skip, "rewarded", "closed"), 1);
    EXPECT_EQ(AdEvents(skip, "rewarded", "rewarded"), 0);
    EXPECT_TRUE(Events(skip, "claim_double").empty());
    bool skipped = false;
    for (const auto& j : Events(skip, "autoplay_ad"))
        skipped |= j.value("format", "") == "rewarded" && j.value("action", "") == "skip" && !j.value("rewarded", true);
    EXPECT_TRUE(skipped);
}

/// The index of each line of `lines` whose "ev" is `ev`.
std::vector<size_t> Where(const std::vector<nlohmann::json>& lines, const std::string& ev) {
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].value("ev", "") == ev)
            at.push_back(i);
    return at;
}

bool IsAd(const nlohmann::json& j, const std::string& format, const std::string& event) {
    return j.value("ev", "") == "ad" && j.value("format", "") == format && j.value("event", "") == event;
}

TEST_F(HouseAdsAutoplay, ANewPlayersThreeUnpacedGamesSeeEveryAdTheGamesOffer) {
    const auto watch = Run("new-watch", "--games 3 --seed 7 --ads watch");
    ASSERT_EQ(Events(watch, "autoplay_end").size(), 1u);
    EXPECT_EQ(Events(watch, "autoplay_end")[0]["reason"], "games played");
    // The ad-free start: no interstitial or banner before 100 s of play.
    for (const auto& j : watch) {
        if (IsAd(j, "interstitial", "requested") || IsAd(j, "banner", "requested")) {
            EXPECT_GE(j["t"].get<double>(), 100.0) << j.dump();
        }
    }
    // Each game ends with an interstitial after its last prize, before the results.
    const auto ends = Where(watch, "game_end");
    ASSERT_EQ(ends.size(), 3u);
    size_t from = 0;
    for (size_t end : ends) {
        bool shown = false;
        for (size_t i = from; i < end; ++i)
            shown |= IsAd(watch[i], "interstitial", "shown");
        EXPECT_TRUE(shown) << "no interstitial in the game ending at t=" << watch[end]["t"];
        from = end;
    }
    // Every results' doubling paid once, right after its reward, into the wallet (a game won
    // with no cards has nothing to double).
    EXPECT_GE(AdEvents(watch, "rewarded", "rewarded"), 1);
    for (size_t i = 0; i < watch.size(); ++i) {
        if (watch[i].value("ev", "") != "claim_double")
            continue;
        // The last ad line before it is the reward (an analytics line may come between them).
        size_t ad = i;
        while (ad > 0 && watch[ad - 1].value("ev", "") != "ad")
            --ad;
        ASSERT_GT(ad, 0u);
        EXPECT_TRUE(IsAd(watch[ad - 1], "rewarded", "rewarded")) << watch[ad - 1].dump();
        int before = -1;
        for (size_t k = 0; k < i; ++k)
            if (watch[k].value("ev", "") == "wallet")
                before = watch[k]["cards"].get<int>();
        // The wallet's next line (an analytics line may come between them).
        size_t after = i + 1;
        while (after < watch.size() && watch[after].value("ev", "") != "wallet")
            ++after;
        ASSERT_LT(after, watch.size());
        EXPECT_EQ(watch[after]["cards"].get<int>() - before, watch[i]["cards"].get<int>());
    }
    EXPECT_EQ(Events(watch, "claim_double").size(), static_cast<size_t>(AdEvents(watch, "rewarded", "rewarded")));
    // The collapsible banner at the second game's table, then back to the normal one.
    int collapsible = 0;
    for (const auto& j : Events(watch, "ad_banner"))
        collapsible += j.value("collapsible", false) ? 1 : 0;
    EXPECT_GE(collapsible, 1);
    EXPECT_LT(collapsible, static_cast<int>(Events(watch, "ad_banner").size()));

    const auto skip = Run("new-skip", "--games 3 --seed 7 --ads skip");
    ASSERT_EQ(Events(skip, "autoplay_end").size(), 1u);
    EXPECT_GE(AdEvents(skip, "rewarded", "shown"), 1);
    EXPECT_EQ(AdEvents(skip, "rewarded", "closed"), AdEvents(skip, "rewarded", "shown"));
    EXPECT_EQ(AdEvents(skip, "rewarded", "rewarded"), 0);
    EXPECT_TRUE(Events(skip, "claim_double").empty());

    // In a consent region the form is answered before any ad is asked for.
    const auto de = Run("new-de", "--games 1 --seed 7 --ads watch --country DE");
    const auto consent = Where(de, "consent");
    const auto ads = Where(de, "ad");
    ASSERT_FALSE(ads.empty());
    bool formFirst = false;
    for (size_t i : consent)
        formFirst |= de[i].value("status", "") == "FormShown" && i < ads.front();
    EXPECT_TRUE(formFirst);
    EXPECT_EQ(AdEvents(de, "rewarded", "rewarded"), 1);
}

} // namespace
