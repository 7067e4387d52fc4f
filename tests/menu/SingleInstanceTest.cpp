// One running game per data folder: the owner's socket, the hand-over of a second launch's link,
// a socket left by a game that died, and senders that misbehave.

#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::SingleInstance;

namespace {

// Collects the links the owner's handler receives. The handler may run on another thread, so the
// mutex guards the list. It also captures this, so an object of this class must outlive the owner:
// the tests declare it first, which destroys it last.
class Recibidos {
public:
    SingleInstance::Handler Handler() {
        return [this](const std::string& link) {
            std::lock_guard lock(m_mutex);
            m_links.push_back(link);
            m_cv.notify_all();
        };
    }
    // Returns as soon as n links have come, or after five seconds with whatever is there. A link
    // that never arrives therefore shows as a failed comparison and not as a hang.
    std::vector<std::string> Esperar(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_links.size() >= n; });
        return m_links;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_links;
};

// The random suffix keeps runs apart that share a temp folder. Removing the folder is left to the
// caller.
fs::path CarpetaTemporal(const std::string& nombre) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / (nombre + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// snprintf cuts a path that does not fit sun_path and still ends it with a null, so this helper
// suits short paths only.
sockaddr_un Direccion(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return addr;
}

// Returns an open descriptor that the caller must close, or -1 when nothing accepts on the path.
int Conectar(const fs::path& path) {
    sockaddr_un addr = Direccion(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(SingleInstanceTest, ASecondLaunchHandsItsLinkToTheRunningGame) {
    const fs::path dir = CarpetaTemporal("bingo_single_");
    Recibidos recibidos;
    // Starts at the value not expected below, so the check for Owner proves that Acquire wrote it.
    auto outcome = SingleInstance::Outcome::HandedOver;
    auto owner = SingleInstance::Acquire(dir, "", recibidos.Handler(), outcome);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Owner);

    auto second = SingleInstance::Acquire(dir, "bingo://h?game=ab12cd", {}, outcome);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
    // A launch without a link is handed over too and reaches the handler as an empty string, which
    // is why two links are awaited below.
    auto third = SingleInstance::Acquire(dir, "", {}, outcome);
    EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(recibidos.Esperar(2), (std::vector<std::string>{"bingo://h?game=ab12cd", ""}));

    // Another data folder is another game.
    const fs::path otra = CarpetaTemporal("bingo_single_other_");
    auto otro = SingleInstance::Acquire(otra, "", {}, outcome);
    EXPECT_NE(otro, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Owner);

    // Once the running game has gone the folder is free again.
    const fs::path socket = owner->SocketPath();
    // Destroying the owner must remove the socket file before reset returns: the next line looks
    // for it without waiting.
    owner.reset();
    EXPECT_FALSE(fs::exists(socket));
    auto next = SingleInstance::Acquire(dir, "bingo://h?game=zz0000", {}, outcome);
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Owner);
    next.reset();
    otro.reset();
    fs::remove_all(dir);
    fs::remove_all(otra);
}

TEST(SingleInstanceTest, ASocketLeftByAGameThatDiedIsReplaced) {
    const fs::path dir = CarpetaTemporal("bingo_single_stale_");
    // Bound and closed without removing the file, as a killed game leaves it.
    {
        // The file name has to be the one Acquire picks for a short folder; otherwise the leftover
        // would not be in its way. The SocketPath check at the end confirms it.
        sockaddr_un addr = Direccion(dir / "bingo.sock");
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    // Without this the test could pass as an ordinary first launch in an empty folder.
    ASSERT_TRUE(fs::exists(dir / "bingo.sock"));
    auto outcome = SingleInstance::Outcome::HandedOver;
    auto owner = SingleInstance::Acquire(dir, "bingo://h?game=ab12cd", {}, outcome);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::Owner);
    EXPECT_EQ(owner->SocketPath(), dir / "bingo.sock");
    owner.reset();
    fs::remove_all(dir);
}

TEST(SingleInstanceTest, SendersThatMisbehaveAreDroppedAndTheGameKeepsListening) {
    const fs::path dir = CarpetaTemporal("bingo_single_bad_");
    Recibidos recibidos;
    auto outcome = SingleInstance::Outcome::HandedOver;
    auto owner = SingleInstance::Acquire(dir, "", recibidos.Handler(), outcome);
    ASSERT_NE(owner, nullptr);
    // Far too long, and one that never ends its line.
    int larga = Conectar(owner->SocketPath());
    ASSERT_GE(larga, 0);
    // Ten bytes over the limit and without a newline. Both sends ignore their result and pass
    // MSG_NOSIGNAL, since the owner may hang up first and a broken pipe would otherwise kill the
    // test process.
    const std::string basura(SingleInstance::kMaxMessage + 10, 'x');
    (void)::send(larga, basura.data(), basura.size(), MSG_NOSIGNAL);
    int muda = Conectar(owner->SocketPath());
    ASSERT_GE(muda, 0);
    (void)::send(muda, "bingo://h", 9, MSG_NOSIGNAL);
    // Gives the owner time to meet both senders while their connections are still open, before
    // they hang up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(larga);
    ::close(muda);
    auto second = SingleInstance::Acquire(dir, "bingo://h?game=ok0000", {}, outcome);
    EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
    // The whole list is compared, so a piece of either bad message delivered ahead of the good
    // link would fail here.
    EXPECT_EQ(recibidos.Esperar(1), (std::vector<std::string>{"bingo://h?game=ok0000"}));
    owner.reset();
    fs::remove_all(dir);
}

TEST(SingleInstanceTest, ADeepDataFolderGetsItsSocketInTheRuntimeFolder) {
    fs::path dir = CarpetaTemporal("bingo_single_deep_");
    // Kept because dir grows below; removing base clears whatever was made under it.
    const fs::path base = dir;
    // Each pass adds 18 characters, a separator and 17 letters, until the path alone is longer
    // than the 108 bytes sun_path has on Linux. The nested folders are not created here.
    while (dir.native().size() < 150)
        dir /= "carpeta-muy-larga";
    auto outcome = SingleInstance::Outcome::HandedOver;
    auto owner = SingleInstance::Acquire(dir, "", {}, outcome);
    ASSERT_NE(owner, nullptr);
    // Strictly less, so that the terminating null fits as well.
    EXPECT_LT(owner->SocketPath().native().size(), sizeof(sockaddr_un::sun_path));
    // The second launch must work out the same socket from the same deep folder, or it would
    // become an owner itself.
    auto second = SingleInstance::Acquire(dir, "bingo://h?game=ab12cd", {}, outcome);
    EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
    owner.reset();
    fs::remove_all(base);
}
