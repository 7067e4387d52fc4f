#pragma once
// Parsed states of documents, shared by a server's storage connections (the one that commits and
// the ones that read) so that a document written or read once is not parsed again for the next
// transaction or read. An entry is only ever used after the row's current version was read in the
// same statement that would have read its text, so a write from another node or process, or one
// still uncommitted on another connection, is never seen through it: the cache saves parsing, not
// reading. The one exception is an entry a committing connection vouches for (its `trust` tag):
// that connection may take it for the row as long as it knows nothing else has written since.
// Thread-safe.

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Result.h"
#include "cloud/protocol/Value.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace cloud {

class PendingStates;

class ParsedDocuments {
public:
    explicit ParsedDocuments(std::size_t capacity = 20000) : m_capacity(capacity) {}

    /// A state held for a document: version -1 and no fields when there is none.
    struct Held {
        std::int64_t version = -1;
        std::shared_ptr<const Map> fields;
        std::uint64_t trust = 0; ///< who vouches for it (see Put); 0: nobody
    };
    /// What is held for `path`: a read compares its version with the row's.
    Held Peek(const std::string& path);
    /// `trust`, when not 0, is a tag the committing connection that stores this state gives the
    /// states it knows to be the rows' (NewTrust makes one).
    void Put(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields, std::uint64_t trust = 0);
    /// A tag no connection of this process used before.
    static std::uint64_t NewTrust();
    /// Put (or Forget, for a state without fields) of every state, under one lock.
    void PutAll(std::unordered_map<std::string, Held>& states, std::uint64_t trust);
    /// A stored document's text, parsed.
    static Result<std::shared_ptr<const Map>> Parse(const std::string& path, const std::string& text);
    /// A row's text read for `doc` (its path and version set): parsed into its fields and kept,
    /// with the transaction's states when `pending` is given (until it commits), else here.
    Status Fill(Document& doc, const std::string& text, PendingStates* pending);
    void Forget(const std::string& path);
    std::size_t Size() const;

private:
    // With m_mutex held.
    void PutLocked(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields,
                   std::uint64_t trust);
    void ForgetLocked(const std::string& path);

    struct Entry {
        std::int64_t version = 0;
        std::shared_ptr<const Map> fields;
        std::uint64_t trust = 0;
        std::list<std::string>::iterator use;
    };
    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_uses; ///< most recently used first
};

/// The states a storage transaction wrote or read, kept apart from the shared cache until the
/// transaction commits: another connection must never take an uncommitted or rolled-back state
/// for the stored one (after a rollback, SQLite hands the same sequence number out again).
class PendingStates {
public:
    explicit PendingStates(ParsedDocuments& cache) : m_cache(cache) {}
    /// The newest state this transaction knows for `path`, else the cache's.
    ParsedDocuments::Held Peek(const std::string& path) const;
    /// The state this transaction itself read or wrote for `path` (version -1 and no fields for
    /// a deletion), if any: a store whose transaction excludes every other writer may take it
    /// for the row without reading it again.
    std::optional<ParsedDocuments::Held> Own(const std::string& path) const;
    /// `fields` null: the document was deleted.
    void Hold(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields);
    /// The current body is kept: its states join the transaction's.
    void KeepBody();
    /// The current body was rolled back.
    void DropBody() { m_body.clear(); }
    /// The transaction committed: its states go to the cache, tagged with `trust`.
    void Commit(std::uint64_t trust = 0);

private:
    ParsedDocuments& m_cache;
    std::unordered_map<std::string, ParsedDocuments::Held> m_body, m_batch;
};

} // namespace cloud
