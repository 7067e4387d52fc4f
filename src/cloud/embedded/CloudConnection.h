#pragma once
// How the game reaches its cloud: a given server, the embedded default on 127.0.0.1, or none.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cloud/client/Client.h"
#include "cloud/protocol/Result.h"

namespace cloud {

class Server;

enum class CloudMode {
    Embedded, ///< no address set: run the server in this process, or use the one already on the port
    Remote,   ///< --cloud URL
    Offline,  ///< --offline: no connection at all
};

struct CloudSettings {
    CloudMode mode = CloudMode::Embedded;
    std::string url;                           ///< Remote only
    std::filesystem::path dataDir;             ///< client files; the embedded server's database too
    Poster post;                               ///< the game's main-thread poster
    SecretStore secrets;                       ///< optional: the game's encrypted store
    std::uint16_t embeddedPort = kDefaultPort; ///< 127.0.0.1 port of the embedded default
    /// The embedded server's folder; empty: dataDir / "cloud-server". Every game of one player on
    /// the machine names the same folder, so whichever of them serves, it serves the same data.
    std::filesystem::path serverDataDir;
    /// How often a game that uses another game's server looks whether that server is still there.
    std::chrono::milliseconds takeOverCheck{500};
};

class CloudConnection {
public:
    /// Fails only for a bad address or an unusable data folder.
    static Result<std::unique_ptr<CloudConnection>> Open(CloudSettings settings);
    ~CloudConnection();

    Client& GetClient() { return *m_client; }
    /// True when this process runs the embedded server (from the start, or since it took over).
    bool OwnsServer() const { return m_owns; }
    /// The address the client uses; empty when offline.
    const std::string& Url() const { return m_url; }

private:
    CloudConnection() = default;
    /// Starts the embedded server here; false when the port is taken.
    bool TryStartServer();
    /// Embedded mode without a server of its own: when the serving game quits, start one here.
    void WatchForTakeOver();

    CloudSettings m_settings;
    std::mutex m_mutex; // guards m_server and m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<bool> m_owns{false};
    std::unique_ptr<Server> m_server;
    std::unique_ptr<Client> m_client;
    std::string m_url;
    std::thread m_watcher;
};

} // namespace cloud
