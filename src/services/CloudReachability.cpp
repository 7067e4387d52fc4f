/*
 * Answers whether the network is reachable from two sources: the cloud client's own state, and a
 * connection attempt to the cloud's address when the client is not online. The attempt runs in the
 * background and each Read collects a finished one, so an answer can lag behind by one probe.
 */
#include "services/CloudReachability.h"

#include "platform/TcpProbe.h"

#include "cloud/client/Client.h"

#include <chrono>

namespace Brevant {

namespace {
// "ws://host:port", "http://host:port" or "host:port"; false when no port can be read.
bool SplitAddress(std::string url, std::string& host, unsigned short& port) {
    // The scheme goes first, or its slashes would be taken for the start of a path.
    if (auto p = url.find("://"); p != std::string::npos)
        url = url.substr(p + 3);
    if (auto slash = url.find('/'); slash != std::string::npos)
        url = url.substr(0, slash);
    const auto colon = url.rfind(':');
    if (colon == std::string::npos || colon + 1 >= url.size())
        return false;
    host = url.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        const int n = std::stoi(url.substr(colon + 1));
        if (n <= 0 || n > 65535)
            return false;
        port = static_cast<unsigned short>(n);
    } catch (...) {
        return false;
    }
    return !host.empty();
}
} // namespace

CloudReachability::CloudReachability(cloud::Client* client, const std::string& url) : m_client(client) {
    // Port 0 marks an unusable address, as SplitAddress accepts only 1 to 65535; Read then starts
    // no probe.
    if (!SplitAddress(url, m_host, m_port))
        m_port = 0;
}

CloudReachability::~CloudReachability() {
    if (m_probe.valid())
        m_probe.wait();
}

NetworkReachability CloudReachability::Read() {
    if (m_client && m_client->GetConnectionState() == cloud::ConnectionState::Online)
        return NetworkReachability::ReachableViaLocalAreaNetwork;
    if (m_port == 0)
        return NetworkReachability::NotReachable;
#ifdef __EMSCRIPTEN__
    // A page has no thread to probe on, and its probe (the browser's own reading) never blocks.
    return platform::TcpReachable(m_host, m_port, std::chrono::milliseconds(0))
               ? NetworkReachability::ReachableViaLocalAreaNetwork
               : NetworkReachability::NotReachable;
#else
    // A zero wait only polls. get() leaves the future invalid, which lets the next test start a
    // new probe in this same call.
    if (m_probe.valid() && m_probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        m_lastProbe = m_probe.get();
    if (!m_probe.valid())
        m_probe = std::async(std::launch::async, [host = m_host, port = m_port] {
            return platform::TcpReachable(host, port, std::chrono::milliseconds(500));
        });
    // False until a first probe has succeeded.
    return m_lastProbe ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
#endif
}

} // namespace Brevant
