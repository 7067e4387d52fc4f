#pragma once
// The game's cloud client: account, documents, listeners, transactions, files, remote
// configuration, analytics and push, over one WebSocket session plus HTTP.
//
// Every public call returns at once and is safe from any thread. Every result and every
// listener snapshot is handed to ClientOptions::post, never run on the I/O thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/client/ImageLoader.h"
#include "cloud/client/SecretStore.h"
#include "cloud/client/Transaction.h"
#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Result.h"
#include "cloud/protocol/Value.h"

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace cloud {

enum class ConnectionState { Offline, Connecting, Online };
const char* ConnectionStateName(ConnectionState state);

struct ClientOptions {
    /// "ws://host:port" (or "http://…", "host:port"), or "wss://host[:port]" / "https://…" for TLS.
    /// Empty: an offline client that never connects.
    std::string url;
    /// TLS: a PEM file of certificate authorities trusted besides the system's (tests, a private CA).
    std::filesystem::path tlsCaFile;
    /// Keeps the account file, the write queue, the image and configuration caches. Empty: memory only.
    std::filesystem::path dataDir;
    /// Runs a callback on the game's main thread. Required.
    Poster post;
    /// Where the refresh secret lives; default: "cloud/account.json" (0600) in dataDir.
    SecretStore secrets;
    /// Shared I/O context (load generator); when null the client runs its own I/O thread.
    boost::asio::io_context* ioContext = nullptr;
    std::chrono::milliseconds backoffInitial{250};
    std::chrono::milliseconds backoffMax{8000};
    /// Writes in flight at once while a backlog drains.
    std::size_t writeWindow = 32;
    std::uint64_t seed = 0; ///< 0: random
};

struct DocumentSnapshot {
    Document doc;
    bool fromCache = false; ///< answered from the last known state while offline
};

struct QuerySnapshot {
    std::vector<Document> docs;       ///< the full current result, in order
    std::vector<QueryChange> changes; ///< what changed since the previous snapshot
    bool fromCache = false;
};

using ListenerId = std::int64_t;

struct RemoteValue {
    bool exists = false;
    std::string text;
    /// The number form; 0 when the text is not a number.
    double Number() const;
};

enum class FetchStatus { Success, Failure, Pending };
struct FetchResult {
    FetchStatus status = FetchStatus::Pending;
    std::string failureReason; ///< "error", "throttled" or "invalid" on failure
    bool changed = false;      ///< the activated values differ from the previous ones
};

struct PushMessage {
    std::string msgId;
    std::string from; ///< the sender: always "bingo-cloud"
    std::string text;
    Timestamp sentAt;
};

constexpr int kTransactionAttempts = 5;

class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Account. The kept refresh secret makes every launch sign in to the same account.
    void SignInAnonymously(std::function<void(Result<std::string>)> done);
    /// The player id, known from the previous launch before this one has signed in; empty if none.
    std::string CurrentUserId() const;

    // Documents. Writes are queued on disk and sent in order; done fires on the server's answer.
    void Set(const std::string& path, Map fields, SetMode mode, std::function<void(Status)> done = {});
    void Update(const std::string& path, Map fields, std::function<void(Status)> done = {});
    void Delete(const std::string& path, std::function<void(Status)> done = {});
    void Get(const std::string& path, std::function<void(Result<DocumentSnapshot>)> done);
    void RunQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> done);
    ListenerId ListenDocument(const std::string& path, std::function<void(Result<DocumentSnapshot>)> onSnapshot);
    ListenerId ListenQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> onSnapshot);
    /// After it returns on the main thread no further snapshot of that listener runs.
    void StopListening(ListenerId id);
    /// Fails at once while offline; retried on conflict up to kTransactionAttempts attempts.
    void RunTransaction(TransactionFunction function, std::function<void(Result<Value>)> done);

    // File store.
    void Upload(const std::string& objectName, std::string bytes, const std::string& contentType,
                std::function<void(Result<ObjectInfo>)> done);
    /// The public address of an object's raw content (empty for an offline client).
    std::string DownloadUrl(const std::string& objectName) const;
    void Download(const std::string& objectName, std::function<void(Result<std::string>)> done);
    ImageLoader& Images();

    // Remote configuration.
    void FetchAndActivate(std::function<void(FetchResult)> done);
    RemoteValue GetValue(const std::string& key) const;
    FetchResult LastFetch() const;

    // Analytics and attribution events ("analytics" or "attribution"); queued like writes.
    void LogEvent(const std::string& name, Map params, const std::string& kind = "analytics");

    // Push messaging.
    void GetToken(std::function<void(Result<std::string>)> done);
    void SetMessageHandler(std::function<void(PushMessage)> handler);

    // Connection.
    ConnectionState GetConnectionState() const;
    void SetConnectionHandler(std::function<void(ConnectionState)> handler);
    /// Cuts the current connection as a network loss would; the client reconnects with backoff.
    void DropConnection();
    /// Writes and events not yet acknowledged by the server.
    std::size_t PendingWrites() const;

    struct Impl;

private:
    struct OwnIo;
    std::unique_ptr<OwnIo> m_own;
    std::shared_ptr<Impl> m_impl;
    std::unique_ptr<ImageLoader> m_images;
};

} // namespace cloud
