#include "cloud/client/BrowserSocket.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/websocket.h>
#endif

#include <utility>

namespace cloud {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> SessionUrlForPage(std::string_view pageUrl) {
    std::string scheme;
    if (StartsWithNoCase(pageUrl, "https://")) {
        scheme = "wss://";
        pageUrl.remove_prefix(8);
    } else if (StartsWithNoCase(pageUrl, "http://")) {
        scheme = "ws://";
        pageUrl.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // The authority ends at the path, the query or the fragment; user info is never carried on.
    std::string_view authority = pageUrl.substr(0, pageUrl.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        authority = authority.substr(authority.rfind('@') + 1);
    if (authority.empty() || authority.front() == ':')
        return std::nullopt;
    return scheme + std::string(authority) + "/v0/ws";
}

#ifdef __EMSCRIPTEN__

namespace {

BrowserSocket* Self(void* userData) { return static_cast<BrowserSocket*>(userData); }

} // namespace

std::unique_ptr<BrowserSocket> BrowserSocket::Open(const std::string& url, Handlers handlers) {
    if (!emscripten_websocket_is_supported())
        return nullptr;
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0)
        return nullptr;
    return std::unique_ptr<BrowserSocket>(new BrowserSocket(socket, std::move(handlers)));
}

BrowserSocket::BrowserSocket(int socket, Handlers handlers) : m_socket(socket), m_handlers(std::move(handlers)) {
    emscripten_websocket_set_onopen_callback(m_socket, this, [](int, const EmscriptenWebSocketOpenEvent*, void* self) {
        Self(self)->m_open = true;
        if (Self(self)->m_handlers.opened)
            Self(self)->m_handlers.opened();
        return EM_TRUE;
    });
    emscripten_websocket_set_onmessage_callback(
        m_socket, this, [](int, const EmscriptenWebSocketMessageEvent* event, void* self) {
            // The protocol speaks text frames only; the browser hands text over with its NUL.
            if (!event->isText || !Self(self)->m_handlers.message)
                return EM_TRUE;
            std::size_t size = event->numBytes;
            if (size > 0 && event->data[size - 1] == 0)
                --size;
            Self(self)->m_handlers.message(std::string(reinterpret_cast<const char*>(event->data), size));
            return EM_TRUE;
        });
    // Browsers follow an error with a close event, but not every WebSocket host does: the error
    // itself ends the socket (1006, the code of a connection lost without a close frame), and
    // the close that may follow finds nothing left to report.
    emscripten_websocket_set_onerror_callback(m_socket, this,
                                              [](int, const EmscriptenWebSocketErrorEvent*, void* self) {
                                                  Self(self)->Closed(1006, "connection failed");
                                                  return EM_TRUE;
                                              });
    emscripten_websocket_set_onclose_callback(m_socket, this,
                                              [](int, const EmscriptenWebSocketCloseEvent* event, void* self) {
                                                  Self(self)->Closed(event->code, event->reason);
                                                  return EM_TRUE;
                                              });
}

BrowserSocket::~BrowserSocket() {
    // Unhook first: an event the browser reports later must not reach a freed object. A null
    // callback would still be called, so each event gets one that does nothing.
    emscripten_websocket_set_onopen_callback(m_socket, nullptr,
                                             [](int, const EmscriptenWebSocketOpenEvent*, void*) { return EM_TRUE; });
    emscripten_websocket_set_onmessage_callback(
        m_socket, nullptr, [](int, const EmscriptenWebSocketMessageEvent*, void*) { return EM_TRUE; });
    emscripten_websocket_set_onerror_callback(m_socket, nullptr,
                                              [](int, const EmscriptenWebSocketErrorEvent*, void*) { return EM_TRUE; });
    emscripten_websocket_set_onclose_callback(m_socket, nullptr,
                                              [](int, const EmscriptenWebSocketCloseEvent*, void*) { return EM_TRUE; });
    emscripten_websocket_close(m_socket, 1000, "");
    emscripten_websocket_delete(m_socket);
}

bool BrowserSocket::Send(const std::string& text) {
    if (!m_open)
        return false;
    return emscripten_websocket_send_utf8_text(m_socket, text.c_str()) == EMSCRIPTEN_RESULT_SUCCESS;
}

void BrowserSocket::Closed(unsigned short code, std::string reason) {
    m_open = false;
    if (auto closed = std::move(m_handlers.closed)) {
        m_handlers = {};
        closed(code, std::move(reason));
    }
}

#endif

} // namespace cloud
