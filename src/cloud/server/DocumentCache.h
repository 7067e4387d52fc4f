#pragma once
// Parsed states of documents, kept by one storage connection so that a transaction reading a
// document it (or an earlier one) touched does not parse its stored text again. An entry is only
// ever used after the row's current version was read in the same statement that would have read
// its text, so a write from another node or process is never hidden: the cache saves parsing, not
// reading.

#include "cloud/protocol/Result.h"
#include "cloud/protocol/Value.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cloud {

class DocumentCache {
public:
    explicit DocumentCache(std::size_t capacity = 20000) : m_capacity(capacity) {}

    /// The version held for `path`, or -1: what the read compares with the row's.
    std::int64_t VersionOf(const std::string& path) const;
    /// The fields held for `path` at `version`, or null.
    std::shared_ptr<const Map> Find(const std::string& path, std::int64_t version);
    void Put(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields);
    /// The fields of a row just read at `version`: parsed from `text` (and kept) when the read
    /// fetched it, else the state held, which the read found current.
    Result<Map> Resolve(const std::string& path, std::int64_t version, const std::string* text);
    void Forget(const std::string& path);
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        std::int64_t version = 0;
        std::shared_ptr<const Map> fields;
        std::list<std::string>::iterator use;
    };
    std::size_t m_capacity;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_uses; ///< most recently used first
};

/// Paths a storage transaction wrote, so that rolling back a savepoint or the whole transaction
/// drops their states from the cache (a rolled-back sequence number may be taken again).
class CacheUndo {
public:
    explicit CacheUndo(DocumentCache& cache) : m_cache(cache) {}
    void Wrote(const std::string& path) { m_body.push_back(path); }
    /// The current body is kept: its writes join the transaction's.
    void KeepBody();
    /// The current body was rolled back.
    void DropBody();
    /// The whole transaction was rolled back.
    void DropAll();

private:
    DocumentCache& m_cache;
    std::vector<std::string> m_body, m_batch;
};

} // namespace cloud
