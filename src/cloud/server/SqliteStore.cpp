/*
 * Keeps documents, their query index, accounts, stored objects, configuration, events, push
 * messages and shared secrets in one SQLite database, through a single connection and its cache of
 * prepared statements. Document reads take a parsed state from memory when its version still
 * matches the row. Document writes arrive as a group of transaction bodies that run in one
 * transaction with one COMMIT; each body that writes gets its own savepoint and sequence number,
 * and the parsed states reach the shared cache only after the COMMIT. Since the methods share the
 * connection, a BEGIN while another transaction is open on it fails, so transactions must not
 * overlap. A thread with a second connection checkpoints the write-ahead log until the destructor
 * stops it.
 */
#include "cloud/server/SqliteStore.h"

#include "cloud/protocol/Path.h"
#include "cloud/server/QueryIndex.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace cloud {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so the error has to be built before
// another statement runs on `db`.
Error DbError(sqlite3* db, const std::string& what) { return MakeError("internal", what + ": " + sqlite3_errmsg(db)); }

// Prepared statements kept per connection and statement text: preparing costs more than running
// most of these. A statement in use is out of the cache, so nesting the same text is safe.
class StmtCache {
public:
    // Leaves a null slot behind while the statement is out, so a nested Take of the same text
    // prepares a second one. Returns null when preparing fails, which Stmt turns into an error at
    // Step. The caller owns the result until it hands it to Give.
    static sqlite3_stmt* Take(sqlite3* db, const char* sql) {
        {
            // The lock covers the map lookup only; preparing happens outside it, so one
            // connection's slow prepare does not hold up the others.
            std::lock_guard lock(Mutex());
            auto& slots = Slots()[db];
            if (auto it = slots.find(sql); it != slots.end() && it->second)
                return std::exchange(it->second, nullptr);
        }
        sqlite3_stmt* stmt = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept for long, so it
        // avoids using up its lookaside memory for it.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }
    // Resetting ends the statement's hold on its read, and the bindings are cleared separately
    // because a reset keeps them: the next user starts with every parameter NULL, and large bound
    // values are not kept alive in the cache.
    static void Give(sqlite3* db, const char* sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        std::lock_guard lock(Mutex());
        auto& slot = Slots()[db][sql];
        // The slot is already filled when two statements of one text were out at once, as in
        // nested use. One copy is enough, so the later one is finalized.
        if (slot)
            sqlite3_finalize(stmt);
        else
            slot = stmt;
    }
    // Must run before sqlite3_close, which refuses to close a connection that still has
    // statements. Erasing the entry also matters because a later connection may be given the same
    // address, and it must not find these statements. Statements still held by a Stmt are not in
    // the cache and are not covered.
    static void Drop(sqlite3* db) {
        std::lock_guard lock(Mutex());
        auto it = Slots().find(db);
        if (it == Slots().end())
            return;
        for (auto& [sql, stmt] : it->second)
            sqlite3_finalize(stmt);
        Slots().erase(it);
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    // The inner key is the pointer, not the characters: the text must live as long as the cache,
    // as string literals do. Equal texts at two addresses merely get an entry each, but a reused
    // buffer holding a different text would be handed the wrong statement.
    static std::unordered_map<sqlite3*, std::unordered_map<const char*, sqlite3_stmt*>>& Slots() {
        static std::unordered_map<sqlite3*, std::unordered_map<const char*, sqlite3_stmt*>> slots;
        return slots;
    }
};

// One prepared statement with positional binds, from the connection's cache and back to it.
class Stmt {
public:
    // A failed prepare is not reported here: m_stmt stays null, the binds have no effect, and Step
    // answers SQLITE_ERROR. Callers can therefore chain binds and check just the result of Step.
    Stmt(sqlite3* db, const char* sql) : m_db(db), m_sql(sql), m_stmt(StmtCache::Take(db, sql)) {
        m_ok = m_stmt != nullptr;
    }
    // Giving the statement back also resets it, so the end of a Stmt's scope decides when its read
    // ends. Several methods below use an inner block for that reason.
    ~Stmt() {
        if (m_stmt)
            StmtCache::Give(m_db, m_sql, m_stmt);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool Ok() const { return m_ok; }
    // Each bind fills the next parameter, counting from 1, so calls must follow the order of the
    // placeholders. With numbered ones, the second call fills ?2 wherever and however often it
    // appears. SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries may be passed.
    Stmt& Bind(const std::string& text) {
        sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(const std::string& data) {
        sqlite3_bind_blob(m_stmt, ++m_index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Bind(std::int64_t v) {
        sqlite3_bind_int64(m_stmt, ++m_index, v);
        return *this;
    }
    Stmt& BindNull() {
        sqlite3_bind_null(m_stmt, ++m_index);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_ok ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    // Copies the value, since SQLite's pointer is valid only until the next step, reset or
    // conversion. The length is asked for after the text, so it counts the bytes of that form, and
    // embedded zero bytes survive. NULL becomes an empty string; use IsNull where the difference
    // matters.
    std::string Text(int col) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; both come back as
    // an empty string.
    std::string Blob(int col) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

private:
    sqlite3* m_db;
    const char* m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
    int m_index = 0;
};

// The row's version comes with every read; its text is fetched and parsed only when the state held
// (this transaction's own, else the cache's) is not that very version. Inside a transaction what
// is parsed stays with it until the commit, and what it already read or wrote is not read again:
// BEGIN IMMEDIATE keeps every other writer out until it ends (the losers of a burst of claims on
// one room find the winner's state this way). A state tagged `trust` (not 0) is taken for the row
// without reading it: the committing connection passes its tag only while nothing but itself has
// written since it stored those states.
Result<ParsedDocuments::Held> ReadState(sqlite3* db, const std::string& path, ParsedDocuments& cache,
                                        PendingStates* pending, std::uint64_t trust = 0) {
    // A state without fields is this transaction's own knowledge that the document is absent,
    // either deleted or looked up and not found. It is answered as an empty Held without asking
    // the database.
    if (auto own = pending ? pending->Own(path) : std::nullopt)
        return own->fields ? *own : ParsedDocuments::Held{};
    auto held = pending ? pending->Peek(path) : cache.Peek(path);
    // The shortcut that runs no statement at all. The tag must be equal, not merely present:
    // TransactBatch changes its tag whenever another connection may have written, and states
    // stored under the old tag then fall through to the version check below.
    if (pending && trust != 0 && held.fields && held.trust == trust) {
        pending->Hold(path, held.version, held.fields);
        return held;
    }
    // One statement does both the check and the fetch. With version 7 held and 7 in the row, the
    // second column is NULL and no text is copied; with 9 in the row, the text of version 9 comes
    // back to be parsed.
    Stmt s(db, "SELECT version, CASE WHEN version = ?2 THEN NULL ELSE fields END FROM docs WHERE path = ?1");
    s.Bind(path).Bind(held.version);
    int rc = s.Step();
    // No row is an ordinary answer, not an error. The absence is held too, so that a transaction
    // asking again for the same path needs no second lookup.
    if (rc == SQLITE_DONE) {
        if (pending)
            pending->Hold(path, 0, nullptr);
        return ParsedDocuments::Held{};
    }
    if (rc != SQLITE_ROW)
        return DbError(db, "read " + path);
    std::int64_t version = s.Int(0);
    if (s.IsNull(1)) {
        if (!held.fields)
            return MakeError("internal", "no text read for " + path);
        // Checked against the row: the transaction's own from here on, not read again.
        if (pending)
            pending->Hold(path, version, held.fields);
        return held;
    }
    auto fields = ParsedDocuments::Parse(path, s.Text(1));
    if (!fields)
        return fields.Err();
    // A transaction may read rows written by a group that is later rolled back, so its states go
    // to `pending`. Only reads outside a transaction fill the shared cache directly.
    if (pending)
        pending->Hold(path, version, *fields);
    else
        cache.Put(path, version, *fields);
    return ParsedDocuments::Held{version, std::move(fields).Value()};
}

// The document at `path` as a transaction or a read sees it (a copy of the held state).
Result<Document> ReadDoc(sqlite3* db, const std::string& path, ParsedDocuments& cache, PendingStates* pending,
                         std::uint64_t trust = 0) {
    // A missing document is a success with `exists` left unset and the path filled in; an error
    // means the read itself failed. The fields are copied because the held map is shared with
    // other readers and the caller may change its own.
    auto held = ReadState(db, path, cache, pending, trust);
    if (!held)
        return held.Err();
    Document d;
    d.path = path;
    if (held->fields) {
        d.exists = true;
        d.version = held->version;
        d.fields = *held->fields;
    }
    return d;
}

// A row of (path, version, fields) as a document; nullopt for a damaged row, which is skipped
// rather than failing every query.
std::optional<Document> DocFromRow(const Stmt& s) {
    // Expects path, version and fields as columns 0 to 2; callers are free to add their own from
    // column 3 on.
    Document d;
    d.path = s.Text(0);
    d.exists = true;
    d.version = s.Int(1);
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which has to
    // be caught by the conversion to a map.
    auto fields = MapFromJson(nlohmann::json::parse(s.Text(2), nullptr, false));
    if (!fields)
        return std::nullopt;
    d.fields = std::move(fields).Value();
    return d;
}

// Replaces the index entries of one document (none for a deletion).
Status WriteIndex(sqlite3* db, const std::string& path, const std::string& parent, const Map* fields) {
    // The old entries go first, found by path alone, so the caller need not know which fields were
    // indexed before. Without this, a query would still find the document under its former values.
    // It must run in the same transaction as the change to docs, or the two tables could disagree
    // after a failure.
    Stmt del(db, "DELETE FROM doc_index WHERE path = ?");
    del.Bind(path);
    if (del.Step() != SQLITE_DONE)
        return DbError(db, "index " + path);
    if (!fields)
        return OkStatus();
    for (const auto& [field, key] : IndexEntries(*fields)) {
        Stmt ins(db, "INSERT INTO doc_index(parent, field, key, path) VALUES (?, ?, ?, ?)");
        ins.Bind(parent).Bind(field).BindBlob(key).Bind(path);
        if (ins.Step() != SQLITE_DONE)
            return DbError(db, "index " + path);
    }
    return OkStatus();
}

// What a transaction body sees of the database: the group's own states first, then the cache, then
// the rows. It holds references only, so it must not outlive the ApplyBody call that creates it.
class SqliteReader final : public TxnReader {
public:
    SqliteReader(sqlite3* db, ParsedDocuments& cache, PendingStates& pending, std::uint64_t trust)
        : m_db(db), m_cache(cache), m_pending(pending), m_trust(trust) {}
    Result<Document> Get(const std::string& path) override { return ReadDoc(m_db, path, m_cache, &m_pending, m_trust); }
    // An absent document answers -1, which no stored row can have: versions are sequence numbers,
    // and those start at 1. Going through ReadState also holds the state, so a later Get of the
    // same path costs no statement.
    Result<std::int64_t> Version(const std::string& path) override {
        auto held = ReadState(m_db, path, m_cache, &m_pending, m_trust);
        if (!held)
            return held.Err();
        return held->fields ? held->version : std::int64_t{-1};
    }
    // Counts the rows themselves rather than held states. Writes of earlier bodies in the group
    // are already in the table and are counted; those of the running body are applied after it
    // returns and are not.
    Result<std::int64_t> Count(const std::string& collection) override {
        Stmt s(m_db, "SELECT COUNT(*) FROM docs WHERE parent = ?");
        s.Bind(collection);
        if (s.Step() != SQLITE_ROW)
            return DbError(m_db, "count " + collection);
        return s.Int(0);
    }

private:
    sqlite3* m_db;
    ParsedDocuments& m_cache;
    PendingStates& m_pending;
    std::uint64_t m_trust;
};

} // namespace

// Every step here can be repeated on an existing database: tables are created only if missing and
// seed rows never overwrite. The order matters, as the index needs its tables and the checkpoint
// thread starts only once everything before it has succeeded.
Result<std::unique_ptr<Store>> SqliteStore::Open(const std::string& file) {
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    // The error code is ignored on purpose of flow: if the directory could not be made, opening
    // the file below fails and reports it.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it holds the message
        // and must still be closed. It is null only when there was no memory for it.
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return MakeError("internal", "cannot open " + file + ": " + msg);
    }
    // From here the store owns the connection, so each early return below closes it through the
    // destructor, which copes with a checkpoint thread that was never started.
    std::unique_ptr<SqliteStore> store(new SqliteStore(db));
    // Waits up to 5 seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    // WAL lets readers go on while one connection writes, and synchronous=FULL syncs the log at
    // each commit, so a commit reported as done survives a power loss. That sync is the cost which
    // grouping many bodies into one COMMIT shares out.
    static const char* kSchema[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        "CREATE TABLE IF NOT EXISTS docs (path TEXT PRIMARY KEY, parent TEXT NOT NULL, version INTEGER NOT NULL, fields TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS docs_parent ON docs(parent)",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES ('seq', 0), ('config_version', 0)",
        "CREATE TABLE IF NOT EXISTS secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, created INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS objects (name TEXT PRIMARY KEY, content_type TEXT NOT NULL, data BLOB NOT NULL, md5 TEXT NOT NULL, owner TEXT NOT NULL, updated INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, params TEXT NOT NULL, time INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS events_time ON events(time)",
        "CREATE TABLE IF NOT EXISTS push_tokens (token TEXT PRIMARY KEY, uid TEXT NOT NULL, updated INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS push_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, text TEXT NOT NULL, sent INTEGER NOT NULL, acked INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS push_pending ON push_messages(token, acked)",
        "CREATE TABLE IF NOT EXISTS doc_index (parent TEXT NOT NULL, field TEXT NOT NULL, key BLOB NOT NULL, path TEXT NOT NULL, PRIMARY KEY (parent, field, key, path)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS doc_index_path ON doc_index(path)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES ('index_version', 0)",
    };
    for (const char* sql : kSchema)
        if (auto st = store->Exec(sql); !st)
            return st.Err();
    if (auto st = store->BuildIndex(); !st)
        return st.Err();
    // A checkpoint inside a commit stalls every commit of its group while the database file is
    // synced: this connection never checkpoints, a thread of the store's own does.
    if (auto st = store->Exec("PRAGMA wal_autocheckpoint=0"); !st)
        return st.Err();
    // The thread keeps a raw pointer to the store. It stays valid when the unique_ptr is moved
    // below, since the object itself does not move, and the destructor joins the thread before any
    // member goes away. The file name is copied because `file` belongs to the caller.
    store->m_checkpointer = std::thread([s = store.get(), file] { s->CheckpointLoop(file); });
    return std::unique_ptr<Store>(std::move(store));
}

// Runs on its own thread with its own connection, touching nothing of the store but the stop flag
// and its mutex and condition. A checkpoint that could not copy everything is not an error: the
// next round, about 200 ms later, carries on.
void SqliteStore::CheckpointLoop(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 100);
    std::unique_lock lock(m_stopMutex);
    while (!m_stop) {
        // The mutex is held only to look at the flag and released during the checkpoint, so the
        // destructor can set m_stop without waiting for disk work. A stop that arrives during the
        // wait ends it at once; one last checkpoint runs before the loop sees the flag.
        m_stopCv.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; });
        lock.unlock();
        // Copies what readers no longer need; never waits for them nor holds up a writer.
        int logFrames = 0, done = 0;
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &done);
        lock.lock();
    }
    sqlite3_close(db);
}

// The order is fixed: stop and join the thread that uses this object, then finalize the cached
// statements, then close the connection, which would stay open if any statement were left.
SqliteStore::~SqliteStore() {
    {
        // The flag is set under the mutex so that the change cannot fall between the loop's check
        // and its wait, where the notification would be lost and the join would have to sit out
        // the timeout.
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCv.notify_all();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    StmtCache::Drop(m_db);
    sqlite3_close(m_db);
}

Status SqliteStore::Exec(const char* sql) {
    Stmt s(m_db, sql);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE)
        return MakeError("internal", std::string("sqlite: ") + sqlite3_errmsg(m_db));
    return OkStatus();
}

Result<Document> SqliteStore::Get(const std::string& path) { return ReadDoc(m_db, path, *m_cache, nullptr); }

// Gives the same answer as encoding the result of Get, including a document marked as not existing
// when there is no row. The envelope carries path and version while the fields are passed
// separately as text.
Result<SharedFrame::Piece> SqliteStore::GetEncoded(const std::string& path) {
    // Encoded from the held state itself: a burst of claims reads the same rooms thousands of
    // times, and copying each room's map only to encode it cost more than the statement.
    auto held = ReadState(m_db, path, *m_cache, nullptr);
    if (!held)
        return held.Err();
    Document envelope;
    envelope.path = path;
    if (!held->fields)
        return EncodeDocument(envelope);
    envelope.exists = true;
    envelope.version = held->version;
    return EncodeDocument(envelope, MapToText(*held->fields));
}

Result<std::vector<Document>> SqliteStore::ListCollection(const std::string& collection, std::int64_t& readSeq) {
    // A plain BEGIN takes no write lock, and its snapshot is fixed by the first read. The sequence
    // number and the rows therefore belong to the same moment: with readSeq at 41, every commit up
    // to 41 is in the list and 42 is not, so a caller can continue from changes numbered above
    // readSeq.
    if (auto st = Exec("BEGIN"); !st)
        return st.Err();
    std::vector<Document> out;
    {
        // The block returns both statements to the cache, and so resets them, before the COMMIT
        // below; a statement still in the middle of reading would keep the snapshot open.
        Stmt seq(m_db, "SELECT value FROM meta WHERE key = 'seq'");
        readSeq = seq.Step() == SQLITE_ROW ? seq.Int(0) : 0;
        Stmt s(m_db, "SELECT path, version, fields FROM docs WHERE parent = ?");
        s.Bind(collection);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            if (auto d = DocFromRow(s))
                out.push_back(std::move(*d));
        if (rc != SQLITE_DONE) {
            // The message is taken before the ROLLBACK, which would replace it.
            auto err = DbError(m_db, "query " + collection);
            (void)Exec("ROLLBACK");
            return err;
        }
    }
    (void)Exec("COMMIT");
    return out;
}

Result<std::vector<std::string>> SqliteStore::CollectionsUnder(const std::string& prefix) {
    // Compares the leading characters instead of using LIKE, so % and _ in a prefix stand for
    // themselves and case counts. The prefix is plain text, not whole path segments: "a/b" also
    // finds "a/bc". An empty prefix matches every collection that has a document.
    Stmt s(m_db, "SELECT DISTINCT parent FROM docs WHERE substr(parent, 1, length(?1)) = ?1");
    s.Bind(prefix);
    std::vector<std::string> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back(s.Text(0));
    if (rc != SQLITE_DONE)
        return DbError(m_db, "collections under " + prefix);
    return out;
}

// Returns one result per body, in the order given. A body that fails loses only its own writes,
// while a failure of the group itself makes every result "aborted", including bodies that had
// already succeeded, because their writes are gone with the transaction.
std::vector<Result<std::vector<DocChange>>> SqliteStore::TransactBatch(const std::vector<TxnBody>& bodies) {
    std::vector<Result<std::vector<DocChange>>> results;
    PendingStates pending(*m_cache);
    auto failAll = [&](const Error& e) {
        results.assign(bodies.size(), Result<std::vector<DocChange>>(MakeError("aborted", e.message)));
        return std::move(results);
    };
    // IMMEDIATE takes the write lock now instead of at the first write. What the bodies read can
    // then not be changed by another connection before their writes, and the wait for the lock
    // happens here, before any work could be wasted.
    if (auto st = Exec("BEGIN IMMEDIATE"); !st)
        return failAll(st.Err());
    // What this connection committed is still the rows' unless another one (an operator
    // command, another process) wrote since: SQLite counts those writes for us.
    {
        // data_version moves only when another connection commits, not for this one's own commits.
        // It is read after the write lock is taken, so nothing can slip in between the check and
        // the use of the tag. If the value cannot be read, -1 forces a new tag every time.
        Stmt dataVersion(m_db, "PRAGMA data_version");
        const std::int64_t now = dataVersion.Step() == SQLITE_ROW ? dataVersion.Int(0) : -1;
        if (m_trust == 0 || now < 0 || now != m_dataVersion)
            m_trust = ParsedDocuments::NewTrust();
        m_dataVersion = now;
    }
    // Whatever ends this group early leaves nothing vouched for.
    auto distrust = [this] { m_trust = ParsedDocuments::NewTrust(); };
    // The group's sequence numbers are counted here and stored once, before its COMMIT.
    auto firstSeq = CurrentSeq();
    if (!firstSeq) {
        (void)Exec("ROLLBACK");
        distrust();
        return failAll(firstSeq.Err());
    }
    std::int64_t seq = *firstSeq;
    for (const auto& body : bodies) {
        // A refused claim, the most common body of a burst, reads and writes nothing: no savepoint.
        bool saved = false;
        // The number of a failed body is given back. Starting at 40, a first body that writes gets
        // 41, a second takes 42 and fails, and the third gets 42 again, so committed changes are
        // numbered without gaps.
        const std::int64_t before = seq;
        auto r = ApplyBody(body, pending, seq, saved);
        // Autocommit is back on only when no transaction is open. Some failures, such as a full
        // disk, make SQLite roll back the whole transaction by itself; carrying on would run the
        // remaining bodies outside any transaction, each write committed on its own.
        if (sqlite3_get_autocommit(m_db)) {
            // SQLite rolled it all back; the message is the group's, not a body's own refusal.
            distrust();
            return failAll(
                MakeError("internal", "the transaction ended" + (r ? std::string() : ": " + r.Err().message)));
        }
        if (!r) {
            // ROLLBACK TO undoes the writes but leaves the savepoint open, which is why the
            // RELEASE below runs for failed bodies too. Without it, the next body's savepoint
            // would be nested inside this one.
            if (saved)
                (void)Exec("ROLLBACK TO body");
            pending.DropBody();
            seq = before;
        }
        pending.KeepBody();
        if (saved)
            (void)Exec("RELEASE body");
        results.push_back(std::move(r));
    }
    // A group in which no body wrote leaves the number alone, so its COMMIT has nothing to write
    // to disk.
    if (seq != *firstSeq) {
        Stmt s(m_db, "UPDATE meta SET value = ? WHERE key = 'seq'");
        s.Bind(seq);
        if (s.Step() != SQLITE_DONE) {
            auto err = DbError(m_db, "sequence");
            (void)Exec("ROLLBACK");
            distrust();
            return failAll(err);
        }
    }
    // A failed COMMIT can leave the transaction open; the ROLLBACK closes it so that the next
    // BEGIN on this connection does not fail.
    if (auto st = Exec("COMMIT"); !st) {
        (void)Exec("ROLLBACK");
        distrust();
        return failAll(st.Err());
    }
    // Only now do other readers get the new states: handing them over before the COMMIT could show
    // documents that were then rolled back. They carry the current tag, which lets the next group
    // use them without reading their rows.
    pending.Commit(m_trust);
    return results;
}

// Filling the index and marking it as built are one transaction, so an interrupted run leaves the
// mark at 0 and starts over next time. If two processes open the database together, the second
// waits for the write lock and then finds the mark set.
Status SqliteStore::BuildIndex() {
    // A database from before the index gets it once; a newer one keeps it up to date on writes.
    if (auto st = Exec("BEGIN IMMEDIATE"); !st)
        return st.Err();
    Stmt version(m_db, "SELECT value FROM meta WHERE key = 'index_version'");
    if (version.Step() == SQLITE_ROW && version.Int(0) >= 1)
        return Exec("COMMIT");
    Stmt all(m_db, "SELECT path, version, fields, parent FROM docs");
    while (all.Step() == SQLITE_ROW) {
        auto doc = DocFromRow(all);
        // A damaged row gets no index entries, in line with queries, which skip it as well.
        if (!doc)
            continue;
        // Writing while `all` is still being stepped works because the inserts go to doc_index and
        // the loop reads docs. The parent comes from the fourth column of the current row.
        if (auto st = WriteIndex(m_db, doc->path, all.Text(3), &doc->fields); !st) {
            (void)Exec("ROLLBACK");
            return st;
        }
    }
    if (auto st = Exec("UPDATE meta SET value = 1 WHERE key = 'index_version'"); !st) {
        (void)Exec("ROLLBACK");
        return st;
    }
    return Exec("COMMIT");
}

// Fetches documents that may match, using the index where the plan allows and the whole collection
// otherwise. As in ListCollection, readSeq and the documents come from one snapshot.
Result<std::vector<Document>> SqliteStore::QueryCandidates(const Query& query, bool everyMatch, std::int64_t& readSeq) {
    QueryPlan plan = PlanQuery(query, everyMatch);
    if (plan.kind == QueryPlan::Kind::Scan)
        return ListCollection(query.collection, readSeq);
    if (auto st = Exec("BEGIN"); !st)
        return st.Err();
    std::vector<Document> out;
    // Starts as SQLITE_DONE so that a lookup with no keys, which steps no statement, ends as an
    // empty result and not as an error.
    int rc = SQLITE_DONE;
    {
        Stmt seq(m_db, "SELECT value FROM meta WHERE key = 'seq'");
        readSeq = seq.Step() == SQLITE_ROW ? seq.Int(0) : 0;
        if (plan.kind == QueryPlan::Kind::Lookup) {
            // One statement per key, all with the same text, so after the first key the cache
            // hands back the same prepared statement. The results are grouped by key, not sorted.
            for (const auto& key : plan.keys) {
                Stmt s(m_db, "SELECT d.path, d.version, d.fields FROM doc_index i JOIN docs d ON d.path = i.path "
                             "WHERE i.parent = ? AND i.field = ? AND i.key = ?");
                s.Bind(query.collection).Bind(plan.field).BindBlob(key);
                while ((rc = s.Step()) == SQLITE_ROW)
                    if (auto d = DocFromRow(s))
                        out.push_back(std::move(*d));
                if (rc != SQLITE_DONE)
                    break;
            }
        } else {
            // Straight along the index in either direction; ties come in any order and are sorted later.
            Stmt s(m_db,
                   plan.descending
                       ? "SELECT d.path, d.version, d.fields, i.key FROM doc_index i JOIN docs d ON d.path = i.path "
                         "WHERE i.parent = ? AND i.field = ? ORDER BY i.key DESC, i.path DESC"
                       : "SELECT d.path, d.version, d.fields, i.key FROM doc_index i JOIN docs d ON d.path = i.path "
                         "WHERE i.parent = ? AND i.field = ? ORDER BY i.key, i.path");
            s.Bind(query.collection).Bind(plan.field);
            OrderedWalk walk(query, plan.limit);
            while ((rc = s.Step()) == SQLITE_ROW) {
                auto d = DocFromRow(s);
                // The walk decides when enough has been read. Stopping early leaves rc at
                // SQLITE_ROW, so it is set to SQLITE_DONE to keep the check below from treating it
                // as a failure. A damaged row does not stop the walk.
                if (d && !walk.Add(std::move(*d), s.Blob(3))) {
                    rc = SQLITE_DONE;
                    break;
                }
            }
            out = walk.Take();
        }
    }
    if (rc != SQLITE_DONE) {
        auto err = DbError(m_db, "query " + query.collection);
        (void)Exec("ROLLBACK");
        return err;
    }
    (void)Exec("COMMIT");
    return out;
}

// Runs one body and applies its writes inside the caller's open transaction. On an error some
// writes may already be in the tables: the caller undoes them, and `saved` tells it whether there
// is a savepoint to go back to.
Result<std::vector<DocChange>> SqliteStore::ApplyBody(const TxnBody& body, PendingStates& pending,
                                                      std::int64_t& lastSeq, bool& saved) {
    SqliteReader reader(m_db, *m_cache, pending, m_trust);
    auto writes = RunTxnBody(body, reader);
    if (!writes)
        return writes.Err();
    std::vector<DocChange> changes;
    if (writes->empty())
        return changes;
    if (auto st = Exec("SAVEPOINT body"); !st)
        return st.Err();
    // Set only once the savepoint exists; a ROLLBACK TO without one would itself fail.
    saved = true;
    // One number for the whole body: all documents it writes share it as their version, and all
    // its changes carry it as their seq.
    const std::int64_t seq = ++lastSeq;
    for (auto& w : *writes) {
        auto parsed = ParseDocumentPath(w.path);
        if (!parsed)
            return parsed.Err();
        DocChange c;
        c.seq = seq;
        c.doc.path = w.path;
        if (w.fields) {
            // On a conflict the parent is left as it is, because it follows from the path, which
            // has not changed.
            Stmt s(m_db, "INSERT INTO docs(path, parent, version, fields) VALUES (?, ?, ?, ?) "
                         "ON CONFLICT(path) DO UPDATE SET version = excluded.version, fields = excluded.fields");
            // A text supplied with the write is stored as given, so it must be the encoding of
            // exactly these fields. The same string then travels with the change, which saves
            // encoding the document again.
            c.fieldsText = w.text ? std::move(w.text) : std::make_shared<const std::string>(MapToText(*w.fields));
            s.Bind(w.path).Bind(parsed->Parent()).Bind(seq).Bind(*c.fieldsText);
            if (s.Step() != SQLITE_DONE)
                return DbError(m_db, "write " + w.path);
            // The body read what it writes (its rules do), so the index rows it holds are known:
            // a write that leaves every indexed field as it was (a ball, a claim) keeps them.
            const auto before = pending.Own(w.path);
            // `before` has to be fetched ahead of the Hold below, which replaces it. It reflects
            // earlier writes of the group too, so it matches the index rows as they are now. When
            // the state is unknown or the document was absent, the index is written in full.
            const bool sameIndex = before && before->fields && IndexEntries(*before->fields) == IndexEntries(*w.fields);
            if (!sameIndex) {
                if (auto st = WriteIndex(m_db, w.path, parsed->Parent(), &*w.fields); !st)
                    return st.Err();
            }
            c.doc.exists = true;
            c.doc.version = seq;
            // The fields are moved out here, so everything that needs w.fields must come before
            // this line; the held state is copied from the change instead.
            c.doc.fields = std::move(*w.fields);
            pending.Hold(w.path, seq, std::make_shared<const Map>(c.doc.fields));
        } else {
            Stmt s(m_db, "DELETE FROM docs WHERE path = ?");
            s.Bind(w.path);
            if (s.Step() != SQLITE_DONE)
                return DbError(m_db, "delete " + w.path);
            // Holding a null map records the deletion, so later reads in the group see the
            // document as absent. Deleting a path that has no row succeeds as well and still
            // yields a change.
            pending.Hold(w.path, seq, nullptr);
            if (auto st = WriteIndex(m_db, w.path, parsed->Parent(), nullptr); !st)
                return st.Err();
        }
        changes.push_back(std::move(c));
    }
    return changes;
}

// The row is seeded when the database is opened, so finding none is an error rather than a zero,
// which would hand out used numbers again.
Result<std::int64_t> SqliteStore::CurrentSeq() {
    Stmt s(m_db, "SELECT value FROM meta WHERE key = 'seq'");
    if (s.Step() != SQLITE_ROW)
        return DbError(m_db, "sequence");
    return s.Int(0);
}

// A plain insert: a uid or a secret hash that is already taken breaks a uniqueness rule and comes
// back as an error, leaving the existing account untouched.
Status SqliteStore::CreateAccount(const std::string& uid, const std::string& secretHash, std::int64_t nowMicros) {
    Stmt s(m_db, "INSERT INTO accounts(uid, secret_hash, created) VALUES (?, ?, ?)");
    s.Bind(uid).Bind(secretHash).Bind(nowMicros);
    if (s.Step() != SQLITE_DONE)
        return DbError(m_db, "create account");
    return OkStatus();
}

// Many accounts share one COMMIT and so one sync. Each has its own savepoint, so a duplicate fails
// alone: three accounts with the second one taken give success, error, success.
std::vector<Status> SqliteStore::CreateAccounts(const std::vector<AccountRecord>& accounts) {
    std::vector<Status> out;
    auto failAll = [&](const Error& e) {
        out.assign(accounts.size(), Status(e));
        return std::move(out);
    };
    if (auto st = Exec("BEGIN IMMEDIATE"); !st)
        return failAll(st.Err());
    for (const auto& a : accounts) {
        if (auto st = Exec("SAVEPOINT account"); !st) {
            (void)Exec("ROLLBACK");
            return failAll(st.Err());
        }
        auto st = CreateAccount(a.uid, a.secretHash, a.createdMicros);
        if (!st)
            (void)Exec("ROLLBACK TO account");
        (void)Exec("RELEASE account");
        out.push_back(std::move(st));
    }
    // The statuses gathered so far counted on this COMMIT; if it fails, no account exists, so all
    // of them are replaced by the error.
    if (auto st = Exec("COMMIT"); !st) {
        (void)Exec("ROLLBACK");
        return failAll(st.Err());
    }
    return out;
}

// An unknown hash is a success holding nullopt, so callers can tell a wrong secret from a database
// failure.
Result<std::optional<std::string>> SqliteStore::FindAccount(const std::string& secretHash) {
    Stmt s(m_db, "SELECT uid FROM accounts WHERE secret_hash = ?");
    s.Bind(secretHash);
    int rc = s.Step();
    if (rc == SQLITE_ROW)
        return std::optional<std::string>(s.Text(0));
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    return DbError(m_db, "find account");
}

// Stores a new object or replaces every property of the one with the same name, owner included.
// Any check of who may overwrite it has to happen before this call.
Status SqliteStore::PutObject(const ObjectRecord& o) {
    Stmt s(m_db, "INSERT INTO objects(name, content_type, data, md5, owner, updated) VALUES (?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(name) DO UPDATE SET content_type = excluded.content_type, data = excluded.data, "
                 "md5 = excluded.md5, owner = excluded.owner, updated = excluded.updated");
    s.Bind(o.name).Bind(o.contentType).BindBlob(o.data).Bind(o.md5Hex).Bind(o.owner).Bind(o.updatedMicros);
    if (s.Step() != SQLITE_DONE)
        return DbError(m_db, "put object");
    return OkStatus();
}

// nullopt means that no object has this name; an error means that the read failed.
Result<std::optional<ObjectRecord>> SqliteStore::GetObject(const std::string& name) {
    Stmt s(m_db, "SELECT content_type, data, md5, owner, updated FROM objects WHERE name = ?");
    s.Bind(name);
    int rc = s.Step();
    if (rc == SQLITE_DONE)
        return std::optional<ObjectRecord>();
    if (rc != SQLITE_ROW)
        return DbError(m_db, "get object");
    ObjectRecord o{name, s.Text(0), s.Blob(1), s.Text(2), s.Text(3), s.Int(4)};
    return std::optional<ObjectRecord>(std::move(o));
}

Result<ConfigSnapshot> SqliteStore::GetConfig() {
    ConfigSnapshot c;
    Stmt v(m_db, "SELECT value FROM meta WHERE key = 'config_version'");
    if (v.Step() != SQLITE_ROW)
        return DbError(m_db, "config version");
    c.version = v.Int(0);
    Stmt s(m_db, "SELECT key, value FROM config");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        c.values[s.Text(0)] = s.Text(1);
    if (rc != SQLITE_DONE)
        return DbError(m_db, "config");
    return c;
}

// Applies all keys or none. A key with nullopt is removed. The version rises by one per call that
// changed something, however many keys it had: at version 4, two new values give 5, and sending
// the same two again leaves it at 5.
Result<std::int64_t>
SqliteStore::SetConfig(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    if (auto st = Exec("BEGIN IMMEDIATE"); !st)
        return st.Err();
    bool changed = false;
    for (const auto& [key, value] : values) {
        if (value) {
            // The WHERE clause makes storing an equal value touch no row, so that it does not
            // count as a change below.
            Stmt s(m_db,
                   "INSERT INTO config(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value "
                   "WHERE config.value IS NOT excluded.value");
            s.Bind(key).Bind(*value);
            if (s.Step() != SQLITE_DONE) {
                (void)Exec("ROLLBACK");
                return DbError(m_db, "set config");
            }
        } else {
            Stmt s(m_db, "DELETE FROM config WHERE key = ?");
            s.Bind(key);
            if (s.Step() != SQLITE_DONE) {
                (void)Exec("ROLLBACK");
                return DbError(m_db, "unset config");
            }
        }
        // sqlite3_changes speaks of the latest write on the connection, so it is read after each
        // key, before the next statement replaces it. Removing a key that is not set counts 0.
        changed = changed || sqlite3_changes(m_db) > 0;
    }
    if (changed) {
        Stmt s(m_db, "UPDATE meta SET value = value + 1 WHERE key = 'config_version'");
        if (s.Step() != SQLITE_DONE) {
            (void)Exec("ROLLBACK");
            return DbError(m_db, "config version");
        }
    }
    if (auto st = Exec("COMMIT"); !st)
        return st.Err();
    auto c = GetConfig();
    if (!c)
        return c.Err();
    return c->version;
}

Status SqliteStore::AddEvent(const EventRecord& e) {
    Stmt s(m_db, "INSERT INTO events(kind, name, uid, params, time) VALUES (?, ?, ?, ?, ?)");
    s.Bind(e.kind).Bind(e.name).Bind(e.uid).Bind(e.paramsJson).Bind(e.timeMicros);
    if (s.Step() != SQLITE_DONE)
        return DbError(m_db, "add event");
    return OkStatus();
}

Result<std::vector<EventRecord>> SqliteStore::ListEvents(const std::optional<std::string>& name,
                                                         std::optional<std::int64_t> sinceMicros, std::int64_t limit) {
    // ?1 appears twice but is bound once. Bound as NULL it switches the name filter off. The start
    // time is inclusive, and events with the same time come in the order they were added.
    Stmt s(m_db, "SELECT id, kind, name, uid, params, time FROM events WHERE (?1 IS NULL OR name = ?1) AND time >= ?2 "
                 "ORDER BY time, id LIMIT ?3");
    if (name)
        s.Bind(*name);
    else
        s.BindNull();
    // Without a start time the smallest possible integer lets every event through.
    s.Bind(sinceMicros.value_or(INT64_MIN)).Bind(limit);
    std::vector<EventRecord> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back(EventRecord{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5)});
    if (rc != SQLITE_DONE)
        return DbError(m_db, "list events");
    return out;
}

