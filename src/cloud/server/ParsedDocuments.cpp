/*
 * Keeps parsed documents in a map bounded by a least-recently-used list, and holds a transaction's
 * own states back until it commits. Each map entry stores its position in the list, so a hit moves
 * to the front without a search. Store code peeks at a state and fills in what it had to parse;
 * PendingStates passes its states on through PutAll.
 */
#include "cloud/server/ParsedDocuments.h"

#include <atomic>

namespace cloud {

ParsedDocuments::Held ParsedDocuments::Peek(const std::string& path) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return {};
    // Splicing relinks the node without copying, so the stored iterator stays valid.
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return Held{it->second.version, it->second.fields, it->second.trust};
}

std::uint64_t ParsedDocuments::NewTrust() {
    // Starts at 1 because 0 means that nobody vouches.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

std::size_t ParsedDocuments::Size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void ParsedDocuments::Put(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields,
                          std::uint64_t trust) {
    if (m_capacity == 0)
        return;
    std::lock_guard lock(m_mutex);
    PutLocked(path, version, std::move(fields), trust);
}

void ParsedDocuments::PutAll(std::unordered_map<std::string, Held>& states, std::uint64_t trust) {
    std::lock_guard lock(m_mutex);
    for (auto& [path, held] : states) {
        // A state without fields is a deletion, so an older entry must go too.
        if (!held.fields)
            ForgetLocked(path);
        else if (m_capacity != 0)
            PutLocked(path, held.version, std::move(held.fields), trust);
    }
}

void ParsedDocuments::PutLocked(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields,
                                std::uint64_t trust) {
    auto [it, inserted] = m_entries.try_emplace(path);
    if (inserted) {
        m_uses.push_front(path);
        it->second.use = m_uses.begin();
    } else {
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    }
    it->second.version = version;
    it->second.fields = std::move(fields);
    it->second.trust = trust;
    // The entry goes before the list node, whose string is the key to erase. With capacity 2 and
    // uses C, B, A, it is A that leaves.
    while (m_entries.size() > m_capacity) {
        m_entries.erase(m_uses.back());
        m_uses.pop_back();
    }
}

Result<std::shared_ptr<const Map>> ParsedDocuments::Parse(const std::string& path, const std::string& text) {
    // Parsing without exceptions: bad text gives a discarded value, and a failed conversion
    // becomes an error.
    auto fields = MapFromJson(nlohmann::json::parse(text, nullptr, false));
    if (!fields)
        return MakeError("internal", "stored document " + path + " is damaged");
    return std::make_shared<const Map>(std::move(fields).Value());
}

Status ParsedDocuments::Fill(Document& doc, const std::string& text, PendingStates* pending) {
    auto fields = Parse(doc.path, text);
    if (!fields)
        return fields.Err();
    // The document gets its own copy; the shared parsed map stays unchanged for others.
    doc.fields = **fields;
    if (pending)
        pending->Hold(doc.path, doc.version, std::move(fields).Value());
    else
        Put(doc.path, doc.version, std::move(fields).Value());
    return OkStatus();
}

void ParsedDocuments::Forget(const std::string& path) {
    std::lock_guard lock(m_mutex);
    ForgetLocked(path);
}

void ParsedDocuments::ForgetLocked(const std::string& path) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    m_uses.erase(it->second.use);
    m_entries.erase(it);
}

ParsedDocuments::Held PendingStates::Peek(const std::string& path) const {
    if (auto own = Own(path))
        return *own;
    return m_cache.Peek(path);
}

std::optional<ParsedDocuments::Held> PendingStates::Own(const std::string& path) const {
    // The running body's state is newer than that of earlier bodies, so it is looked up first.
    if (auto it = m_body.find(path); it != m_body.end())
        return it->second;
    if (auto it = m_batch.find(path); it != m_batch.end())
        return it->second;
    return std::nullopt;
}

void PendingStates::Hold(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields) {
    // A deletion is stored as version -1 whatever version was passed.
    m_body[path] = ParsedDocuments::Held{fields ? version : -1, std::move(fields)};
}

void PendingStates::KeepBody() {
    for (auto& [path, held] : m_body)
        m_batch[path] = std::move(held);
    m_body.clear();
}

void PendingStates::Commit(std::uint64_t trust) {
    // States of a body not yet kept join first, then all are published under one lock.
    KeepBody();
    m_cache.PutAll(m_batch, trust);
    m_batch.clear();
}

} // namespace cloud
