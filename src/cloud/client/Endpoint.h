#pragma once
// Where the cloud listens, parsed from "ws://host:port", "http://host:port" or "host:port".
#include <cstdint>
#include <optional>
#include <string>

namespace cloud {

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;

  /// Nullopt for anything that is not a plain ws/http address with a host and a port.
  static std::optional<Endpoint> Parse(const std::string& url);
  std::string HostHeader() const { return host + ":" + std::to_string(port); }
  std::string HttpBase() const { return "http://" + HostHeader(); }
};

}  // namespace cloud
