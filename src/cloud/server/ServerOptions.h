#pragma once
// Settings of one bingo-cloud node.

#include "cloud/protocol/Messages.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace cloud {

struct ServerOptions {
    std::string listenAddress = "127.0.0.1";
    unsigned short port = kDefaultPort; ///< 0 picks a free port
    /// "sqlite:PATH" or "postgresql://…"; empty means "sqlite:" + dataDir/bingo-cloud.db.
    std::string db;
    std::filesystem::path dataDir = "bingo-cloud-data";
    /// A JSON object of remote configuration keys applied at start; empty for none.
    std::filesystem::path configFile;
    Limits limits;
    double requestsPerSecond = 100;
    double requestBurst = 200;
    std::int64_t tokenTtlSeconds = 3600;
    /// PEM certificate chain and private key: both set, the port serves only https:// and wss://.
    std::filesystem::path tlsCertFile;
    std::filesystem::path tlsKeyFile;
    /// A connection must deliver each request's headers (and finish its TLS handshake) this soon.
    std::chrono::milliseconds headerTimeout{10000};
    /// Sign-ins (anonymous and refresh) per client address: sustained per minute, and bursts.
    double signInsPerMinute = 30;
    double signInBurst = 20;
    /// The reverse proxy's address: its requests are counted by their X-Forwarded-For client.
    std::string trustedProxy;
    std::chrono::milliseconds pushPollInterval{500};
    /// Rooms whose "ultima_actualizacion" has not changed for this long are removed with their
    /// member documents; zero keeps every room.
    std::chrono::milliseconds roomStaleAfter{std::chrono::minutes(15)};
    /// How often the clean-up looks; member documents whose room is gone are removed once they
    /// have been seen without it for this long.
    std::chrono::milliseconds roomSweepInterval{std::chrono::minutes(1)};
    /// Threads serving connections (`--io-threads`); 0 picks half the machine's cores (rounded
    /// up), 1 to 8.
    unsigned ioThreads = 0;
    /// The browser game's site (scripts/build-web writes it), served at /play/; empty serves none.
    std::filesystem::path webRoot;
};

/// The storage address the options name.
inline std::string ResolveDbUrl(const ServerOptions& options) {
    if (!options.db.empty())
        return options.db;
    return "sqlite:" + (options.dataDir / "bingo-cloud.db").string();
}

} // namespace cloud
