#pragma once
// bingo-cloud: one port serving HTTP (sign-in, files, config, health, metrics) and the WebSocket
// document protocol. Embeddable: the game starts one in-process.

#include "cloud/protocol/Result.h"
#include "cloud/server/ServerOptions.h"

#include <memory>

namespace cloud {

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Opens the storage, binds the port and starts serving on its own threads; returns the bound port.
    Result<unsigned short> Start(ServerOptions options);
    /// Stops serving and closes every connection; safe to call twice.
    void Stop();
    bool Running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace cloud
