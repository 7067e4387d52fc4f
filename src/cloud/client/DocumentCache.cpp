/*
 * Keeps the last known document states by collection and path, and answers lookups and queries
 * from them. Server results enter through Put and ApplyQueryResult, while the device's own writes
 * enter through the Apply methods for set, update and delete, which keep the known version.
 * Evaluate filters, sorts and cuts the entries of one collection. DiffResults works on two result
 * lists alone and touches no cache state.
 */
#include "cloud/client/DocumentCache.h"

#include <algorithm>
#include <unordered_map>

namespace cloud {

std::vector<QueryChange> DiffResults(const std::vector<Document>& before, const std::vector<Document>& after) {
    // The keys are views into the paths of before, so the map is valid only while that list is
    // unchanged.
    std::unordered_map<std::string_view, const Document*> old;
    old.reserve(before.size());
    for (const auto& d : before)
        old.emplace(d.path, &d);
    std::vector<QueryChange> changes;
    for (const auto& d : after) {
        auto it = old.find(d.path);
        if (it == old.end()) {
            changes.push_back(QueryChange{QueryChange::Type::Added, d});
        } else {
            // Both are compared because a local write in this cache changes the fields but leaves
            // the version as it was.
            if (it->second->version != d.version || it->second->fields != d.fields)
                changes.push_back(QueryChange{QueryChange::Type::Modified, d});
            // Erasing each match leaves only the removed documents in old. From a, b, c to b, d: d
            // is added, b is modified if it differs, and a and c remain as removals.
            old.erase(it);
        }
    }
    // Keep removals in the order they had before.
    for (const auto& d : before)
        if (old.count(d.path))
            changes.push_back(QueryChange{QueryChange::Type::Removed, d});
    return changes;
}

std::string ParentCollection(const std::string& docPath) {
    auto slash = docPath.rfind('/');
    return slash == std::string::npos ? std::string() : docPath.substr(0, slash);
}

void DocumentCache::Put(const Document& doc) { Put(std::make_shared<const Document>(doc)); }

void DocumentCache::Put(std::shared_ptr<const Document> doc) {
    // The slot is looked up before doc is moved, since both map keys are read through it.
    auto& slot = m_collections[ParentCollection(doc->path)][doc->path];
    slot = std::move(doc);
}

DocumentCache::Slot* DocumentCache::FindSlot(const std::string& path) {
    auto c = m_collections.find(ParentCollection(path));
    if (c == m_collections.end())
        return nullptr;
    auto d = c->second.find(path);
    return d == c->second.end() ? nullptr : &d->second;
}

std::optional<Document> DocumentCache::Find(const std::string& path) const {
    auto c = m_collections.find(ParentCollection(path));
    if (c == m_collections.end())
        return std::nullopt;
    auto d = c->second.find(path);
    if (d == c->second.end())
        return std::nullopt;
    return *d->second;
}

void DocumentCache::Forget(const std::string& path) {
    auto c = m_collections.find(ParentCollection(path));
    if (c != m_collections.end())
        c->second.erase(path);
}

void DocumentCache::ApplySet(const std::string& path, const Map& fields, bool merge) {
    auto doc = std::make_shared<Document>();
    if (Slot* slot = FindSlot(path))
        *doc = **slot;
    doc->path = path;
    // A merge keeps the old fields only if the document is known to exist; fields remembered on an
    // absent one must not come back.
    if (!merge || !doc->exists)
        doc->fields.clear();
    for (const auto& [k, v] : fields)
        doc->fields[k] = v;
    doc->exists = true;
    Put(std::move(doc));
}

void DocumentCache::ApplyUpdate(const std::string& path, const Map& fields) {
    Slot* slot = FindSlot(path);
    // An update never creates a document: an unknown or absent one stays as it is.
    if (!slot || !(*slot)->exists)
        return;
    auto doc = std::make_shared<Document>(**slot);
    for (const auto& [k, v] : fields)
        doc->fields[k] = v;
    *slot = std::move(doc);
}

void DocumentCache::ApplyDelete(const std::string& path) {
    Document gone;
    gone.path = path;
    // The entry is replaced rather than erased, so Find still returns a state for the path, with
    // the last known version and no fields.
    if (const Slot* slot = FindSlot(path))
        gone.version = (*slot)->version;
    Put(gone);
}

void DocumentCache::ApplyQueryResult(const Query& query, const std::vector<Document>& docs,
                                     const std::vector<QueryChange>& changes) {
    m_seen.insert(query.collection);
    auto& collection = m_collections[query.collection];
    // With a limit, a missing document may just lie past the cut, so nothing is forgotten.
    if (!query.limit) {
        // A full result: a known matching document missing from it no longer exists as known.
        std::set<std::string_view> present;
        for (const auto& d : docs)
            present.insert(d.path);
        for (auto it = collection.begin(); it != collection.end();) {
            if (it->second->exists && !present.count(it->first) && QueryMatches(query, it->second->fields))
                it = collection.erase(it);
            else
                ++it;
        }
    }
    // A removed document that still matches may have fallen past the limit or carry its earlier
    // state, as DiffResults reports it, so only a non-matching state is stored.
    for (const auto& c : changes)
        if (c.type == QueryChange::Type::Removed && !QueryMatches(query, c.doc.fields))
            collection[c.doc.path] = std::make_shared<const Document>(c.doc);
    // The result's documents are stored last, so they win over anything the steps above left for
    // the same path.
    for (const auto& d : docs)
        collection[d.path] = std::make_shared<const Document>(d);
}

std::optional<std::vector<Document>> DocumentCache::Evaluate(const Query& query) const {
    auto c = m_collections.find(query.collection);
    // One cached entry is enough for an answer, even if it came from a local write, so the result
    // can be partial. A collection already queried but empty gives an empty list, not nullopt.
    if (!m_seen.count(query.collection) && (c == m_collections.end() || c->second.empty()))
        return std::nullopt;
    std::vector<Document> out;
    if (c != m_collections.end())
        for (const auto& [path, doc] : c->second)
            if (doc->exists && QueryMatches(query, doc->fields))
                out.push_back(*doc);
    // Sorting must precede the cut: with five matches and a limit of 2, the first two in query
    // order remain.
    std::sort(out.begin(), out.end(), [&](const Document& a, const Document& b) { return QueryLess(query, a, b); });
    if (query.limit && static_cast<std::int64_t>(out.size()) > *query.limit)
        out.resize(static_cast<std::size_t>(*query.limit));
    return out;
}

std::size_t DocumentCache::Size() const {
    // Entries remembered as absent are counted too.
    std::size_t n = 0;
    for (const auto& [name, docs] : m_collections)
        n += docs.size();
    return n;
}

} // namespace cloud
