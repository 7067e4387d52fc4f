#pragma once
// How the game reaches its cloud: a given server, the embedded default on 127.0.0.1, or none.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/client/Client.h"
#include "cloud/protocol/Result.h"

namespace cloud {

class Server;

enum class CloudMode {
  Embedded,  ///< no address set: run the server in this process, or use the one already on the port
  Remote,    ///< --cloud URL
  Offline,   ///< --offline: no connection at all
};

struct CloudSettings {
  CloudMode mode = CloudMode::Embedded;
  std::string url;                           ///< Remote only
  std::filesystem::path dataDir;             ///< client files; the embedded server's database too
  Poster post;                               ///< the game's main-thread poster
  SecretStore secrets;                       ///< optional: the game's encrypted store
  std::uint16_t embeddedPort = kDefaultPort;  ///< 127.0.0.1 port of the embedded default
};

class CloudConnection {
public:
  /// Fails only for a bad address or an unusable data folder.
  static Result<std::unique_ptr<CloudConnection>> Open(CloudSettings settings);
  ~CloudConnection();

  Client& GetClient() { return *m_client; }
  /// True when this process runs the embedded server.
  bool OwnsServer() const { return m_server != nullptr; }
  /// The address the client uses; empty when offline.
  const std::string& Url() const { return m_url; }

private:
  CloudConnection() = default;
  std::unique_ptr<Server> m_server;
  std::unique_ptr<Client> m_client;
  std::string m_url;
};

}  // namespace cloud
