/*
 * Keeps documents, their field index, accounts, objects, config, events and push messages in a
 * PostgreSQL database that several nodes can share. Document writes enter through TransactBatch,
 * which runs each body in ApplyBody under its own savepoint; PgReader locks and reads the rows,
 * and parsed states reach the cache only after COMMIT. Each write also sends a notification, which
 * NotifyLoop on the other nodes receives on a second connection and its own thread. The store's
 * calls share one connection without a lock here, so they must not overlap.
 */
#include "cloud/server/PostgresStore.h"

#include "cloud/protocol/Path.h"
#include "cloud/server/QueryIndex.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>

namespace cloud {

namespace {

// Owns one PGresult.
class PgResult {
public:
    explicit PgResult(PGresult* r) : m_r(r) {}
    ~PgResult() { PQclear(m_r); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    // The source is left with null, which PQclear ignores; otherwise both destructors would free
    // the same result.
    PgResult(PgResult&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }

    bool Ok() const {
        auto s = PQresultStatus(m_r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    std::string State() const {
        const char* s = PQresultErrorField(m_r, PG_DIAG_SQLSTATE);
        return s ? s : "";
    }
    std::string Message() const { return PQresultErrorMessage(m_r); }
    int Rows() const { return PQntuples(m_r); }
    std::string Text(int row, int col) const {
        // Built with libpq's length. A NULL column reads as an empty string, so a caller that must
        // tell the two apart asks IsNull first.
        return std::string(PQgetvalue(m_r, row, col), static_cast<std::size_t>(PQgetlength(m_r, row, col)));
    }
    bool IsNull(int row, int col) const { return PQgetisnull(m_r, row, col) != 0; }
    // std::stoll throws on empty text, so the column must not be NULL; the columns read this way
    // are declared NOT NULL or computed.
    std::int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
    // libpq gives the count as text, and an empty one for commands that have no row count, which
    // becomes 0.
    std::int64_t Affected() const {
        const char* n = PQcmdTuples(m_r);
        return n && *n ? std::stoll(n) : 0;
    }

private:
    PGresult* m_r;
};

// A parameter that is either text or raw bytes.
struct Param {
    std::string value;
    bool binary = false;
    bool null = false;
};
Param P(std::string v) { return Param{std::move(v), false, false}; }
// Numbers travel as decimal text. Exec names no parameter types, so the server infers each from
// its place in the statement.
Param P(std::int64_t v) { return Param{std::to_string(v), false, false}; }
Param Bytes(std::string v) { return Param{std::move(v), true, false}; }
Param Null() { return Param{{}, false, true}; }

// Runs one statement with its parameters and returns its result, failed or not; the caller checks
// Ok. The pointer array refers into `params`, which must outlive the call. Only binary parameters
// use their length, so bytes with zeros in them arrive whole. Results are requested as text, which
// is why BYTEA columns come back as hex.
PgResult Exec(PGconn* conn, const char* sql, const std::vector<Param>& params = {}) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
        values.push_back(p.null ? nullptr : p.value.c_str());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    if (PQstatus(conn) == CONNECTION_BAD)
        PQreset(conn);
    // Outside a transaction a statement that met a dropped connection runs once more on a new
    // one; inside, the transaction is gone and its caller must hear so.
    const bool idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
    PgResult r(PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                            formats.data(), 0));
    // `idle` had to be read before the statement, because libpq no longer knows the transaction
    // status once the connection is gone. An error on a live connection is returned as it is.
    if (r.Ok() || !idle || PQstatus(conn) != CONNECTION_BAD)
        return r;
    PQreset(conn);
    return PgResult(PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                                 formats.data(), 0));
}

// Sorts failures into two kinds: "aborted" for a lost race, where the same request may succeed
// next time, and "internal" with the server's message for the rest. A lost connection brings no
// SQLSTATE, so its state is empty and it ends as "internal".
Error PgError(const PgResult& r, const std::string& what) {
    // 40001 serialization failure, 40P01 deadlock, 23505 unique violation, 55P03 lock timeout:
    // a concurrent writer won.
    auto state = r.State();
    if (state == "40001" || state == "40P01" || state == "23505" || state == "55P03")
        return MakeError("aborted", what + ": concurrent write, retry");
    return MakeError("internal", what + ": " + r.Message());
}

// A row of (version, fields or NULL) as a document: NULL fields when `held` is that very version
// (the query compared it), so only changed text is fetched and parsed. What is parsed goes to
// `pending` inside a transaction, else to the cache.
Result<Document> DocFromRow(const PgResult& r, const std::string& path, const ParsedDocuments::Held& held,
                            ParsedDocuments& cache, PendingStates* pending) {
    Document d;
    d.path = path;
    // No row is not an error: the document comes back with only its path set.
    if (r.Rows() == 0)
        return d;
    d.exists = true;
    d.version = r.Int(0, 0);
    // NULL can only mean that the versions matched, since the column is NOT NULL. If the held
    // version is 7 and the row has 7, the held fields are copied; if the row has 9, its text came
    // along and is parsed below.
    if (r.IsNull(0, 1)) {
        if (!held.fields)
            return MakeError("internal", "no text read for " + path);
        d.fields = *held.fields;
        return d;
    }
    if (auto st = cache.Fill(d, r.Text(0, 1), pending); !st)
        return st.Err();
    return d;
}

// The view a transaction body has of the database. One is made for each body, so what it remembers
// about existing documents covers that body alone, while `pending` also carries the states of
// earlier bodies in the batch.
class PgReader final : public TxnReader {
public:
    PgReader(PGconn* conn, ParsedDocuments& cache, PendingStates& pending)
        : m_conn(conn), m_cache(cache), m_pending(pending) {}
    Result<Document> Get(const std::string& path) override {
        // The row is locked and its version read here whatever the cache holds: another node's
        // write is never hidden behind a parsed state.
        auto held = m_pending.Peek(path);
        // FOR UPDATE keeps other writers off the row until the transaction ends, so the version
        // read here still holds when ApplyBody writes. An absent row cannot be locked this way;
        // that case is caught by the INSERT in ApplyBody. A path not held is compared with -1,
        // which no sequence number equals, so its text is fetched.
        auto r = Exec(m_conn,
                      "SELECT version, CASE WHEN version = $2 THEN NULL ELSE fields END FROM docs WHERE path = $1 "
                      "FOR UPDATE",
                      {P(path), P(held.version)});
        if (!r.Ok())
            return PgError(r, "read " + path);
        auto d = DocFromRow(r, path, held, m_cache, &m_pending);
        // Only the first answer is kept, as it decides between UPDATE and INSERT later.
        if (d && !m_seen.count(path))
            m_seen[path] = d->exists;
        return d;
    }
    Result<std::int64_t> Count(const std::string& collection) override {
        // Runs inside the transaction, so it sees what earlier bodies of the batch wrote, but not
        // the writes of the current body, which are applied after it has run. It locks nothing.
        auto r = Exec(m_conn, "SELECT COUNT(*) FROM docs WHERE parent = $1", {P(collection)});
        if (!r.Ok())
            return PgError(r, "count " + collection);
        return r.Int(0, 0);
    }
    /// Whether the document existed when the transaction first read it.
    bool Existed(const std::string& path) const {
        auto it = m_seen.find(path);
        // A path the body never read counts as absent, so writing it becomes an INSERT, which
        // fails if the row is there.
        return it != m_seen.end() && it->second;
    }

private:
    PGconn* m_conn;
    ParsedDocuments& m_cache;
    PendingStates& m_pending;
    std::map<std::string, bool> m_seen;
};

// A row of (path, version, fields) as a document; nullopt for a damaged row, which is skipped.
std::optional<Document> RowDoc(const PgResult& r, int row) {
    Document d;
    d.path = r.Text(row, 0);
    d.exists = true;
    d.version = r.Int(row, 1);
    // Parsing without exceptions, so that one unreadable row cannot end a whole listing.
    auto fields = MapFromJson(nlohmann::json::parse(r.Text(row, 2), nullptr, false));
    if (!fields)
        return std::nullopt;
    d.fields = std::move(fields).Value();
    return d;
}

void AppendDocs(const PgResult& r, std::vector<Document>& out) {
    for (int i = 0; i < r.Rows(); ++i)
        if (auto d = RowDoc(r, i))
            out.push_back(std::move(*d));
}

// Replaces the index entries of one document (none for a deletion).
Status WriteIndex(PGconn* conn, const std::string& path, const std::string& parent, const Map* fields) {
    // Deleting first removes the entries of fields the document no longer has, and lets the same
    // document be indexed again without key collisions.
    auto del = Exec(conn, "DELETE FROM doc_index WHERE path = $1", {P(path)});
    if (!del.Ok())
        return PgError(del, "index " + path);
    if (!fields)
        return OkStatus();
    // The key goes as raw bytes, since the index orders and compares it bytewise.
    for (const auto& [field, key] : IndexEntries(*fields)) {
        auto ins = Exec(conn, "INSERT INTO doc_index(parent, field, key, path) VALUES ($1, $2, $3, $4)",
                        {P(parent), P(field), Bytes(key), P(path)});
        if (!ins.Ok())
            return PgError(ins, "index " + path);
    }
    return OkStatus();
}

// Decodes hex with or without the "\x" that PostgreSQL puts before BYTEA text. For "\x4a" it
// starts at index 2, and the digits 4 and 10 give 4 * 16 + 10 = 74. Setting bit 0x20 makes
// upper-case digits work too. The input must be hex digits; an odd last one is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::size_t start = hex.rfind("\\x", 0) == 0 ? 2 : 0;
    for (std::size_t i = start; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(nib(hex[i]) * 16 + nib(hex[i + 1]));
    return out;
}

} // namespace

// Connects, bounds the waiting time, creates missing tables and builds the field index if needed,
// in that order. Nodes that start together take turns through an advisory lock, because concurrent
// CREATE ... IF NOT EXISTS statements can still collide.
Result<std::unique_ptr<Store>> PostgresStore::Open(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection that owns the message.
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        return MakeError("internal", "cannot connect to PostgreSQL: " + msg);
    }
    // From here the store owns the connection, so each early return below closes it through the
    // destructor.
    std::unique_ptr<PostgresStore> store(new PostgresStore(conn, url));
    // No call may wait without bound: a stuck lock becomes an "aborted" answer the client retries.
    for (const char* setting :
         {"SET client_min_messages = warning", "SET lock_timeout = '10s'", "SET statement_timeout = '30s'"})
        Exec(conn, setting);
    // The lock comes first and belongs to the session, not to a transaction, so it lasts through
    // the COMMIT or ROLLBACK of the index build until it is released. Each statement can run again
    // on an existing database: tables are left alone, and ON CONFLICT DO NOTHING keeps the version
    // numbers already stored.
    static const char* kSchema[] = {
        "SELECT pg_advisory_lock(47575)",
        "CREATE TABLE IF NOT EXISTS docs (path TEXT PRIMARY KEY, parent TEXT NOT NULL, version BIGINT NOT NULL, fields TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS docs_parent ON docs(parent)",
        "CREATE SEQUENCE IF NOT EXISTS doc_seq",
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BIGINT NOT NULL)",
        "INSERT INTO meta(key, value) VALUES ('config_version', 0) ON CONFLICT DO NOTHING",
        "CREATE TABLE IF NOT EXISTS secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, created BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS objects (name TEXT PRIMARY KEY, content_type TEXT NOT NULL, data BYTEA NOT NULL, md5 TEXT NOT NULL, owner TEXT NOT NULL, updated BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS events (id BIGSERIAL PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, params TEXT NOT NULL, time BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS events_time ON events(time)",
        "CREATE TABLE IF NOT EXISTS push_tokens (token TEXT PRIMARY KEY, uid TEXT NOT NULL, updated BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS push_messages (id BIGSERIAL PRIMARY KEY, token TEXT NOT NULL, text TEXT NOT NULL, sent BIGINT NOT NULL, acked BOOLEAN NOT NULL DEFAULT FALSE)",
        "CREATE INDEX IF NOT EXISTS push_pending ON push_messages(token, acked)",
        "CREATE TABLE IF NOT EXISTS doc_index (parent TEXT NOT NULL, field TEXT NOT NULL, key BYTEA NOT NULL, path TEXT NOT NULL, PRIMARY KEY (parent, field, key, path))",
        "CREATE INDEX IF NOT EXISTS doc_index_path ON doc_index(path)",
        "INSERT INTO meta(key, value) VALUES ('index_version', 0) ON CONFLICT DO NOTHING",
    };
    for (const char* sql : kSchema) {
        auto r = Exec(conn, sql);
        if (!r.Ok()) {
            Exec(conn, "SELECT pg_advisory_unlock(47575)");
            return MakeError("internal", "PostgreSQL schema: " + r.Message());
        }
    }
    // A database from before the index gets it once, still under the lock.
    auto version = Exec(conn, "SELECT value FROM meta WHERE key = 'index_version'");
    // A new database passes through here as well, with no documents to index. The entries and the
    // new version number are committed together, so a failure leaves the version at 0 and the next
    // start builds the index again.
    if (version.Ok() && version.Rows() == 1 && version.Int(0, 0) < 1) {
        Exec(conn, "BEGIN");
        auto all = Exec(conn, "SELECT path, version, fields, parent FROM docs");
        bool ok = all.Ok();
        // A row that cannot be parsed is passed over and gets no entries; a failed index write
        // stops the loop.
        for (int i = 0; ok && i < all.Rows(); ++i)
            if (auto d = RowDoc(all, i))
                ok = WriteIndex(conn, d->path, all.Text(i, 3), &d->fields).Ok();
        ok = ok && Exec(conn, "UPDATE meta SET value = 1 WHERE key = 'index_version'").Ok();
        if (!ok || !Exec(conn, "COMMIT").Ok()) {
            Exec(conn, "ROLLBACK");
            Exec(conn, "SELECT pg_advisory_unlock(47575)");
            return MakeError("internal", "PostgreSQL: cannot build the field index");
        }
    }
    Exec(conn, "SELECT pg_advisory_unlock(47575)");
    return std::unique_ptr<Store>(std::move(store));
}

