#pragma once
// Whether a TCP server answers at an address: the desktop's reading of network reachability.

#include <chrono>
#include <string>

namespace platform {

/// Connects to host:port and closes at once; false on any error or after `timeout`. Blocking.
bool TcpReachable(const std::string& host, unsigned short port, std::chrono::milliseconds timeout);

} // namespace platform
