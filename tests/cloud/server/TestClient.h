#pragma once
// A small blocking client over real sockets for the server tests: HTTP calls and one WebSocket.

#include "cloud/protocol/Messages.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace cloudtest {

struct HttpResult {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

HttpResult Http(unsigned short port, boost::beast::http::verb method, const std::string& target,
                const std::string& body = "", const std::map<std::string, std::string>& headers = {});

/// A signed-in player: the HTTP sign-in answer.
cloud::AuthReply SignIn(unsigned short port);

class WsClient {
public:
    /// Connects; every blocking read gives up after `timeoutMs`.
    explicit WsClient(unsigned short port, int timeoutMs = 5000);
    ~WsClient();

    /// Connects and authenticates as a new anonymous player.
    static std::unique_ptr<WsClient> SignedIn(unsigned short port, cloud::AuthReply* auth = nullptr);

    /// Sends `request` (an "id" is added) and waits for its reply; other messages are queued.
    cloud::Reply Call(nlohmann::json request);
    void SendRaw(const std::string& text);
    /// The next server message of any kind, or nullopt on timeout or a closed socket.
    std::optional<cloud::ServerMessage> Read();
    /// The next snapshot of listener `listen`.
    std::optional<cloud::Snapshot> NextSnapshot(std::int64_t listen);
    std::optional<cloud::PushDelivery> NextPush();
    bool Open() const { return m_open; }
    const std::string& Uid() const { return m_uid; }
    std::int64_t LastId() const { return m_nextId - 1; }
    void SetNextId(std::int64_t id) { m_nextId = id; }

    // Request builders.
    cloud::Reply Set(const std::string& path, const cloud::Map& fields, bool merge = true);
    cloud::Reply Update(const std::string& path, const cloud::Map& fields);
    cloud::Reply Delete(const std::string& path);
    cloud::Reply Get(const std::string& path);
    cloud::Reply RunQuery(const cloud::Query& query);
    /// Starts a listener; returns its id (the request id), or -1 when refused.
    std::int64_t Listen(const nlohmann::json& target);

private:
    std::optional<std::string> ReadFrame();

    boost::asio::io_context m_io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> m_ws;
    std::deque<cloud::ServerMessage> m_queue;
    int m_timeoutMs;
    std::int64_t m_nextId = 1;
    bool m_open = false;
    std::string m_uid;
};

} // namespace cloudtest
