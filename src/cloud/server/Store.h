#pragma once
// Storage behind bingo-cloud. Each Store instance is used by one thread at a time, so
// implementations need not be thread-safe: the server's storage thread has one for every write,
// and each read thread has its own connection for gets and queries. SqliteStore and
// PostgresStore share these semantics.

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Result.h"
#include "cloud/server/ParsedDocuments.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

/// The final state a transaction gives one document: fields, or nullopt for a deletion.
struct FinalWrite {
    std::string path;
    std::optional<Map> fields;
    /// MapToText(*fields), when the body already made it (PlanAhead): the store writes it as is.
    std::shared_ptr<const std::string> text = nullptr;
};

/// One committed change: the new state (doc.exists false for a deletion) and the commit's sequence number.
struct DocChange {
    Document doc;
    std::int64_t seq = 0;
    /// MapToText(doc.fields) as the store wrote it, when it did: listeners get the same bytes.
    std::shared_ptr<const std::string> fieldsText;
};

/// Reads inside a transaction; on PostgreSQL the rows read are locked until the commit.
class TxnReader {
public:
    virtual ~TxnReader() = default;
    virtual Result<Document> Get(const std::string& path) = 0;
    /// The version of the document at `path`, -1 when there is none: all a check of an earlier
    /// read needs, so a store may answer it without the document's fields.
    virtual Result<std::int64_t> Version(const std::string& path) {
        auto doc = Get(path);
        if (!doc)
            return doc.Err();
        return doc->exists ? doc->version : std::int64_t{-1};
    }
    /// How many documents lie directly in `collection`.
    virtual Result<std::int64_t> Count(const std::string& collection) = 0;
};

using TxnBody = std::function<Result<std::vector<FinalWrite>>(TxnReader&)>;

/// Runs a transaction body; an exception out of it becomes an "internal" error, so no store is
/// left with its transaction open.
inline Result<std::vector<FinalWrite>> RunTxnBody(const TxnBody& body, TxnReader& reader) {
    try {
        return body(reader);
    } catch (const std::exception& e) {
        return MakeError("internal", e.what());
    }
}

/// A new player's account: only a hash of its refresh secret is kept.
struct AccountRecord {
    std::string uid;
    std::string secretHash;
    std::int64_t createdMicros = 0;
};

struct ObjectRecord {
    std::string name;
    std::string contentType;
    std::string data;
    std::string md5Hex;
    std::string owner;
    std::int64_t updatedMicros = 0;
};

struct EventRecord {
    std::int64_t id = 0;
    std::string kind;
    std::string name;
    std::string uid;
    std::string paramsJson; ///< typed map encoding of the parameters
    std::int64_t timeMicros = 0;
};

struct PushRecord {
    std::int64_t id = 0;
    std::string token;
    std::string text;
    std::int64_t sentMicros = 0;
};

class Store {
public:
    virtual ~Store() = default;

    virtual Result<Document> Get(const std::string& path) = 0;
    /// Get's document encoded for the wire (EncodeDocument), on the thread that reads it.
    virtual Result<SharedFrame::Piece> GetEncoded(const std::string& path) {
        auto doc = Get(path);
        if (!doc)
            return doc.Err();
        return EncodeDocument(*doc);
    }
    /// Every document directly in `collection`, with the sequence number the read reflects.
    virtual Result<std::vector<Document>> ListCollection(const std::string& collection, std::int64_t& readSeq) = 0;
    /// Every collection holding documents whose path begins with `prefix` (the room clean-up
    /// finds member collections with "salas/").
    virtual Result<std::vector<std::string>> CollectionsUnder(const std::string& prefix) = 0;
    /// The documents of the query's collection that may match it, found through the field index
    /// when one applies (QueryPlan): every match, or with `everyMatch` false at least the first
    /// `limit` in order. Callers filter, order and cut them (EvaluateQuery).
    virtual Result<std::vector<Document>> QueryCandidates(const Query& query, bool everyMatch, std::int64_t& readSeq) {
        (void)everyMatch;
        return ListCollection(query.collection, readSeq);
    }
    /// Runs `body` in one transaction and applies what it returns atomically, every changed
    /// document taking one new sequence number. An error from `body` rolls back; a write conflict
    /// answers "aborted".
    Result<std::vector<DocChange>> Transact(const TxnBody& body) { return std::move(TransactBatch({body}).front()); }
    /// A group commit: runs the bodies in order inside one storage transaction, each as if alone
    /// (it sees the writes of those before it and takes its own sequence number); one that fails
    /// leaves no trace and the others go on. A single durable commit ends the batch, so every
    /// result, success or error, holds only once it is final. One result per body, in order.
    virtual std::vector<Result<std::vector<DocChange>>> TransactBatch(const std::vector<TxnBody>& bodies) = 0;
    /// The highest sequence number committed so far.
    virtual Result<std::int64_t> CurrentSeq() = 0;

