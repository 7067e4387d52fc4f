#pragma once
// One WebSocket through the browser's own API, for the cloud client in a page: no threads and
// no sockets of the game's own. The browser calls back on the page's only thread, between
// frames, so every handler already runs where the game's results are handed over.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

/// The cloud's WebSocket session address for a page at `pageUrl`: same host and port, `wss://`
/// when the page came over `https://`, `ws://` over `http://`, path /v0/ws. None for another
/// scheme or a URL without a host.
std::optional<std::string> SessionUrlForPage(std::string_view pageUrl);

#ifdef __EMSCRIPTEN__
class BrowserSocket {
public:
    struct Handlers {
        std::function<void()> opened;
        std::function<void(std::string text)> message; ///< one text frame
        /// The socket is gone (refused, dropped or closed by the server); no handler runs after.
        std::function<void(unsigned short code, std::string reason)> closed;
    };

    /// Starts opening `url` (ws:// or wss://); none when the browser refuses the address at once.
    static std::unique_ptr<BrowserSocket> Open(const std::string& url, Handlers handlers);
    ~BrowserSocket();
    BrowserSocket(const BrowserSocket&) = delete;
    BrowserSocket& operator=(const BrowserSocket&) = delete;

    /// Sends one text frame; false when the socket is not open.
    bool Send(const std::string& text);
    bool IsOpen() const { return m_open; }

private:
    BrowserSocket(int socket, Handlers handlers);
    void Closed(unsigned short code, std::string reason);

    int m_socket = 0;
    bool m_open = false;
    Handlers m_handlers;
};
#endif

} // namespace cloud
