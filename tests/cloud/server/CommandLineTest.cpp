// The bingo-cloud program as an operator meets it: where its data lives without --data-dir,
// operator commands against a database that is not there, and its log lines.

#include "ServerFixture.h"

#include "cloud/server/LogFormat.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 for a child that a signal ended, which no normal exit status can equal.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// A file that does not exist yet reads as empty text. RunCloud relies on this while it waits for a
// child that has not opened its output.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs bingo-cloud with `args` in folder `cwd` with exactly the environment `env`. A server run
// (no command) is stopped with SIGTERM once it has printed its listening line.
Outcome RunCloud(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
                 const fs::path& scratch) {
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    // Nothing of an earlier run may be mistaken for this one's output.
    fs::remove(out);
    fs::remove(err);
    // Text still buffered at the fork would be copied into the child and written a second time
    // when it reopens the streams.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so it does not run the test program's own exit handlers.
        // 126 marks a folder it could not enter, 127 a program it could not start.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(BINGO_CLOUD_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Only the given variables are passed on, so the HOME or XDG_DATA_HOME of whoever runs the
        // tests cannot decide where data goes.
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(BINGO_CLOUD_EXE, argv.data(), envp.data());
        _exit(127);
    }
    // The command word may follow options such as --data-dir, so every argument is looked at.
    // Without one of these words the run is taken for a server, which would not end by itself.
    bool serverCommand = true;
    for (const auto& a : args)
        if (a == "config" || a == "events" || a == "push")
            serverCommand = false;
    int status = 0;
    bool exited = false;
    if (serverCommand) {
        // Bounded wait for the listening line, then stop it as a service manager would.
        for (int i = 0; i < 1000 && !exited && ReadAll(out).find("listening on") == std::string::npos; ++i) {
            // Reaps a server that ended early, for instance because its storage was out of reach.
            // `exited` then keeps the code below from signalling or awaiting a pid that is gone. A
            // thousand turns of 10 ms limit the wait to roughly ten seconds.
            exited = waitpid(pid, &status, WNOHANG) == pid;
            usleep(10000);
        }
        if (!exited)
            kill(pid, SIGTERM);
    }
    if (!exited)
        waitpid(pid, &status, 0);
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { root = MakeTempDir(); }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Asking for the same name again gives the same folder, so "scratch" is shared by the runs of
    // one test.
    fs::path Dir(const std::string& name) {
        fs::create_directories(root / name);
        return root / name;
    }
    fs::path root;
};

} // namespace

TEST_F(CommandLineTest, TheDefaultDataFolderIsTheSameFromEveryWorkingFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        fs::path expected; // relative to root
    };
    // STATE_DIRECTORY wins over HOME, and XDG_DATA_HOME wins over the folder under HOME. HOME is
    // set in each case, so the first two show precedence and not mere presence.
    const std::vector<Case> cases = {
        {"a service", {"HOME=" + (root / "home").string(), "STATE_DIRECTORY=" + (root / "state").string()}, "state"},
        {"a user with XDG_DATA_HOME",
         {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "xdg").string()},
         "xdg/bingo-cloud"},
        {"a user without it", {"HOME=" + (root / "home").string()}, "home/.local/share/bingo-cloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Port 0 lets the system choose a free port, so repeated runs do not collide.
        auto server = RunCloud({"--listen", "127.0.0.1:0"}, Dir("start"), c.env, Dir("scratch"));
        ASSERT_EQ(server.exitCode, 0) << server.err;
        EXPECT_TRUE(fs::exists(root / c.expected / "bingo-cloud.db")) << server.err;
        EXPECT_FALSE(fs::exists(root / "start" / "bingo-cloud-data"));
        // Operator commands from other folders reach that database.
        auto set = RunCloud({"config", "set", "chat_multi", "1"}, Dir("elsewhere"), c.env, Dir("scratch"));
        ASSERT_EQ(set.exitCode, 0) << set.err;
        // The third run starts in yet another folder; reading back the value proves that set and
        // get reached one database.
        auto get = RunCloud({"config", "get", "chat_multi"}, root, c.env, Dir("scratch"));
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(get.out, "1\n");
    }
}