PostgresStore::~PostgresStore() {
    // The thread uses members of this object and must be joined before they are destroyed.
    StopRemoteChanges();
    PQfinish(m_conn);
}

Result<Document> PostgresStore::Get(const std::string& path) {
    // Works like PgReader::Get but takes no lock and puts what it parses straight into the shared
    // cache, since a read outside a transaction sees only committed rows. The row's version is
    // still read every time, so another node's write is noticed.
    auto held = m_cache->Peek(path);
    auto r = Exec(m_conn, "SELECT version, CASE WHEN version = $2 THEN NULL ELSE fields END FROM docs WHERE path = $1",
                  {P(path), P(held.version)});
    if (!r.Ok())
        return PgError(r, "read " + path);
    return DocFromRow(r, path, held, *m_cache, nullptr);
}

Result<std::vector<Document>> PostgresStore::ListCollection(const std::string& collection, std::int64_t& readSeq) {
    // Sequence numbers of concurrent transactions may commit out of order here, so no read
    // position is claimed: listeners apply every change that arrives after registration.
    readSeq = 0;
    auto r = Exec(m_conn, "SELECT path, version, fields FROM docs WHERE parent = $1", {P(collection)});
    if (!r.Ok())
        return PgError(r, "query " + collection);
    std::vector<Document> out;
    AppendDocs(r, out);
    return out;
}

