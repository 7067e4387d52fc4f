/*
 * Carries one request through name lookup, connection, optional TLS handshake, write and read in a
 * single coroutine. Each of these steps reports into the same error code, and a failure ends the
 * coroutine as unavailable. A 404 or 500 is returned as an ordinary response, and redirects are
 * not followed, so callers must check the status themselves.
 */
#include "HttpClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>

#include "cloud/protocol/NetStream.h"

namespace cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

asio::awaitable<Result<HttpResponse>> SendHttp(Endpoint endpoint, HttpRequest request) {
    auto executor = co_await asio::this_coro::executor;
    beast::error_code ec;
    asio::ip::tcp::resolver resolver(executor);
    auto results = co_await resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return MakeError("unavailable", ec.message());

    // Has to precede the next statement, which dereferences the context.
    if (endpoint.tls && !endpoint.tlsContext)
        co_return MakeError("unavailable", "no TLS settings for " + endpoint.HttpBase());
    NetStream stream = endpoint.tls ? NetStream(beast::tcp_stream(executor), *endpoint.tlsContext)
                                    : NetStream(beast::tcp_stream(executor));
    auto& tcp = beast::get_lowest_layer(stream);
    // Set once and not renewed, so connecting, handshake, writing and reading share this one time
    // limit.
    tcp.expires_after(request.timeout);
    co_await tcp.async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return MakeError("unavailable", ec.message());
    if (auto* tls = stream.TlsLayer()) {
        // The TLS layer needs the host name before the handshake begins.
        if (auto st = PrepareClientTls(*tls, endpoint.host); !st)
            co_return st.Err();
        co_await tls->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
        // A certificate that does not verify is a transport failure like any other.
        if (ec)
            co_return MakeError("unavailable", "TLS with " + endpoint.HostHeader() + ": " + ec.message());
    }

    http::request<http::string_body> req;
    // The method must be one Beast knows, in upper case; "get" maps to verb::unknown, which this
    // setter rejects with an exception.
    req.method(http::string_to_verb(request.method));
    req.target(request.target);
    req.version(11);
    req.set(http::field::host, endpoint.HostHeader());
    req.set(http::field::connection, "close");
    // set() replaces a field of the same name, so a caller's header wins over the two above.
    for (const auto& [name, value] : request.headers)
        req.set(name, value);
    req.body() = std::move(request.body);
    // Derives Content-Length from the body, so it must follow the body's assignment.
    req.prepare_payload();
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return MakeError("unavailable", ec.message());

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A longer body makes the read fail, which the caller sees as unavailable.
    parser.body_limit(request.maxBody);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return MakeError("unavailable", ec.message());

    auto res = parser.release();
    HttpResponse out;
    out.status = res.result_int();
    out.body = std::move(res.body());
    // "ETag" is stored as "etag", the form Header() looks up. When a field repeats, the last one
    // wins.
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = std::string(field.value());
    }
    // The answer is already complete, so an error here is ignored.
    tcp.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    co_return out;
}

} // namespace cloud