// A token belongs to one uid at a time: registering it again under another account moves it there
// instead of adding a second row.
Status SqliteStore::RegisterPushToken(const std::string& token, const std::string& uid, std::int64_t nowMicros) {
    Stmt s(m_db, "INSERT INTO push_tokens(token, uid, updated) VALUES (?, ?, ?) "
                 "ON CONFLICT(token) DO UPDATE SET uid = excluded.uid, updated = excluded.updated");
    s.Bind(token).Bind(uid).Bind(nowMicros);
    if (s.Step() != SQLITE_DONE)
        return DbError(m_db, "register push token");
    return OkStatus();
}

// RETURNING makes the insert answer with a row, so success here is SQLITE_ROW and not SQLITE_DONE.
// The ids are AUTOINCREMENT and thus never reused, which lets PendingPush use them as a position.
Result<std::int64_t> SqliteStore::EnqueuePush(const std::string& token, const std::string& text,
                                              std::int64_t nowMicros) {
    Stmt s(m_db, "INSERT INTO push_messages(token, text, sent) VALUES (?, ?, ?) RETURNING id");
    s.Bind(token).Bind(text).Bind(nowMicros);
    if (s.Step() != SQLITE_ROW)
        return DbError(m_db, "enqueue push");
    return s.Int(0);
}