Result<std::vector<std::string>> PostgresStore::CollectionsUnder(const std::string& prefix) {
    // Comparing the leading characters instead of using LIKE keeps "%" and "_" in the prefix
    // literal. DISTINCT gives each collection once, however many documents it has.
    auto r = Exec(m_conn, "SELECT DISTINCT parent FROM docs WHERE left(parent, length($1)) = $1", {P(prefix)});
    if (!r.Ok())
        return PgError(r, "collections under " + prefix);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(r.Text(i, 0));
    return out;
}

Result<std::vector<Document>> PostgresStore::QueryCandidates(const Query& query, bool everyMatch,
                                                             std::int64_t& readSeq) {
    // PlanQuery picks one of three ways: read the whole collection, look up given index keys, or
    // walk the index in order until enough documents are found. The last two go through doc_index
    // and join the documents to it.
    QueryPlan plan = PlanQuery(query, everyMatch);
    if (plan.kind == QueryPlan::Kind::Scan)
        return ListCollection(query.collection, readSeq);
    readSeq = 0; // as ListCollection: no read position on a shared database
    std::vector<Document> out;
    if (plan.kind == QueryPlan::Kind::Lookup) {
        for (const auto& key : plan.keys) {
            auto r = Exec(m_conn,
                          "SELECT d.path, d.version, d.fields FROM doc_index i JOIN docs d ON d.path = i.path "
                          "WHERE i.parent = $1 AND i.field = $2 AND i.key = $3",
                          {P(query.collection), P(plan.field), Bytes(key)});
            if (!r.Ok())
                return PgError(r, "query " + query.collection);
            AppendDocs(r, out);
        }
        return out;
    }
    // Pages along the index, each twice the last, until the walk has what it needs.
    OrderedWalk walk(query, plan.limit);
    // The path breaks ties between equal keys. Without a total order, OFFSET could repeat or skip
    // rows from one page to the next. Both columns turn around together for a descending walk.
    const char* sql = plan.descending
                          ? "SELECT d.path, d.version, d.fields, i.key FROM doc_index i JOIN docs d ON d.path = i.path "
                            "WHERE i.parent = $1 AND i.field = $2 ORDER BY i.key DESC, i.path DESC LIMIT $3 OFFSET $4"
                          : "SELECT d.path, d.version, d.fields, i.key FROM doc_index i JOIN docs d ON d.path = i.path "
                            "WHERE i.parent = $1 AND i.field = $2 ORDER BY i.key, i.path LIMIT $3 OFFSET $4";
    std::int64_t offset = 0;
    // At least 64 rows, so a small limit does not cause many tiny queries. A limit of 10 starts
    // with 64; a limit of 50 starts with 100, then reads 200 from offset 100 and 400 from offset
    // 300.
    std::int64_t page = static_cast<std::int64_t>(std::max<std::size_t>(plan.limit * 2, 64));
    for (;;) {
        auto r = Exec(m_conn, sql, {P(query.collection), P(plan.field), P(page), P(offset)});
        if (!r.Ok())
            return PgError(r, "query " + query.collection);
        // Fewer rows than requested means the index has no more for this field.
        bool done = r.Rows() < page;
        for (int i = 0; i < r.Rows(); ++i) {
            auto doc = RowDoc(r, i);
            // The walk gets the document with its decoded key and returns false once it needs no
            // more. Damaged rows are left out but still count toward the offset.
            if (doc && !walk.Add(std::move(*doc), FromHex(r.Text(i, 3)))) {
                done = true;
                break;
            }
        }
        if (done)
            break;
        // The offset moves by the page just read, so this must come before the doubling.
        offset += page;
        page *= 2;
    }
    return walk.Take();
}

