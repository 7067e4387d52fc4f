#include "Endpoint.h"

#include <charconv>

namespace cloud {

std::optional<Endpoint> Endpoint::Parse(const std::string& url) {
  std::string rest = url;
  for (const char* scheme : {"ws://", "http://"}) {
    const std::string s = scheme;
    if (rest.rfind(s, 0) == 0) {
      rest = rest.substr(s.size());
      break;
    }
  }
  if (rest.find("://") != std::string::npos) return std::nullopt;  // wss, https and others
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    if (slash + 1 != rest.size()) return std::nullopt;  // a base path is not part of the protocol
    rest.resize(slash);
  }
  std::string host;
  std::string portText;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    host = rest.substr(1, close - 1);
    portText = rest.substr(close + 2);
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
  }
  if (host.empty() || portText.empty()) return std::nullopt;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
    return std::nullopt;
  return Endpoint{host, static_cast<std::uint16_t>(port)};
}

}  // namespace cloud
