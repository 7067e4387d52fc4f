#include "cloud/embedded/CloudConnection.h"

#include <spdlog/spdlog.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "cloud/client/Endpoint.h"
#include "cloud/server/Server.h"

namespace cloud {

namespace {

// Something accepts connections on 127.0.0.1:port.
bool SomeoneServes(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

} // namespace

Result<std::unique_ptr<CloudConnection>> CloudConnection::Open(CloudSettings settings) {
    std::unique_ptr<CloudConnection> connection(new CloudConnection());
    switch (settings.mode) {
    case CloudMode::Offline: spdlog::info("cloud: offline; no cloud connection"); break;
    case CloudMode::Remote:
        if (!Endpoint::Parse(settings.url))
            return MakeError("invalid-argument",
                             "not a cloud address (ws://HOST:PORT or wss://HOST[:PORT]): " + settings.url);
        connection->m_url = settings.url;
        break;
    case CloudMode::Embedded: {
        if (settings.dataDir.empty())
            return MakeError("invalid-argument", "the embedded cloud needs a data folder");
        if (settings.serverDataDir.empty())
            settings.serverDataDir = settings.dataDir / "cloud-server";
        connection->m_settings = settings;
        if (!connection->TryStartServer())
            spdlog::info("cloud: using the server already on 127.0.0.1:{}", settings.embeddedPort);
        connection->m_url = "ws://127.0.0.1:" + std::to_string(settings.embeddedPort);
        break;
    }
    }
    ClientOptions options;
    options.url = connection->m_url;
    options.dataDir = settings.dataDir;
    options.post = std::move(settings.post);
    options.secrets = std::move(settings.secrets);
    connection->m_client = std::make_unique<Client>(std::move(options));
    if (settings.mode == CloudMode::Embedded)
        connection->m_watcher = std::thread([raw = connection.get()] { raw->WatchForTakeOver(); });
    return connection;
}

bool CloudConnection::TryStartServer() {
    ServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.port = m_settings.embeddedPort;
    options.dataDir = m_settings.serverDataDir;
    // It serves the games of this one machine: the threads a public server sizes to its cores
    // would only take the player's.
    options.ioThreads = 1;
    auto server = std::make_unique<Server>();
    auto started = server->Start(options);
    if (!started) {
        // Most often another game on this machine already serves the port.
        spdlog::debug("cloud: no embedded server here: {}", started.Err().message);
        return false;
    }
    spdlog::info("cloud: embedded server on 127.0.0.1:{}", *started);
    std::lock_guard lock(m_mutex);
    m_server = std::move(server);
    m_owns = true;
    return true;
}

void CloudConnection::WatchForTakeOver() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping && !m_owns) {
        m_wake.wait_for(lock, m_settings.takeOverCheck, [this] { return m_stopping; });
        if (m_stopping)
            break;
        lock.unlock();
        // A connected client proves the server is there; otherwise look at the port. The client
        // keeps its queue and reconnects on its own once a server answers again.
        const bool connected = m_client && m_client->GetConnectionState() == ConnectionState::Online;
        if (!connected && !SomeoneServes(m_settings.embeddedPort) && TryStartServer())
            spdlog::info("cloud: the game that served this machine has quit; this one serves now");
        lock.lock();
    }
}

CloudConnection::~CloudConnection() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
    m_client.reset(); // the client first: it talks to the server until it is gone
    if (m_server)
        m_server->Stop();
}

} // namespace cloud