// Runs many bodies in one transaction so that they share a single COMMIT. The results match
// `bodies` by position. A body that fails is undone alone through its savepoint, and its
// neighbours still commit; if the transaction itself fails, every body gets that error, including
// those that had succeeded, because nothing of them was stored.
std::vector<Result<std::vector<DocChange>>> PostgresStore::TransactBatch(const std::vector<TxnBody>& bodies) {
    std::vector<Result<std::vector<DocChange>>> results;
    PendingStates pending(*m_cache);
    auto failAll = [&](const Error& e) {
        Exec(m_conn, "ROLLBACK");
        results.assign(bodies.size(), Result<std::vector<DocChange>>(e));
        return std::move(results);
    };
    auto begin = Exec(m_conn, "BEGIN");
    if (!begin.Ok())
        return failAll(PgError(begin, "begin"));
    // A body waiting for a row another node holds keeps the whole batch waiting, and two nodes'
    // batches can wait on each other: such a body soon gives up ("aborted", the client retries).
    Exec(m_conn, "SET LOCAL lock_timeout = '100ms'");
    for (const auto& body : bodies) {
        auto save = Exec(m_conn, "SAVEPOINT body");
        if (!save.Ok())
            return failAll(PgError(save, "savepoint"));
        auto r = ApplyBody(body, pending);
        // A failed statement leaves the transaction unusable until the savepoint is rolled back.
        if (!r) {
            // The failed body's parsed states must go along with its rows, or the next body would
            // build on writes that were undone.
            pending.DropBody();
            // This also catches a connection lost inside the body. Exec has by then opened a new
            // one, which has no such savepoint, so the statement fails and the whole batch is
            // reported as failed.
            auto back = Exec(m_conn, "ROLLBACK TO SAVEPOINT body");
            if (!back.Ok())
                return failAll(PgError(back, "rollback"));
        }
        // After a failure the body's states are already empty, so this adds nothing.
        pending.KeepBody();
        // Rolling back to a savepoint leaves it in place, so it is released in both cases before
        // the next body sets one of the same name.
        Exec(m_conn, "RELEASE SAVEPOINT body");
        results.push_back(std::move(r));
    }
    auto commit = Exec(m_conn, "COMMIT");
    if (!commit.Ok())
        return failAll(PgError(commit, "commit"));
    // Only now may other readers take these states. They carry no trust tag, since another node
    // can change a row at any time, so each later read still checks the version.
    pending.Commit();
    return results;
}

