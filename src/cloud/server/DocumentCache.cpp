/*
 * Keeps parsed documents by path and version, dropping the least recently used beyond the
 * capacity. A map finds the entry and a list holds the order of use, so each path must be in both
 * or neither. CacheUndo collects written paths and forgets them on rollback.
 */
#include "cloud/server/DocumentCache.h"

namespace cloud {

std::int64_t DocumentCache::VersionOf(const std::string& path) const {
    auto it = m_entries.find(path);
    return it == m_entries.end() ? -1 : it->second.version;
}

std::shared_ptr<const Map> DocumentCache::Find(const std::string& path, std::int64_t version) {
    auto it = m_entries.find(path);
    if (it == m_entries.end() || it->second.version != version)
        return nullptr;
    // splice moves the node without invalidating the iterator stored in the entry.
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return it->second.fields;
}

void DocumentCache::Put(const std::string& path, std::int64_t version, std::shared_ptr<const Map> fields) {
    if (m_capacity == 0)
        return;
    auto [it, inserted] = m_entries.try_emplace(path);
    if (inserted) {
        m_uses.push_front(path);
        it->second.use = m_uses.begin();
    } else {
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    }
    it->second.version = version;
    it->second.fields = std::move(fields);
    while (m_entries.size() > m_capacity) {
        // The map entry goes first because its key is read from the list's last node. The path
        // just put is at the front, so it survives.
        m_entries.erase(m_uses.back());
        m_uses.pop_back();
    }
}

Result<Map> DocumentCache::Resolve(const std::string& path, std::int64_t version, const std::string* text) {
    if (!text) {
        if (auto held = Find(path, version))
            return *held;
        return MakeError("internal", "cached document " + path + " went missing");
    }
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    auto fields = MapFromJson(nlohmann::json::parse(*text, nullptr, false));
    if (!fields)
        return MakeError("internal", "stored document " + path + " is damaged");
    Put(path, version, std::make_shared<const Map>(*fields));
    return fields;
}

void DocumentCache::Forget(const std::string& path) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    // The iterator lives in the map entry, so the list node must go before it.
    m_uses.erase(it->second.use);
    m_entries.erase(it);
}

void CacheUndo::KeepBody() {
    // A path may be listed twice; Forget ignores one already gone.
    m_batch.insert(m_batch.end(), m_body.begin(), m_body.end());
    m_body.clear();
}

void CacheUndo::DropBody() {
    for (const auto& path : m_body)
        m_cache.Forget(path);
    m_body.clear();
}

void CacheUndo::DropAll() {
    DropBody();
    for (const auto& path : m_batch)
        m_cache.Forget(path);
    m_batch.clear();
}

} // namespace cloud