// Returns messages not yet acknowledged with an id above afterId, oldest first; an empty token
// selects those of all tokens. At most 1000 come at once: with 1500 waiting, a second call with
// the last id received returns the other 500.
Result<std::vector<PushRecord>> SqliteStore::PendingPush(const std::string& token, std::int64_t afterId) {
    Stmt s(m_db,
           "SELECT id, token, text, sent FROM push_messages WHERE acked = 0 AND id > ?1 AND (?2 = '' OR token = ?2) "
           "ORDER BY id LIMIT 1000");
    s.Bind(afterId).Bind(token);
    std::vector<PushRecord> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back(PushRecord{s.Int(0), s.Text(1), s.Text(2), s.Int(3)});
    if (rc != SQLITE_DONE)
        return DbError(m_db, "pending push");
    return out;
}

// Both token and id must match, so an id sent with another token acknowledges nothing. That case,
// like a repeated acknowledgement, still returns success.
Status SqliteStore::AckPush(const std::string& token, std::int64_t id) {
    Stmt s(m_db, "UPDATE push_messages SET acked = 1 WHERE token = ? AND id = ?");
    s.Bind(token).Bind(id);
    if (s.Step() != SQLITE_DONE)
        return DbError(m_db, "ack push");
    return OkStatus();
}

// The first value stored under a name wins. Inserting with OR IGNORE and then reading back gives
// all callers the same secret, even when several processes start at once with different proposals,
// so use the returned value and not `valueIfNew`.
Result<std::string> SqliteStore::SharedSecret(const std::string& name, const std::string& valueIfNew) {
    Stmt ins(m_db, "INSERT OR IGNORE INTO secrets(name, value) VALUES (?, ?)");
    ins.Bind(name).Bind(valueIfNew);
    if (ins.Step() != SQLITE_DONE)
        return DbError(m_db, "secret");
    Stmt s(m_db, "SELECT value FROM secrets WHERE name = ?");
    s.Bind(name);
    if (s.Step() != SQLITE_ROW)
        return DbError(m_db, "secret");
    return s.Text(0);
}

// Shows that the connection can still prepare and run a statement; it reads no table, so it says
// nothing about the stored data.
Status SqliteStore::Ping() {
    Stmt s(m_db, "SELECT 1");
    if (s.Step() != SQLITE_ROW)
        return DbError(m_db, "ping");
    return OkStatus();
}

} // namespace cloud
