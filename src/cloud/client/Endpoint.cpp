#include "Endpoint.h"

#include <charconv>

namespace cloud {

std::optional<Endpoint> Endpoint::Parse(const std::string& url) {
    std::string rest = url;
    bool tls = false;
    for (auto [scheme, secure] :
         {std::pair{"ws://", false}, {"http://", false}, {"wss://", true}, {"https://", true}}) {
        const std::string s = scheme;
        if (rest.rfind(s, 0) == 0) {
            rest = rest.substr(s.size());
            tls = secure;
            break;
        }
    }
    if (rest.find("://") != std::string::npos)
        return std::nullopt; // other schemes
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        if (slash + 1 != rest.size())
            return std::nullopt; // a base path is not part of the protocol
        rest.resize(slash);
    }
    std::string host;
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        // The brackets are dropped from the stored host: "[::1]:8080" gives "::1" and "8080".
        // HostHeader puts them back.
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return std::nullopt;
            portText = rest.substr(close + 2);
            if (portText.empty())
                return std::nullopt;
        }
    } else {
        auto colon = rest.rfind(':');
        // Without a colon, colon is npos and substr takes the whole text as the host.
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return std::nullopt;
        }
    }
    if (host.empty())
        return std::nullopt;
    if (portText.empty()) {
        if (!tls)
            return std::nullopt;
        portText = "443";
    }
    // The wider type lets 70000 be seen and refused instead of wrapping to 4464 in 16 bits. The
    // end check refuses trailing text such as "80a".
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
        return std::nullopt;
    return Endpoint{host, static_cast<std::uint16_t>(port), tls, nullptr};
}

std::string Endpoint::HostHeader() const {
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

} // namespace cloud
