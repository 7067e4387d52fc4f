/*
 * Tests reachability by opening a TCP connection and closing it again without sending anything.
 * The host name may resolve to several addresses, IPv4 or IPv6, which are tried in turn until one
 * connects. In a browser page the online flag answers instead.
 */
#include "platform/TcpProbe.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool TcpReachable(const std::string& host, unsigned short port, std::chrono::milliseconds timeout) {
#ifdef __EMSCRIPTEN__
    // A page opens no TCP connections of its own: the browser's own reading of the network stands
    // in (the cloud's WebSocket tells the rest).
    (void)host;
    (void)port;
    (void)timeout;
    return EM_ASM_INT({ return navigator.onLine ? 1 : 0; }) != 0;
#else
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll below can limit the wait. The
        // limit holds per address: two silent ones at 500 ms take about a second.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // A refused connection also wakes poll, so SO_ERROR has to tell success (0) from
                // failure.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
#endif
}

} // namespace platform
