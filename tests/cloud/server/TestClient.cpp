/*
 * Runs the client side of the server tests against 127.0.0.1. Http opens a fresh connection for
 * one request, while a WsClient keeps one WebSocket, driven by the calling thread. Call,
 * NextSnapshot and NextPush read frames until the wanted one arrives and put the others in
 * m_queue; Read and the two Next methods look there before the socket, so a snapshot that
 * overtakes a reply is not lost. m_open becomes true after the handshake and false again at a
 * write error, read error or timeout, after which reads return at once.
 */
#include "TestClient.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace cloudtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Status 0 means no complete reply was read: a read error returns the default HttpResult. A
// refused connection throws instead, since connect is called without an error code.
HttpResult Http(unsigned short port, http::verb method, const std::string& target, const std::string& body,
                const std::map<std::string, std::string>& headers) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval tv{5, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers)
        req.set(k, v);
    req.body() = body;
    // Sets Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
    beast::error_code ec;
    http::write(socket, req, ec);
    HttpResult result;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The limit is 16 MiB; a longer body is a read error and so gives status 0.
    parser.body_limit(16u << 20);
    http::read(socket, buffer, parser, ec);
    if (ec)
        return result;
    auto res = parser.release();
    result.status = static_cast<int>(res.result_int());
    result.body = res.body();
    // A header sent twice keeps only its last value, and lookups must use the case in which the
    // server sent the name.
    for (const auto& f : res)
        result.headers[std::string(f.name_string())] = std::string(f.value());
    return result;
}

// An answer that cannot be parsed as a sign-in gives a default AuthReply, and the test goes on.
cloud::AuthReply SignIn(unsigned short port) {
    auto r = Http(port, http::verb::post, "/v0/auth/anonymous");
    auto a = cloud::AuthReplyFromJson(r.Json());
    return a ? *a : cloud::AuthReply{};
}

WsClient::WsClient(unsigned short port, int timeoutMs) : m_ws(m_io), m_timeoutMs(timeoutMs) {
    beast::error_code ec;
    m_ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec)
        return;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(m_ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    m_ws.read_message_max(64u << 20);
    m_ws.handshake("127.0.0.1", cloud::kWebSocketTarget, ec);
    m_open = !ec;
}

// Drops the TCP connection without a WebSocket close handshake; the error code keeps the
// destructor from throwing.
WsClient::~WsClient() {
    beast::error_code ec;
    m_ws.next_layer().close(ec);
}

// The client is returned even when the auth call is refused; Uid() is then empty, which lets a
// test tell.
std::unique_ptr<WsClient> WsClient::SignedIn(unsigned short port, cloud::AuthReply* auth) {
    auto a = SignIn(port);
    auto c = std::make_unique<WsClient>(port);
    auto r = c->Call(json{{"op", "auth"}, {"token", a.token}});
    if (!r.error)
        c->m_uid = a.uid;
    if (auth)
        *auth = a;
    return c;
}

void WsClient::SendRaw(const std::string& text) {
    beast::error_code ec;
    m_ws.text(true);
    m_ws.write(asio::buffer(text), ec);
    if (ec)
        m_open = false;
}

std::optional<std::string> WsClient::ReadFrame() {
    if (!m_open)
        return std::nullopt;
    // Asynchronous read driven for at most the timeout: a blocking read would wait forever.
    beast::flat_buffer buffer;
    beast::error_code ec;
    bool done = false;
    m_ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    // An io_context stops once it runs out of work, and without a restart the next run_for would
    // return at once.
    m_io.restart();
    m_io.run_for(std::chrono::milliseconds(m_timeoutMs));
    if (!done) {
        beast::error_code ignored;
        // The handler holds references to buffer, ec and done in this stack frame. Cancelling and
        // then running the context lets it finish before they go out of scope.
        m_ws.next_layer().cancel(ignored);
        m_io.restart();
        m_io.run();
        m_open = false;
        return std::nullopt;
    }
    if (ec) {
        m_open = false;
        return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
}

std::optional<cloud::ServerMessage> WsClient::Read() {
    if (!m_queue.empty()) {
        auto m = std::move(m_queue.front());
        m_queue.pop_front();
        return m;
    }
    auto frame = ReadFrame();
    if (!frame)
        return std::nullopt;
    auto m = cloud::ParseServerMessage(*frame);
    if (!m)
        return std::nullopt;
    return *m;
}

// The timeout applies to each frame, so steady other traffic can make this wait longer. If the
// send failed, m_open is false and the test-timeout error comes back at once.
cloud::Reply WsClient::Call(json request) {
    std::int64_t id = m_nextId++;
    request["id"] = id;
    SendRaw(request.dump());
    for (;;) {
        auto frame = ReadFrame();
        if (!frame)
            return cloud::Reply{id, cloud::MakeError("test-timeout", "no reply"), {}};
        auto m = cloud::ParseServerMessage(*frame);
        if (!m)
            return cloud::Reply{id, cloud::MakeError("test-bad-reply", *frame), {}};
        if (auto* r = std::get_if<cloud::Reply>(&*m); r && r->id == id)
            return *r;
        m_queue.push_back(std::move(*m));
    }
}

std::optional<cloud::Snapshot> WsClient::NextSnapshot(std::int64_t listen) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (auto* s = std::get_if<cloud::Snapshot>(&*it); s && s->listen == listen) {
            // Copied before the erase, which destroys the message that s points into.
            auto out = *s;
            m_queue.erase(it);
            return out;
        }
    }
    for (;;) {
        auto frame = ReadFrame();
        if (!frame)
            return std::nullopt;
        auto m = cloud::ParseServerMessage(*frame);
        if (!m)
            return std::nullopt;
        if (auto* s = std::get_if<cloud::Snapshot>(&*m); s && s->listen == listen)
            return *s;
        m_queue.push_back(std::move(*m));
    }
}

std::optional<cloud::PushDelivery> WsClient::NextPush() {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (auto* p = std::get_if<cloud::PushDelivery>(&*it)) {
            auto out = *p;
            m_queue.erase(it);
            return out;
        }
    }
    for (;;) {
        auto frame = ReadFrame();
        if (!frame)
            return std::nullopt;
        auto m = cloud::ParseServerMessage(*frame);
        if (!m)
            return std::nullopt;
        if (auto* p = std::get_if<cloud::PushDelivery>(&*m))
            return *p;
        m_queue.push_back(std::move(*m));
    }
}

cloud::Reply WsClient::Set(const std::string& path, const cloud::Map& fields, bool merge) {
    return Call(json{{"op", "set"}, {"path", path}, {"fields", cloud::MapToJson(fields)}, {"merge", merge}});
}
cloud::Reply WsClient::Update(const std::string& path, const cloud::Map& fields) {
    return Call(json{{"op", "update"}, {"path", path}, {"fields", cloud::MapToJson(fields)}});
}
cloud::Reply WsClient::Delete(const std::string& path) { return Call(json{{"op", "delete"}, {"path", path}}); }
cloud::Reply WsClient::Get(const std::string& path) { return Call(json{{"op", "get"}, {"path", path}}); }
cloud::Reply WsClient::RunQuery(const cloud::Query& query) {
    return Call(json{{"op", "query"}, {"query", cloud::QueryToJson(query)}});
}
// Snapshots that arrived ahead of the reply are already in m_queue when this returns; NextSnapshot
// with the returned id finds them there.
std::int64_t WsClient::Listen(const json& target) {
    auto r = Call(json{{"op", "listen"}, {"target", target}});
    if (r.error)
        return -1;
    return r.result.value("listen", std::int64_t{-1});
}

} // namespace cloudtest