// Runs one body and writes its result: the document rows, their index entries and a notification
// for each. It does not clean up after an error; TransactBatch rolls back the savepoint and drops
// the pending states.
Result<std::vector<DocChange>> PostgresStore::ApplyBody(const TxnBody& body, PendingStates& pending) {
    PgReader reader(m_conn, *m_cache, pending);
    // Rows are locked as the body reads them; a deadlock between two commits answers "aborted".
    auto writes = RunTxnBody(body, reader);
    if (!writes)
        return writes.Err();
    std::vector<DocChange> changes;
    // A body that only read draws no sequence number and notifies nobody.
    if (writes->empty())
        return changes;
    // One number serves all writes of the body: if nextval gives 42, each document it writes gets
    // version 42. A rollback does not return the number, so there can be gaps, but no version is
    // handed out twice.
    auto seqRes = Exec(m_conn, "SELECT nextval('doc_seq')");
    if (!seqRes.Ok())
        return PgError(seqRes, "sequence");
    std::int64_t seq = seqRes.Int(0, 0);
    for (auto& w : *writes) {
        auto parsed = ParseDocumentPath(w.path);
        if (!parsed)
            return parsed.Err();
        DocChange c;
        c.seq = seq;
        c.doc.path = w.path;
        if (w.fields) {
            // Text encoded ahead of the transaction is taken over as it is; otherwise it is made
            // here. The change keeps it, and `json` refers to that same string.
            c.fieldsText = w.text ? std::move(w.text) : std::make_shared<const std::string>(MapToText(*w.fields));
            const std::string& json = *c.fieldsText;
            // A plain INSERT where the document was absent: a concurrent creator makes it fail, not overwrite.
            auto r = reader.Existed(w.path)
                         ? Exec(m_conn, "UPDATE docs SET version = $2, fields = $3 WHERE path = $1",
                                {P(w.path), P(seq), P(json)})
                         : Exec(m_conn, "INSERT INTO docs(path, parent, version, fields) VALUES ($1, $2, $3, $4)",
                                {P(w.path), P(parsed->Parent()), P(seq), P(json)});
            if (!r.Ok())
                return PgError(r, "write " + w.path);
            if (auto ix = WriteIndex(m_conn, w.path, parsed->Parent(), &*w.fields); !ix)
                return ix.Err();
            c.doc.exists = true;
            c.doc.version = seq;
            c.doc.fields = std::move(*w.fields);
            // Held after the row and index were written, so a later body in the batch finds the
            // version it will read and need not parse the text.
            pending.Hold(w.path, seq, std::make_shared<const Map>(c.doc.fields));
        } else {
            // Null fields mark the deletion, so a later body does not find the old state in the
            // shared cache.
            pending.Hold(w.path, seq, nullptr);
            auto r = Exec(m_conn, "DELETE FROM docs WHERE path = $1", {P(w.path)});
            if (!r.Ok())
                return PgError(r, "delete " + w.path);
            if (auto ix = WriteIndex(m_conn, w.path, parsed->Parent(), nullptr); !ix)
                return ix.Err();
        }
        // PostgreSQL delivers notifications at COMMIT, and those of a rolled-back savepoint not at
        // all, so other nodes hear only of stored changes. The payload is node, number and path
        // with single spaces, such as "n1 42 rooms/a b"; the path comes last because it may
        // contain spaces. NotifyLoop reads this very format, so the two must change together.
        auto n = Exec(m_conn, "SELECT pg_notify('bingo_changes', $1)",
                      {P(m_nodeId + " " + std::to_string(seq) + " " + w.path)});
        if (!n.Ok())
            return PgError(n, "notify");
        changes.push_back(std::move(c));
    }
    return changes;
}

