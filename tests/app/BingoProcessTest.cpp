/*
 * Tests the built game from outside, as a separate process, judging it by its exit code, its
 * output and the files it writes. The fixture gives each test its own temporary folder, and Bingo
 * runs the program to its end and collects the result; RunningGame instead keeps one alive in the
 * background while a second launch is made. Most checks read the trace, which holds one JSON
 * object per line. The macros BINGO_EXE and BINGO_SOURCE_DIR must be defined by the build.
 */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProcessResult {
    // Stays -1 when the command did not end by a normal exit, so it cannot be mistaken for a real
    // exit code, which is 0 to 255.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that is missing or cannot be opened reads as an empty string, which lets WaitForText poll
// for a file the game has not created yet.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so that one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class BingoProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("bingo_app_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir / "data");
    }
    void TearDown() override {
        // With an error code remove_all reports failure without throwing, so leftovers cannot fail
        // a test that has passed.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /// Runs bingo with no display at all and a private data folder.
    ProcessResult Bingo(const std::vector<std::string>& args) {
        std::string cmd =
            "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + Quote(BINGO_EXE);
        for (const auto& a : args)
            cmd += " " + Quote(a);
        // Both files are overwritten by each call, so the output is read back before returning. A
        // test may therefore call Bingo several times and keep every result.
        cmd += " >" + Quote((dir / "out.txt").string()) + " 2>" + Quote((dir / "err.txt").string());
        ProcessResult r;
        int status = std::system(cmd.c_str());
        // The status from system is a packed wait status, not the exit code; it has to be
        // unpacked, and only a normal exit has a code to unpack.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(dir / "out.txt");
        r.err = ReadFile(dir / "err.txt");
        return r;
    }

    std::vector<std::string> DataDir() { return {"--data-dir", (dir / "data").string()}; }

    fs::path dir;
};

std::vector<nlohmann::json> TraceLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The false turns off exceptions: a line that is not JSON comes back as a discarded value
        // and is skipped. This matters when the trace shares standard output with ordinary
        // messages.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            lines.push_back(j);
    }
    return lines;
}

