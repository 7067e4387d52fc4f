/*
 * Keeps one process per data folder by means of a Unix socket, where a successful bind decides who
 * owns the folder. Acquire first tries to listen; if the path is taken it sends its link as one
 * line and waits for "ok", and if no such answer comes it removes the socket file and tries once
 * more. The owner runs Serve on its own thread, which answers one client at a time and passes each
 * line to the handler. The destructor stops that thread before it closes the descriptors the
 * thread uses.
 */
#include "platform/SingleInstance.h"

#include "engine/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

// Defined here so that the header needs only a forward declaration; `stop` is atomic because the
// destructor sets it while Serve reads it.
struct SingleInstance::Thread {
    std::thread thread;
    std::atomic<bool> stop = false;
};

namespace {

constexpr const char* kSocketName = "bingo.sock";
constexpr int kHandOverTimeoutMs = 2000;
constexpr int kClientReadTimeoutMs = 1000;

// sun_path holds 108 bytes; a deeper data folder gets its socket in the runtime folder, named
// after the folder so two folders never share one.
std::filesystem::path SocketPathFor(const std::filesystem::path& dataDir) {
    std::filesystem::path path = dataDir / kSocketName;
    // Strictly less, to leave room for the closing zero: with 108 bytes, a path of 107 fits and
    // one of 108 takes the fallback.
    if (path.native().size() < sizeof(sockaddr_un::sun_path))
        return path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime && *runtime ? runtime : std::filesystem::temp_directory_path();
    // The folder is made absolute and normalised before hashing, so "/a/./b" and "/a/b" hash the
    // same text.
    const std::size_t hash = std::hash<std::string>{}(std::filesystem::absolute(dataDir).lexically_normal().string());
    return base / ("bingo75-" + std::to_string(getuid()) + "-" + std::to_string(hash) + ".sock");
}

// Fills `addr` for bind or connect and returns false for a path that does not fit. The memset also
// supplies the zero that ends the copied path.
bool Address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return true;
}

// True only when one of the requested events arrived; a timeout, an error or a bare hang-up gives
// false. After an interrupting signal the full timeout starts again.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events) != 0;
}

// A stream socket may take only part of the data, so `done` marks where the next send goes on. The
// timeout covers each wait, not the whole message.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (!WaitFor(fd, POLLOUT, kHandOverTimeoutMs))
            return false;
        // With MSG_NOSIGNAL a peer that has closed its end gives an error here; otherwise SIGPIPE
        // could end the process.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One line up to "\n" (without it), at most `limit` bytes; none on a timeout or a longer line.
std::optional<std::string> ReadLine(int fd, std::size_t limit, int timeoutMs) {
    std::string line;
    char buf[512];
    for (;;) {
        if (!WaitFor(fd, POLLIN, timeoutMs))
            return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                return line;
            // The newline is tested first, so a line of exactly `limit` bytes still passes: with a
            // limit of 16, the 17th byte must be the newline.
            if (line.size() >= limit)
                return std::nullopt;
            line.push_back(buf[i]);
        }
    }
}

// Hands `link` to a game listening at `path`: true once it answered "ok".
bool HandOver(const std::filesystem::path& path, const std::string& link) {
    sockaddr_un addr;
    if (!Address(path, addr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The steps short-circuit, and any failure, timeout or answer other than exactly "ok" counts
    // as no running game.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && WriteAll(fd, link + "\n") &&
              ReadLine(fd, 16, kHandOverTimeoutMs) == std::optional<std::string>("ok");
    ::close(fd);
    return ok;
}

int Listen(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!Address(path, addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Only this user may hand links to the game.
    const mode_t old = ::umask(0177);
    // The mask 0177 leaves at most mode 0600 on the socket file. It has to be in force during
    // bind, which creates the file, and is restored straight after because it applies to the whole
    // process.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const std::filesystem::path& dataDir, const std::string& link,
                                                        Handler handler, Outcome& outcome) {
    outcome = Outcome::Owner;
#ifdef __EMSCRIPTEN__
    // Each page is its own game, with its own storage: nothing to hand over to.
    (void)dataDir;
    (void)link;
    (void)handler;
    return nullptr;
#endif
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    const std::filesystem::path path = SocketPathFor(dataDir);
    // Two rounds are enough for a leftover socket: the first fails to bind and removes the file,
    // the second binds afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (int fd = Listen(path); fd >= 0)
            return std::unique_ptr<SingleInstance>(new SingleInstance(fd, path, std::move(handler)));
        // Only a taken path is worth a hand-over; other errors, such as a folder without write
        // permission, would fail the same way again.
        if (errno != EADDRINUSE) {
            engine::Log().warn("Single instance: cannot listen on {}: {}; running without it", path.string(),
                               std::strerror(errno));
            return nullptr;
        }
        if (HandOver(path, link)) {
            outcome = Outcome::HandedOver;
            return nullptr;
        }
        // Nobody answers: the socket is what a game that died left behind.
        engine::Log().info("Single instance: replacing the stale socket {}", path.string());
        // The file outlives the process that bound it, and bind reports the address as in use for
        // as long as the file exists.
        std::filesystem::remove(path, ec);
    }
    engine::Log().warn("Single instance: {} stays taken; running without it", path.string());
    return nullptr;
}

SingleInstance::SingleInstance(int fd, std::filesystem::path path, Handler handler)
    : m_fd(fd), m_path(std::move(path)), m_handler(std::move(handler)), m_thread(std::make_unique<Thread>()) {
    // The pipe lets the destructor wake a Serve that is blocked in poll. Without it both ends stay
    // -1 and Serve checks `stop` on a timer instead.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, because Serve uses the socket, the pipe, the handler and m_thread at once.
    m_thread->thread = std::thread([this] { Serve(); });
}

// The order matters: set `stop`, wake the poll, join, and only then close the descriptors. Closing
// earlier would pull them from under Serve. The join also waits for a handler that is still
// running.
SingleInstance::~SingleInstance() {
    m_thread->stop = true;
    if (m_wake[1] >= 0) {
        const char c = 'x';
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread->thread.joinable())
        m_thread->thread.join();
    ::close(m_fd);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
}

void SingleInstance::Serve() {
    while (!m_thread->stop) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // With the pipe, poll waits without limit and watches both descriptors; without it, poll
        // watches the socket alone and returns every 200 ms so that the loop sees `stop`.
        const int r = ::poll(p, m_wake[0] >= 0 ? 2 : 1, m_wake[0] >= 0 ? -1 : 200);
        if (r < 0 && errno != EINTR)
            return;
        if (m_wake[0] >= 0 && (p[1].revents & POLLIN))
            return;
        if (r <= 0 || !(p[0].revents & POLLIN))
            continue;
        int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // One short message per connection; a slow or oversized sender is dropped.
        if (auto line = ReadLine(client, kMaxMessage, kClientReadTimeoutMs)) {
            // The answer goes out before the handler runs, so the second launch does not wait for
            // the handler's work.
            WriteAll(client, "ok\n");
            if (m_handler)
                m_handler(*line);
        } else {
            engine::Log().warn("Single instance: a launch sent no readable link; ignored");
        }
        ::close(client);
    }
}

} // namespace platform
