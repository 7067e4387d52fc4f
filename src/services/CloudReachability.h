#pragma once
// Network reachability on the desktop, read from the cloud: reachable through the local network
// while the client is online, or while the cloud's port answers a connection attempt (so that a
// first launch, which has no account yet and so no session, still sees the network).

#include "services/NetworkManager.h"

#include <atomic>
#include <future>
#include <string>

namespace cloud {
class Client;
}

namespace Brevant {

class CloudReachability {
public:
    /// `url` is the client's address ("ws://HOST:PORT"); empty: never reachable.
    CloudReachability(cloud::Client* client, const std::string& url);
    ~CloudReachability();
    CloudReachability(const CloudReachability&) = delete;
    CloudReachability& operator=(const CloudReachability&) = delete;

    /// Never blocks: answers from the client's state or the last finished probe, and starts a
    /// new probe in the background when none is running.
    NetworkReachability Read();

private:
    cloud::Client* m_client;
    std::string m_host;
    unsigned short m_port = 0;
    std::future<bool> m_probe;
    bool m_lastProbe = false;
};

} // namespace Brevant