    virtual Status CreateAccount(const std::string& uid, const std::string& secretHash, std::int64_t nowMicros) = 0;
    /// Creates several accounts with a single durable commit, each as if alone (one that fails
    /// leaves the others); one status per account, in order, each final once returned.
    virtual std::vector<Status> CreateAccounts(const std::vector<AccountRecord>& accounts);
    virtual Result<std::optional<std::string>> FindAccount(const std::string& secretHash) = 0;

    virtual Status PutObject(const ObjectRecord& object) = 0;
    virtual Result<std::optional<ObjectRecord>> GetObject(const std::string& name) = 0;

    virtual Result<ConfigSnapshot> GetConfig() = 0;
    /// Sets keys (an empty optional removes the key); the version grows when anything changed.
    virtual Result<std::int64_t>
    SetConfig(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) = 0;

    virtual Status AddEvent(const EventRecord& event) = 0;
    virtual Result<std::vector<EventRecord>>
    ListEvents(const std::optional<std::string>& name, std::optional<std::int64_t> sinceMicros, std::int64_t limit) = 0;

    virtual Status RegisterPushToken(const std::string& token, const std::string& uid, std::int64_t nowMicros) = 0;
    virtual Result<std::int64_t> EnqueuePush(const std::string& token, const std::string& text,
                                             std::int64_t nowMicros) = 0;
    /// Unacknowledged messages for `token` (all tokens when empty) with an id above `afterId`.
    virtual Result<std::vector<PushRecord>> PendingPush(const std::string& token, std::int64_t afterId) = 0;
    virtual Status AckPush(const std::string& token, std::int64_t id) = 0;

    /// A secret shared by every node on this storage, created once (used for the token key on PostgreSQL).
    virtual Result<std::string> SharedSecret(const std::string& name, const std::string& valueIfNew) = 0;

    virtual Status Ping() = 0;
    /// Keeps parsed documents in `cache`, which other connections to the same storage may share.
    virtual void ShareCache(const std::shared_ptr<ParsedDocuments>& cache) { (void)cache; }

    /// Changes committed by other nodes sharing this storage: (path, sequence) pairs.
    using RemoteChangeHandler = std::function<void(std::vector<std::pair<std::string, std::int64_t>>)>;
    /// Starts following other nodes' commits (PostgreSQL); `handler` runs on a thread of the store's own.
    /// `reconnected` runs there too when the connection that follows them came back after a loss:
    /// notifications sent meanwhile are gone, so everything listened to must be read again.
    virtual Status StartRemoteChanges(const std::string& nodeId, const RemoteChangeHandler& handler,
                                      const std::function<void()>& reconnected) {
        (void)nodeId;
        (void)handler;
        (void)reconnected;
        return OkStatus();
    }
    virtual void StopRemoteChanges() {}
    /// Whether other nodes may share this storage (then the token key lives in it).
    virtual bool Shared() const { return false; }
};

/// Opens "sqlite:PATH" or "postgresql://…"; `dataDir` holds the default SQLite file.
Result<std::unique_ptr<Store>> OpenStore(const std::string& url);

} // namespace cloud