Result<std::int64_t> PostgresStore::CurrentSeq() {
    // A sequence that was never used already shows 1 as last_value; is_called tells the two cases
    // apart, and an unused one gives 0.
    auto r = Exec(m_conn, "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM doc_seq");
    if (!r.Ok())
        return PgError(r, "sequence");
    return r.Int(0, 0);
}

Status PostgresStore::CreateAccount(const std::string& uid, const std::string& secretHash, std::int64_t nowMicros) {
    // The uid and the secret hash are both unique. A duplicate of either is refused with 23505,
    // which PgError reports as "aborted".
    auto r = Exec(m_conn, "INSERT INTO accounts(uid, secret_hash, created) VALUES ($1, $2, $3)",
                  {P(uid), P(secretHash), P(nowMicros)});
    if (!r.Ok())
        return PgError(r, "create account");
    return OkStatus();
}

// Creates many accounts with one COMMIT, in the same pattern as TransactBatch: a savepoint for
// each account, so that a duplicate fails alone, and one error for all if the transaction cannot
// finish. The statuses follow the order of `accounts`.
std::vector<Status> PostgresStore::CreateAccounts(const std::vector<AccountRecord>& accounts) {
    std::vector<Status> out;
    auto failAll = [&](const Error& e) {
        Exec(m_conn, "ROLLBACK");
        out.assign(accounts.size(), Status(e));
        return std::move(out);
    };
    auto begin = Exec(m_conn, "BEGIN");
    if (!begin.Ok())
        return failAll(PgError(begin, "begin"));
    for (const auto& a : accounts) {
        auto save = Exec(m_conn, "SAVEPOINT account");
        if (!save.Ok())
            return failAll(PgError(save, "savepoint"));
        auto st = CreateAccount(a.uid, a.secretHash, a.createdMicros);
        if (!st) {
            auto back = Exec(m_conn, "ROLLBACK TO SAVEPOINT account");
            if (!back.Ok())
                return failAll(PgError(back, "rollback"));
        }
        Exec(m_conn, "RELEASE SAVEPOINT account");
        out.push_back(std::move(st));
    }
    auto commit = Exec(m_conn, "COMMIT");
    if (!commit.Ok())
        return failAll(PgError(commit, "commit"));
    return out;
}

