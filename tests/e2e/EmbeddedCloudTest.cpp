// Two games on one machine through the embedded default: the first game serves the cloud on
// 127.0.0.1, the second finds it there, and players see each other's writes live.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Listening(int port);

// A port below the kernel's ephemeral range, so servers of other tests binding port 0 in parallel
// can never be handed the same one between our check and the game's bind.
int FreePort() {
    for (int i = 0; i < 200; ++i) {
        const int port = 20000 + static_cast<int>((getpid() * 7919 + i * 104729) % 12000);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        if (free)
            return port;
    }
    return 0;
}

bool Listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A child process whose stdout and stderr go to one file.
struct Child {
    pid_t pid = -1;
    fs::path out;

    static Child Start(const std::vector<std::string>& args, const fs::path& out) {
        Child c;
        c.out = out;
        c.pid = fork();
        if (c.pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return c;
    }
    // Exit code, or -1 when it did not end within the time.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string Output() const { return Slurp(out); }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(EmbeddedCloud, TwoGamesShareTheFirstGamesServerAndSeeWritesLive) {
    const fs::path dir = fs::temp_directory_path() / ("bingo-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int freePort = FreePort();
    ASSERT_NE(freePort, 0);
    const std::string port = std::to_string(freePort);
    const std::string url = "ws://127.0.0.1:" + port;

    // Window mode on SDL's dummy driver paces frames in real time; --frames bounds its life.
    Child first = Child::Start(
        {BINGO_BINARY, "--data-dir", (dir / "a").string(), "--embedded-port", port, "--frames", "7200"}, dir / "a.log");
    bool up = false;
    for (int i = 0; i < 1500 && !up; ++i) {
        up = Listening(std::stoi(port));
        if (!up)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(up) << first.Output();
    // The game logs where its cloud is just after the server is up.
    bool owns = false;
    for (int i = 0; i < 1500 && !owns; ++i) {
        owns = first.Output().find("Cloud at " + url + " (embedded)") != std::string::npos;
        if (!owns)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(owns) << first.Output();
    EXPECT_TRUE(fs::exists(dir / "a" / "cloud-server"));

    Child second = Child::Start(
        {BINGO_BINARY, "--data-dir", (dir / "b").string(), "--embedded-port", port, "--frames", "30"}, dir / "b.log");
    ASSERT_EQ(second.Wait(60s), 0) << second.Output();
    EXPECT_NE(second.Output().find("Cloud at " + url), std::string::npos) << second.Output();
    EXPECT_EQ(second.Output().find("(embedded)"), std::string::npos) << second.Output();

    Child listener = Child::Start({CLOUD_PEER_BINARY, url, (dir / "l").string(), "listen", "60"}, dir / "l.log");
    // The listener's first snapshot comes before the write, so the write arrives as a live change.
    bool ready = false;
    for (int i = 0; i < 1500 && !ready; ++i) {
        ready = listener.Output().find("snapshot") != std::string::npos;
        if (!ready)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ready) << listener.Output();

    Child writer = Child::Start({CLOUD_PEER_BINARY, url, (dir / "w").string(), "write", "4242"}, dir / "w.log");
    ASSERT_EQ(writer.Wait(60s), 0) << writer.Output();
    const std::string w = writer.Output();
    const auto idAt = w.find("id ");
    ASSERT_NE(idAt, std::string::npos) << w;
    const std::string writerId = w.substr(idAt + 3, w.find('\n', idAt) - idAt - 3);

    bool seen = false;
    for (int i = 0; i < 1500 && !seen; ++i) {
        const std::string l = listener.Output();
        const auto at = l.find("seen ranking/" + writerId);
        seen = at != std::string::npos && l.find("4242", at) != std::string::npos;
        if (!seen)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen) << listener.Output();

    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.Wait(20s), 0) << first.Output();
    fs::remove_all(dir);
}

} // namespace
