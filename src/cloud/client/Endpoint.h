#pragma once
// Where the cloud listens, parsed from "ws://host:port", "wss://host[:port]", "http://host:port",
// "https://host[:port]" or "host:port".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace cloud {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool tls = false; ///< wss:// or https://
    /// Set by the client for a TLS endpoint: verifies the server's certificate.
    std::shared_ptr<boost::asio::ssl::context> tlsContext;

    /// Nullopt for anything that is not such an address. A plain address needs its port; a TLS one
    /// defaults to 443 (the usual port of a reverse proxy).
    static std::optional<Endpoint> Parse(const std::string& url);
    std::string HostHeader() const;
    std::string HttpBase() const { return (tls ? "https://" : "http://") + HostHeader(); }
};

} // namespace cloud
