#include "cloud/embedded/CloudConnection.h"

#include <spdlog/spdlog.h>

#include "cloud/client/Endpoint.h"
#include "cloud/server/Server.h"

namespace cloud {

Result<std::unique_ptr<CloudConnection>> CloudConnection::Open(CloudSettings settings) {
  std::unique_ptr<CloudConnection> connection(new CloudConnection());
  switch (settings.mode) {
    case CloudMode::Offline:
      spdlog::info("cloud: offline; no cloud connection");
      break;
    case CloudMode::Remote:
      if (!Endpoint::Parse(settings.url))
        return MakeError("invalid-argument", "not a cloud address (ws://HOST:PORT): " + settings.url);
      connection->m_url = settings.url;
      break;
    case CloudMode::Embedded: {
      if (settings.dataDir.empty()) return MakeError("invalid-argument", "the embedded cloud needs a data folder");
      ServerOptions options;
      options.listenAddress = "127.0.0.1";
      options.port = settings.embeddedPort;
      options.dataDir = settings.dataDir / "cloud-server";
      auto server = std::make_unique<Server>();
      auto started = server->Start(options);
      if (started) {
        spdlog::info("cloud: embedded server on 127.0.0.1:{}", *started);
        connection->m_server = std::move(server);
      } else {
        // Most often another game on this machine already serves the port: use it.
        spdlog::info("cloud: using the server already on 127.0.0.1:{} ({})", settings.embeddedPort,
                     started.Err().message);
      }
      connection->m_url = "ws://127.0.0.1:" + std::to_string(settings.embeddedPort);
      break;
    }
  }
  ClientOptions options;
  options.url = connection->m_url;
  options.dataDir = settings.dataDir;
  options.post = std::move(settings.post);
  options.secrets = std::move(settings.secrets);
  connection->m_client = std::make_unique<Client>(std::move(options));
  return connection;
}

CloudConnection::~CloudConnection() {
  m_client.reset();  // the client first: it talks to the server until it is gone
  if (m_server) m_server->Stop();
}

}  // namespace cloud
