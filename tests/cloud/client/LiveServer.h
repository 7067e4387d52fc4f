#pragma once
// A real bingo-cloud on a loopback port, restartable on the same port with the same database.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cloud/server/Server.h"

namespace cloud::test {

class LiveServer {
public:
    explicit LiveServer(std::filesystem::path dataDir, std::filesystem::path configFile = {})
        : m_dataDir(std::move(dataDir)), m_configFile(std::move(configFile)) {}
    ~LiveServer() {
        Stop();
        ReleasePort();
    }

    /// Port 0 the first time; the same port on every restart.
    void Start() {
        ServerOptions options;
        options.listenAddress = "127.0.0.1";
        options.port = m_port;
        options.dataDir = m_dataDir;
        options.configFile = m_configFile;
        options.tlsCertFile = m_tlsCert;
        options.tlsKeyFile = m_tlsKey;
        ReleasePort();
        m_server = std::make_unique<Server>();
        auto port = m_server->Start(options);
        ASSERT_TRUE(port.Ok()) << port.Err().message;
        m_port = *port;
    }
    void Stop() {
        if (m_server)
            m_server->Stop();
        m_server.reset();
        HoldPort();
    }
    /// Serve wss:// and https:// with this certificate from the next Start on.
    void UseTls(std::filesystem::path cert, std::filesystem::path key) {
        m_tlsCert = std::move(cert);
        m_tlsKey = std::move(key);
    }
    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& host = "127.0.0.1") const {
        return (m_tlsCert.empty() ? "ws://" : "wss://") + host + ":" + std::to_string(m_port);
    }

private:
    // While stopped, the port stays bound here without listening: connections to it are refused
    // as with no server, and a server another test starts on port 0 cannot take it meanwhile
    // (one did, and a client meant to wait for this server signed in there).
    void HoldPort() {
        if (m_port == 0 || m_placeholder >= 0)
            return;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return;
        }
        m_placeholder = fd;
    }
    void ReleasePort() {
        if (m_placeholder >= 0)
            ::close(m_placeholder);
        m_placeholder = -1;
    }

    std::filesystem::path m_tlsCert;
    std::filesystem::path m_tlsKey;
    std::filesystem::path m_dataDir;
    std::filesystem::path m_configFile;
    unsigned short m_port = 0;
    int m_placeholder = -1;
    std::unique_ptr<Server> m_server;
};

} // namespace cloud::test