Result<std::optional<std::string>> PostgresStore::FindAccount(const std::string& secretHash) {
    auto r = Exec(m_conn, "SELECT uid FROM accounts WHERE secret_hash = $1", {P(secretHash)});
    if (!r.Ok())
        return PgError(r, "find account");
    // An unknown hash is an empty optional, not an error. The column is unique, so there is at
    // most one row.
    if (r.Rows() == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(r.Text(0, 0));
}

Status PostgresStore::PutObject(const ObjectRecord& o) {
    // An object of the same name is replaced as a whole, owner included. The data goes as raw
    // bytes and needs no escaping.
    auto r = Exec(m_conn,
                  "INSERT INTO objects(name, content_type, data, md5, owner, updated) VALUES ($1, $2, $3, $4, $5, $6) "
                  "ON CONFLICT(name) DO UPDATE SET content_type = excluded.content_type, data = excluded.data, "
                  "md5 = excluded.md5, owner = excluded.owner, updated = excluded.updated",
                  {P(o.name), P(o.contentType), Bytes(o.data), P(o.md5Hex), P(o.owner), P(o.updatedMicros)});
    if (!r.Ok())
        return PgError(r, "put object");
    return OkStatus();
}

Result<std::optional<ObjectRecord>> PostgresStore::GetObject(const std::string& name) {
    // encode() gives plain hex without "\x", whatever the session's output format for BYTEA is.
    // The columns stand in the order of ObjectRecord's members after the name, so reordering
    // either one would mix up the values.
    auto r = Exec(m_conn, "SELECT content_type, encode(data, 'hex'), md5, owner, updated FROM objects WHERE name = $1",
                  {P(name)});
    if (!r.Ok())
        return PgError(r, "get object");
    if (r.Rows() == 0)
        return std::optional<ObjectRecord>();
    ObjectRecord o{name, r.Text(0, 0), FromHex(r.Text(0, 1)), r.Text(0, 2), r.Text(0, 3), r.Int(0, 4)};
    return std::optional<ObjectRecord>(std::move(o));
}

Result<ConfigSnapshot> PostgresStore::GetConfig() {
    ConfigSnapshot c;
    // The version is read before the values, in a separate statement. If another node commits
    // between the two, the snapshot has newer values under the older version, never older values
    // under the newer one.
    auto v = Exec(m_conn, "SELECT value FROM meta WHERE key = 'config_version'");
    if (!v.Ok() || v.Rows() == 0)
        return PgError(v, "config version");
    c.version = v.Int(0, 0);
    auto r = Exec(m_conn, "SELECT key, value FROM config");
    if (!r.Ok())
        return PgError(r, "config");
    for (int i = 0; i < r.Rows(); ++i)
        c.values[r.Text(i, 0)] = r.Text(i, 1);
    return c;
}

// Applies all given keys in one transaction; a key without a value is deleted. Returns the config
// version afterwards, which rises by one for the whole call however many keys changed.
Result<std::int64_t>
PostgresStore::SetConfig(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    auto begin = Exec(m_conn, "BEGIN");
    if (!begin.Ok())
        return PgError(begin, "begin");
    bool changed = false;
    for (const auto& [key, value] : values) {
        auto r =
            value
                ? Exec(
                      m_conn,
                      "INSERT INTO config(key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value "
                      "WHERE config.value IS DISTINCT FROM excluded.value",
                      {P(key), P(*value)})
                : Exec(m_conn, "DELETE FROM config WHERE key = $1", {P(key)});
        if (!r.Ok()) {
            Exec(m_conn, "ROLLBACK");
            return PgError(r, "set config");
        }
        // Storing a value that is already there touches no row, thanks to IS DISTINCT FROM, and
        // neither does deleting an absent key. Setting a key to "1" twice therefore raises the
        // version only the first time.
        changed = changed || r.Affected() > 0;
    }
    if (changed)
        Exec(m_conn, "UPDATE meta SET value = value + 1 WHERE key = 'config_version'");
    auto commit = Exec(m_conn, "COMMIT");
    if (!commit.Ok())
        return PgError(commit, "commit");
    // Read back after the commit, so the number may already include a later change by another
    // node.
    auto c = GetConfig();
    if (!c)
        return c.Err();
    return c->version;
}

Status PostgresStore::AddEvent(const EventRecord& e) {
    auto r = Exec(m_conn, "INSERT INTO events(kind, name, uid, params, time) VALUES ($1, $2, $3, $4, $5)",
                  {P(e.kind), P(e.name), P(e.uid), P(e.paramsJson), P(e.timeMicros)});
    if (!r.Ok())
        return PgError(r, "add event");
    return OkStatus();
}

Result<std::vector<EventRecord>> PostgresStore::ListEvents(const std::optional<std::string>& name,
                                                           std::optional<std::int64_t> sinceMicros,
                                                           std::int64_t limit) {
    // Without a name, NULL switches the name filter off; the cast is there because IS NULL alone
    // gives the parameter no type. Without a start time, the smallest 64-bit value lets every
    // event through. The id orders events of the same microsecond.
    auto r = Exec(
        m_conn,
        "SELECT id, kind, name, uid, params, time FROM events WHERE ($1::text IS NULL OR name = $1) AND time >= $2 "
        "ORDER BY time, id LIMIT $3",
        {name ? P(*name) : Null(), P(sinceMicros.value_or(INT64_MIN)), P(limit)});
    if (!r.Ok())
        return PgError(r, "list events");
    std::vector<EventRecord> out;
    out.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(EventRecord{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Int(i, 5)});
    return out;
}

Status PostgresStore::RegisterPushToken(const std::string& token, const std::string& uid, std::int64_t nowMicros) {
    // The token is the key, so one that registers again moves to the new uid, while a uid can have
    // several tokens.
    auto r = Exec(m_conn,
                  "INSERT INTO push_tokens(token, uid, updated) VALUES ($1, $2, $3) "
                  "ON CONFLICT(token) DO UPDATE SET uid = excluded.uid, updated = excluded.updated",
                  {P(token), P(uid), P(nowMicros)});
    if (!r.Ok())
        return PgError(r, "register push token");
    return OkStatus();
}

Result<std::int64_t> PostgresStore::EnqueuePush(const std::string& token, const std::string& text,
                                                std::int64_t nowMicros) {
    // RETURNING hands back the id the database assigned, which AckPush and PendingPush work with.
    auto r = Exec(m_conn, "INSERT INTO push_messages(token, text, sent) VALUES ($1, $2, $3) RETURNING id",
                  {P(token), P(text), P(nowMicros)});
    if (!r.Ok())
        return PgError(r, "enqueue push");
    return r.Int(0, 0);
}

// Returns unacknowledged messages in id order, at most 1000 at a time. A caller continues by
// passing the last id it received: after a reply that ends at id 1200, the next starts above 1200.
Result<std::vector<PushRecord>> PostgresStore::PendingPush(const std::string& token, std::int64_t afterId) {
    auto r =
        Exec(m_conn,
             "SELECT id, token, text, sent FROM push_messages WHERE NOT acked AND id > $1 AND ($2 = '' OR token = $2) "
             "ORDER BY id LIMIT 1000",
             {P(afterId), P(token)});
    if (!r.Ok())
        return PgError(r, "pending push");
    std::vector<PushRecord> out;
    out.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(PushRecord{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), r.Int(i, 3)});
    return out;
}

