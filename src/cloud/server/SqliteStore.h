#pragma once
// SQLite storage: one file in WAL mode, synchronous=FULL so an acknowledged commit survives kill -9.

#include "cloud/server/ParsedDocuments.h"
#include "cloud/server/Store.h"

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace cloud {

class SqliteStore final : public Store {
public:
    static Result<std::unique_ptr<Store>> Open(const std::string& file);
    ~SqliteStore() override;

    Result<Document> Get(const std::string& path) override;
    Result<SharedFrame::Piece> GetEncoded(const std::string& path) override;
    Result<std::vector<Document>> ListCollection(const std::string& collection, std::int64_t& readSeq) override;
    Result<std::vector<std::string>> CollectionsUnder(const std::string& prefix) override;
    Result<std::vector<Document>> QueryCandidates(const Query& query, bool everyMatch, std::int64_t& readSeq) override;
    std::vector<Result<std::vector<DocChange>>> TransactBatch(const std::vector<TxnBody>& bodies) override;
    Result<std::int64_t> CurrentSeq() override;
    Status CreateAccount(const std::string& uid, const std::string& secretHash, std::int64_t nowMicros) override;
    std::vector<Status> CreateAccounts(const std::vector<AccountRecord>& accounts) override;
    Result<std::optional<std::string>> FindAccount(const std::string& secretHash) override;
    Status PutObject(const ObjectRecord& object) override;
    Result<std::optional<ObjectRecord>> GetObject(const std::string& name) override;
    Result<ConfigSnapshot> GetConfig() override;
    Result<std::int64_t>
    SetConfig(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) override;
    Status AddEvent(const EventRecord& event) override;
    Result<std::vector<EventRecord>> ListEvents(const std::optional<std::string>& name,
                                                std::optional<std::int64_t> sinceMicros, std::int64_t limit) override;
    Status RegisterPushToken(const std::string& token, const std::string& uid, std::int64_t nowMicros) override;
    Result<std::int64_t> EnqueuePush(const std::string& token, const std::string& text,
                                     std::int64_t nowMicros) override;
    Result<std::vector<PushRecord>> PendingPush(const std::string& token, std::int64_t afterId) override;
    Status AckPush(const std::string& token, std::int64_t id) override;
    Result<std::string> SharedSecret(const std::string& name, const std::string& valueIfNew) override;
    Status Ping() override;
    void ShareCache(const std::shared_ptr<ParsedDocuments>& cache) override {
        m_cache = cache;
        m_trust = 0; // nothing in that cache is this connection's yet
    }

private:
    explicit SqliteStore(sqlite3* db) : m_db(db) {}
    Status Exec(const char* sql);
    Status BuildIndex();
    /// Runs one body of the open transaction and writes its result, its changes taking the
    /// sequence number after `lastSeq`, which it advances. The savepoint that can undo the writes
    /// is opened only once there are some (`saved`), since a body only reads until then.
    Result<std::vector<DocChange>> ApplyBody(const TxnBody& body, PendingStates& pending, std::int64_t& lastSeq,
                                             bool& saved);

    void CheckpointLoop(const std::string& file);

    sqlite3* m_db;
    std::shared_ptr<ParsedDocuments> m_cache = std::make_shared<ParsedDocuments>(); ///< parsed states, maybe shared
    // The tag this connection's committed states carry in the cache, renewed whenever another
    // connection may have written (PRAGMA data_version moved) or a group failed.
    std::uint64_t m_trust = 0;
    std::int64_t m_dataVersion = -1;
    // WAL checkpoints run here, on a connection of their own, never inside a commit.
    std::thread m_checkpointer;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stop = false;
};

} // namespace cloud
