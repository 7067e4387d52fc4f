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
    std::chrono::milliseconds pushPollInterval{500};
    /// Threads serving connections; 0 picks a quarter of the machine's cores, 1 to 4.
    unsigned ioThreads = 0;
};

/// The storage address the options name.
inline std::string ResolveDbUrl(const ServerOptions& options) {
    if (!options.db.empty()) return options.db;
    return "sqlite:" + (options.dataDir / "bingo-cloud.db").string();
}

} // namespace cloud
