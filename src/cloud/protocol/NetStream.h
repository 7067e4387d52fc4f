#pragma once
// One connection's byte stream, plain TCP or TLS over TCP, chosen when the connection is made,
// so the same HTTP and WebSocket code serves ws:// and wss://, http:// and https://.

#include "cloud/protocol/Result.h"

#include <utility> // awaitable.hpp of Boost 1.74 uses std::exchange without it

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <memory>
#include <string>
#include <variant>

namespace cloud {

class NetStream {
public:
    using Plain = boost::beast::tcp_stream;
    using Tls = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using executor_type = Plain::executor_type;

    explicit NetStream(Plain plain) : m_stream(std::in_place_type<Plain>, std::move(plain)) {}
    NetStream(Plain plain, boost::asio::ssl::context& tls) : m_stream(std::in_place_type<Tls>, std::move(plain), tls) {}

    /// Null for a plain stream.
    Tls* TlsLayer() noexcept { return std::get_if<Tls>(&m_stream); }
    /// The TCP stream underneath (timeouts, the socket).
    Plain& next_layer() noexcept {
        if (auto* tls = TlsLayer())
            return tls->next_layer();
        return *std::get_if<Plain>(&m_stream); // one of the two alternatives is always there
    }
    executor_type get_executor() noexcept { return next_layer().get_executor(); }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                std::visit([&](auto& s) { s.async_read_some(b, std::move(handler)); }, m_stream);
            },
            token, buffers);
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                std::visit([&](auto& s) { s.async_write_some(b, std::move(handler)); }, m_stream);
            },
            token, buffers);
    }

private:
    std::variant<Plain, Tls> m_stream;
};

// The WebSocket closing handshake ends with these: TLS close_notify first when there is TLS.
template <class Handler>
void async_teardown(boost::beast::role_type role, NetStream& stream, Handler&& handler) {
    if (auto* tls = stream.TlsLayer())
        boost::beast::async_teardown(role, *tls, std::forward<Handler>(handler));
    else
        boost::beast::websocket::async_teardown(role, stream.next_layer().socket(), std::forward<Handler>(handler));
}
inline void teardown(boost::beast::role_type role, NetStream& stream, boost::beast::error_code& ec) {
    if (auto* tls = stream.TlsLayer())
        boost::beast::teardown(role, *tls, ec);
    else
        boost::beast::websocket::teardown(role, stream.next_layer().socket(), ec);
}

/// A server context with this certificate chain and private key (PEM files); TLS 1.2 or later.
Result<std::shared_ptr<boost::asio::ssl::context>> MakeServerTlsContext(const std::string& certFile,
                                                                        const std::string& keyFile);
/// A client context that verifies servers against the system's trust store, plus `caFile`
/// (PEM) when given; TLS 1.2 or later.
Result<std::shared_ptr<boost::asio::ssl::context>> MakeClientTlsContext(const std::string& caFile = {});
/// Before a client handshake: names `host` in the hello (SNI) and requires the certificate to
/// be for that name or IP address.
Status PrepareClientTls(NetStream::Tls& stream, const std::string& host);

} // namespace cloud