Status PostgresStore::AckPush(const std::string& token, std::int64_t id) {
    // Token and id must both match, so a message can be acknowledged only under the token it was
    // sent to. A pair that matches nothing changes no row and still returns OK.
    auto r = Exec(m_conn, "UPDATE push_messages SET acked = TRUE WHERE token = $1 AND id = $2", {P(token), P(id)});
    if (!r.Ok())
        return PgError(r, "ack push");
    return OkStatus();
}

Result<std::string> PostgresStore::SharedSecret(const std::string& name, const std::string& valueIfNew) {
    // Of several nodes that each bring their own new value, the first insert wins and the others
    // do nothing. The value is then read from the table rather than taken from the argument, so
    // that all of them end up with the same one.
    auto ins = Exec(m_conn, "INSERT INTO secrets(name, value) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                    {P(name), P(valueIfNew)});
    if (!ins.Ok())
        return PgError(ins, "secret");
    auto r = Exec(m_conn, "SELECT value FROM secrets WHERE name = $1", {P(name)});
    if (!r.Ok() || r.Rows() == 0)
        return PgError(r, "secret");
    return r.Text(0, 0);
}

Status PostgresStore::Ping() {
    // Goes through Exec, so a connection found dropped is opened again on the way.
    auto r = Exec(m_conn, "SELECT 1");
    if (!r.Ok())
        return PgError(r, "ping");
    return OkStatus();
}

// Starts the thread that reports other nodes' commits. Call it before the first commit, since
// ApplyBody puts m_nodeId into each notification, and not again while the thread runs: assigning
// to a joinable std::thread ends the process. The node id must contain no spaces, because the
// payload is split at them.
Status PostgresStore::StartRemoteChanges(const std::string& nodeId, const RemoteChangeHandler& handler,
                                         const std::function<void()>& reconnected) {
    m_nodeId = nodeId;
    m_stopNotify = false;
    // LISTEN before returning: a commit made right after the node starts must not be missed.
    PGconn* conn = PQconnectdb(m_url.c_str());
    if (PQstatus(conn) != CONNECTION_OK || !PgResult(PQexec(conn, "LISTEN bingo_changes")).Ok()) {
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        return MakeError("internal", "cannot follow other nodes: " + msg);
    }
    // The thread takes over the connection and has its own copies of the id and both callbacks, so
    // the caller's arguments may go out of scope.
    m_notifier =
        std::thread([this, conn, nodeId, handler, reconnected] { NotifyLoop(conn, nodeId, handler, reconnected); });
    return OkStatus();
}

// Does nothing if the thread never started, and may be called twice. It waits for a handler that
// is still running, so it must not be called from the handler or `reconnected`, which run on the
// very thread being joined.
void PostgresStore::StopRemoteChanges() {
    m_stopNotify = true;
    if (m_notifier.joinable())
        m_notifier.join();
}

// Waits for notifications and hands them to `handler` in batches, on this thread. It owns `conn`,
// replaces it when it drops and closes it at the end.
void PostgresStore::NotifyLoop(pg_conn* conn, const std::string& nodeId, const RemoteChangeHandler& handler,
                               const std::function<void()>& reconnected) {
    while (!m_stopNotify) {
        // The first pass arrives with a live connection that already listens, so `reconnected` is
        // called only after a loss, when notifications may have been missed.
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            if (conn)
                PQfinish(conn);
            conn = PQconnectdb(m_url.c_str());
            if (PQstatus(conn) != CONNECTION_OK || !PgResult(PQexec(conn, "LISTEN bingo_changes")).Ok()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            // Listening again: what was committed while nobody listened is read afresh.
            if (reconnected)
                reconnected();
        }
        pollfd pfd{PQsocket(conn), POLLIN, 0};
        // Wakes at least every 100 ms so that the stop flag is seen even when no node writes.
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        // A failure here usually means a lost connection, which the check at the top of the loop
        // then picks up.
        if (!PQconsumeInput(conn))
            continue;
        std::vector<std::pair<std::string, std::int64_t>> batch;
        // Everything that has arrived is collected first, so a burst reaches the handler as one
        // call.
        while (PGnotify* n = PQnotifies(conn)) {
            std::istringstream in(n->extra);
            std::string node, path;
            std::int64_t seq = 0;
            in >> node >> seq;
            // Skips the single space after the number; getline then takes the rest as the path,
            // spaces included. From "n1 42 rooms/a b" come n1, 42 and "rooms/a b".
            in.get();
            std::getline(in, path);
            // PostgreSQL also notifies the node that wrote, which already has these changes from
            // TransactBatch, so its own are left out.
            if (node != nodeId && !path.empty())
                batch.emplace_back(path, seq);
            PQfreemem(n);
        }
        if (!batch.empty())
            handler(std::move(batch));
    }
    if (conn)
        PQfinish(conn);
}

} // namespace cloud