TEST_F(CommandLineTest, OperatorCommandsOnAMissingDatabaseSaySoAndMakeNothing) {
    const fs::path missing = root / "nothing-here";
    const std::vector<std::vector<std::string>> commands = {
        {"events"},
        {"config", "get"},
        {"config", "set", "k", "v"},
        {"config", "unset", "k"},
        {"push", "--token", "t", "--text", "hello"},
    };
    // The arguments are copied because the data folder is inserted in front. The trace takes
    // args[0] before that, so it shows the command.
    for (auto args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), {"--data-dir", missing.string()});
        auto r = RunCloud(args, root, {"HOME=" + root.string()}, Dir("scratch"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("no database at " + (missing / "bingo-cloud.db").string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(missing));
    }
    // --db names a file the same way.
    auto r = RunCloud({"--db", "sqlite:" + (root / "other.db").string(), "events"}, root, {"HOME=" + root.string()},
                      Dir("scratch"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(root / "other.db"));
}

TEST_F(CommandLineTest, EveryLogLineIsOneEventWithALevel) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* level;
    };
    // libpq explains a refused connection over several lines.
    const std::vector<Case> cases = {
        {"a start and a stop", {"--listen", "127.0.0.1:0", "--data-dir", (root / "data").string()}, 0, "info"},
        {"a storage that cannot be reached",
         {"--listen", "127.0.0.1:0", "--db", "postgresql://127.0.0.1:1/none?connect_timeout=2"},
         1,
         "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = RunCloud(c.args, root, {"HOME=" + root.string()}, Dir("scratch"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::istringstream lines(r.err);
        std::string line;
        int count = 0;
        bool sawLevel = false;
        while (std::getline(lines, line)) {
            ++count;
            // A log line opens with a bracketed year. The second line of an unfolded message would
            // not, and fails here.
            EXPECT_EQ(line.rfind("[20", 0), 0u) << "not a log line: " << line;
            EXPECT_NE(line.find("] ["), std::string::npos) << line;
            // One line at the expected level is enough; the others may have different levels.
            sawLevel |= line.find(std::string("] [") + c.level + "] ") != std::string::npos;
        }
        EXPECT_GE(count, 1);
        EXPECT_TRUE(sawLevel) << r.err;
    }
}

TEST(LogFormat, AMessageOfSeveralLinesStaysOneLine) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
    spdlog::logger logger("t", sink);
    logger.set_formatter(cloud::MakeLogFormatter());
    // The inner line break and tab become two spaces, the trailing break is dropped, and one line
    // end remains.
    logger.warn("could not connect:\n\tIs the server running?\n");
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("] [warning] could not connect:  Is the server running?"), std::string::npos) << text;
}

TEST_F(CommandLineTest, IoThreadsAreChosenOnTheCommandLineAndBadCountsAreRefused) {
    struct Case {
        const char* count; ///< nullptr: the default
        bool refused;
        unsigned threads; ///< named in the listening line; 0: the default
    };
    // Half the hardware threads, rounded up, kept between 1 and 8: 12 gives 6, 32 gives 8. When
    // the count is unknown the library reports 0, which becomes 1.
    const unsigned byDefault = std::clamp((std::thread::hardware_concurrency() + 1) / 2, 1u, 8u);
    // "0" is accepted and means the default, while 65, a negative number and a word are refused.
    const std::vector<Case> cases = {
        {nullptr, false, 0}, {"6", false, 6}, {"1", false, 1},  {"0", false, 0},
        {"65", true, 0},     {"-1", true, 0}, {"two", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count ? c.count : "default");
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data-dir", (root / "data").string()};
        if (c.count) {
            args.emplace_back("--io-threads");
            args.emplace_back(c.count);
        }
        auto r = RunCloud(args, root, {"HOME=" + root.string()}, Dir("scratch"));
        if (c.refused) {
            EXPECT_NE(r.exitCode, 0);
            // The complaint may be on either stream, but it must name the option.
            EXPECT_NE((r.out + r.err).find("--io-threads"), std::string::npos) << r.out << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The leading comma and space anchor the number, so 6 cannot match inside 16.
        const std::string logged = ", " + std::to_string(c.threads ? c.threads : byDefault) + " I/O threads";
        EXPECT_NE(r.err.find(logged), std::string::npos) << r.err;
    }
}
