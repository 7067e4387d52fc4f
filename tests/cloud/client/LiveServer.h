#pragma once
// A real bingo-cloud on a loopback port, restartable on the same port with the same database.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cloud/server/Server.h"

namespace cloud::test {

class LiveServer {
public:
    explicit LiveServer(std::filesystem::path dataDir, std::filesystem::path configFile = {})
        : m_dataDir(std::move(dataDir)), m_configFile(std::move(configFile)) {}
    ~LiveServer() { Stop(); }

    /// Port 0 the first time; the same port on every restart.
    void Start() {
        ServerOptions options;
        options.listenAddress = "127.0.0.1";
        options.port = m_port;
        options.dataDir = m_dataDir;
        options.configFile = m_configFile;
        options.tlsCertFile = m_tlsCert;
        options.tlsKeyFile = m_tlsKey;
        m_server = std::make_unique<Server>();
        auto port = m_server->Start(options);
        ASSERT_TRUE(port.Ok()) << port.Err().message;
        m_port = *port;
    }
    void Stop() {
        if (m_server)
            m_server->Stop();
        m_server.reset();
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
    std::filesystem::path m_tlsCert;
    std::filesystem::path m_tlsKey;
    std::filesystem::path m_dataDir;
    std::filesystem::path m_configFile;
    unsigned short m_port = 0;
    std::unique_ptr<Server> m_server;
};

} // namespace cloud::test