TEST_F(BingoProcessTest, HeadlessRunTracesTheFirstSceneAndTheMenu) {
    auto args = DataDir();
    // The dash sends the trace to standard output, which is why the lines are taken from r.out
    // below.
    args.insert(args.end(), {"--headless", "--frames", "600", "--trace", "-", "--seed", "7"});
    ProcessResult r = Bingo(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = TraceLines(r.out);
    std::vector<std::string> scenes;
    for (const auto& j : lines) {
        ASSERT_TRUE(j.contains("t") && j["t"].is_number()) << j.dump();
        ASSERT_TRUE(j.contains("ev") && j["ev"].is_string()) << j.dump();
        if (j["ev"] == "scene")
            scenes.push_back(j["name"]);
    }
    // Has to be an ASSERT, since the next lines index the first two scenes.
    ASSERT_GE(scenes.size(), 2u) << r.out;
    EXPECT_EQ(scenes[0], "Splash");
    EXPECT_EQ(scenes[1], "Menu");
    // 600 frames at 1/60 s of virtual time.
    ASSERT_FALSE(lines.empty());
    // The tolerance of 0.05 s is three frames, enough for the last event to fall slightly before
    // the end.
    EXPECT_NEAR(lines.back()["t"].get<double>(), 10.0, 0.05);
    EXPECT_NE(r.err.find("Application ending after 10.000 seconds"), std::string::npos) << r.err;
}

TEST_F(BingoProcessTest, TraceGoesToAFile) {
    auto args = DataDir();
    const std::string trace = (dir / "trace.jsonl").string();
    args.insert(args.end(), {"--headless", "--frames", "200", "--trace", trace});
    ProcessResult r = Bingo(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = TraceLines(ReadFile(trace));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["ev"], "scene");
    EXPECT_EQ(lines.front()["name"], "Splash");
}

// The headless command line as a user runs it (null renderer, null audio): a whole game with the
// same seed writes the same trace byte for byte, each run from a fresh data folder; another
// seed plays another game.
TEST_F(BingoProcessTest, SameSeedWritesTheSameTraceOfAWholeGame) {
    // Plays one game and returns its raw trace. The name keeps data folder and trace file apart,
    // so no run sees what an earlier one saved. EXPECT is used inside because ASSERT returns
    // without a value, which a lambda returning a string does not allow.
    auto run = [&](const std::string& name, const std::string& seed) {
        const fs::path data = dir / ("data_" + name);
        fs::create_directories(data);
        const std::string trace = (dir / (name + ".jsonl")).string();
        ProcessResult r = Bingo({"--headless", "--autoplay", "--mode", "solo", "--cards", "4", "--bots", "3", "--seed",
                                 seed, "--offline", "--data-dir", data.string(), "--trace", trace});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadFile(trace);
    };
    const std::string first = run("a", "7");
    const std::string second = run("b", "7");
    const std::string other = run("c", "8");
    auto lines = TraceLines(first);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines.back()["ev"], "quit");
    std::size_t balls = 0;
    // The comparison adds 1 for a ball event and 0 for any other.
    for (const auto& j : lines)
        balls += j["ev"] == "ball";
    EXPECT_GE(balls, 20u) << "a whole game was played";
    // The whole files are compared as text, so a single differing time stamp or a changed order of
    // events fails the test.
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

// The tutorial's coach marks are shown once per device: a second run on the same data folder
// shows none of the tips the first one showed (the autoplay marks and claims as a person would,
// which ends the first two tips; the tip on screen when it leaves counts as seen).
TEST_F(BingoProcessTest, CoachMarksOfTheTutorialDoNotComeBackAfterARestart) {
    // Unlike the runs of the same-seed test, both runs here use the one data folder, as that is
    // where the seen tips must survive. Only the trace file differs.
    auto run = [&](const std::string& name) {
        const std::string trace = (dir / (name + ".jsonl")).string();
        auto args = DataDir();
        args.insert(args.end(), {"--headless", "--autoplay", "--mode", "tutorial", "--cards", "1", "--seed", "7",
                                 "--offline", "--trace", trace});
        ProcessResult r = Bingo(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> steps;
        for (const auto& j : TraceLines(ReadFile(trace)))
            if (j["ev"] == "coach")
                steps.push_back(j["step"]);
        return steps;
    };
    const std::vector<std::string> first = run("first");
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "ball");
    EXPECT_EQ(first[1], "bingo");
    const std::vector<std::string> second = run("second");
    // The second run may show tips the first never reached; only a repeated one fails.
    for (const std::string& step : second)
        EXPECT_EQ(std::count(first.begin(), first.end(), step), 0) << step << " came back";
    // A set drops duplicates, so equal sizes mean that no tip came twice within the first run.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size()) << "a tip shown twice";
}

TEST_F(BingoProcessTest, ScreenshotWritesAPortraitPngThatIsNotBlank) {
    auto args = DataDir();
    const fs::path png = dir / "out.png";
    args.insert(args.end(), {"--screenshot", png.string(), "--at", "2"});
    ProcessResult r = Bingo(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int w = 0, h = 0, n = 0;
    // The 4 asks for four channels whatever the file holds, so each pixel is four bytes in the
    // arithmetic below; n receives the file's own channel count.
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr) << "not a readable PNG";
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1280);
    std::set<std::uint32_t> colours;
    // Looks at every 97th pixel, about 9500 of the 921600. As 97 does not divide the width of 720,
    // the samples drift across the columns instead of reading the same ones in each row.
    for (int i = 0; i < w * h; i += 97) {
        const unsigned char* p = px + static_cast<size_t>(i) * 4;
        // Packs the three colours into one number, so that (1, 2, 3) becomes 0x010203; alpha is
        // left out.
        colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
    }
    auto at = [&](int x, int y) {
        // Rows are stored one after another from the top: (5, 5) is pixel 5 * 720 + 5 = 3605, at
        // byte 14420.
        const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The corners are copied out before the pixels are freed, since the checks below still need
    // them.
    const auto top = at(5, 5), bottom = at(5, h - 6);
    stbi_image_free(px);
    EXPECT_GT(colours.size(), 20u);
    // Night blue at the top, purple at the bottom.
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(bottom[0], top[0]);
}

TEST_F(BingoProcessTest, HelpListsEveryOption) {
    ProcessResult r = Bingo({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* opt : {"--headless", "--frames", "--seed", "--data-dir", "--cloud", "--offline", "--lang",
                            "--screenshot", "--at", "--trace", "url"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

// A game left running in the background (headless, no frame limit), stopped when the test ends.
class RunningGame {
public:
    RunningGame(const fs::path& data, const fs::path& trace, const fs::path& log) {
        // The exec makes the shell turn into env, which in turn becomes the game, so the process
        // id from fork is the game's own. Without it the signal in the destructor could stop a
        // shell and leave the game running.
        const std::string cmd = "exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                                Quote(BINGO_EXE) + " --headless --offline --seed 3 --data-dir " + Quote(data.string()) +
                                " --trace " + Quote(trace.string()) + " 2>" + Quote(log.string());
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            // Reached only if the shell could not be started. _exit leaves the child at once,
            // without running the test program's exit handlers or flushing its copied output
            // buffers.
            _exit(127);
        }
    }
    ~RunningGame() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            // Waits until the game has really ended and clears its process entry. As a local of
            // the test, the object is destroyed before TearDown deletes the folder the game writes
            // to.
            waitpid(m_pid, &status, 0);
        }
    }
    // A copy would signal and wait for the same process a second time.
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

private:
    pid_t m_pid = -1;
};

// Waits (real time, at most `seconds`) until the file holds `text`.
bool WaitForText(const fs::path& file, const std::string& text, double seconds) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(BingoProcessTest, ALinkOpenedWhileAGameRunsGoesToThatGameAndTheLaunchExits) {
    const fs::path data = dir / "data";
    const fs::path trace = dir / "running.jsonl";
    RunningGame running(data, trace, dir / "running.err");
    // The link is sent only once the menu is up, because a game still on its first scene could not
    // open the panel yet.
    ASSERT_TRUE(WaitForText(trace, "\"name\":\"Menu\"", 60)) << ReadFile(dir / "running.err");

    // The same data folder as the running game is what makes this launch hand its link over.
    ProcessResult r = Bingo({"--data-dir", data.string(), "--headless", "--offline", "bingo://127.0.0.1?game=AB12CD"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("went to the game already running"), std::string::npos) << r.out;
    // The running game receives it as a deep link and, its menu being live, opens the panel.
    EXPECT_TRUE(WaitForText(trace, "\"ev\":\"link_handed_over\"", 20));
    EXPECT_TRUE(WaitForText(trace, "\"ev\":\"deeplink_join\"", 20)) << ReadFile(trace).substr(0, 4000);
    EXPECT_NE(ReadFile(trace).find("\"code\":\"AB12CD\""), std::string::npos);

    // Another data folder is another game: it runs on its own.
    ProcessResult other = Bingo({"--data-dir", (dir / "other").string(), "--headless", "--offline", "--frames", "5"});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out.find("already running"), std::string::npos);
}

TEST_F(BingoProcessTest, TheDesktopEntryRegistersTheBingoScheme) {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // HOME points into the test's folder and both XDG variables are emptied, so the script writes
    // there and not into the real user's settings.
    const std::string cmd = "HOME=" + Quote(home.string()) + " XDG_DATA_HOME= XDG_CONFIG_HOME= " +
                            Quote(std::string(BINGO_SOURCE_DIR) + "/scripts/install-desktop-entry") + " " +
                            Quote(BINGO_EXE) + " >" + Quote((dir / "out.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir / "out.txt");
    const std::string entry = ReadFile(home / ".local/share/applications/bingo75.desktop");
    // The expected path is resolved through canonical, so the entry must name the program by its
    // absolute path with links followed.
    EXPECT_NE(entry.find("Exec=" + fs::canonical(BINGO_EXE).string() + " %u"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/bingo;"), std::string::npos) << entry;
    EXPECT_NE(ReadFile(home / ".config/mimeapps.list").find("x-scheme-handler/bingo=bingo75.desktop"),
              std::string::npos);
}

// One refused command line: the name labels the case, and mentions is a piece of text the error
// output must contain.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
};

class BingoBadCommandLineTest : public BingoProcessTest, public ::testing::WithParamInterface<BadLine> {};

// Each case must end with exit code 2, which tells a refused command line from a crash, reported
// as -1 or another code.
TEST_P(BingoBadCommandLineTest, ExitsWithTwoAndSaysWhy) {
    ProcessResult r = Bingo(GetParam().args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters, digits or underscores. A new kind of refused command line needs only
// another BadLine here.
INSTANTIATE_TEST_SUITE_P(
    Lines, BingoBadCommandLineTest,
    ::testing::Values(
        BadLine{"UnknownFlag", {"--bogus"}, "--bogus"},
        BadLine{"FramesNotANumber", {"--headless", "--frames", "many"}, "--frames"},
        BadLine{"FramesZero", {"--headless", "--frames", "0"}, "--frames"},
        BadLine{"UnknownLanguage", {"--headless", "--lang", "XX"}, "--lang"},
        BadLine{"CloudAndOffline", {"--cloud", "ws://127.0.0.1:1", "--offline"}, "--offline"},
        BadLine{"ScreenshotWithoutTime", {"--screenshot", "x.png"}, "--at"},
        BadLine{"NegativeTime", {"--screenshot", "x.png", "--at", "-1"}, "--at"},
        BadLine{"NotABingoLink", {"--headless", "http://example.invalid/"}, "bingo://"},
        BadLine{"TraceFolderMissing", {"--headless", "--trace", "/nonexistent/dir/t.jsonl"}, "trace"},
        BadLine{"CountryNotTwoLetters", {"--headless", "--country", "DEU"}, "--country"},
        BadLine{"FallbackAdsNotAnAddress", {"--headless", "--fallback-ads-url", "ftp://x"}, "--fallback-ads-url"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
