#include "cloud/server/Hub.h"

#include "cloud/protocol/Path.h"

#include <algorithm>

namespace cloud {

Result<std::vector<Document>> EvaluateQuery(const Query& query, std::vector<Document> docs, std::size_t maxResults) {
    std::vector<Document> out;
    for (auto& d : docs)
        if (d.exists && QueryMatches(query, d.fields)) out.push_back(std::move(d));
    std::sort(out.begin(), out.end(), [&](const Document& a, const Document& b) { return QueryLess(query, a, b); });
    if (query.limit) {
        if (out.size() > static_cast<std::size_t>(*query.limit)) out.resize(static_cast<std::size_t>(*query.limit));
    } else if (out.size() > maxResults) {
        return MakeError("resource-exhausted", "the query matches more than " + std::to_string(maxResults) +
                                                   " documents; add a limit");
    }
    return out;
}

Hub::Key Hub::AddDocument(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, std::string path) {
    Key key = m_nextKey++;
    Listener l;
    l.sink = std::move(sink);
    l.listenId = listenId;
    l.path = path;
    m_byDocument[path].insert(key);
    m_listeners.emplace(key, std::move(l));
    m_metrics.ListenerAdded();
    return key;
}

Hub::Key Hub::AddQuery(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, Query query) {
    Key key = m_nextKey++;
    Listener l;
    l.sink = std::move(sink);
    l.listenId = listenId;
    l.isQuery = true;
    l.path = query.collection;
    l.query = std::move(query);
    m_byCollection[l.path].insert(key);
    m_listeners.emplace(key, std::move(l));
    m_metrics.ListenerAdded();
    return key;
}

void Hub::Remove(Key key) {
    auto it = m_listeners.find(key);
    if (it == m_listeners.end()) return;
    auto& index = it->second.isQuery ? m_byCollection : m_byDocument;
    if (auto idx = index.find(it->second.path); idx != index.end()) {
        idx->second.erase(key);
        if (idx->second.empty()) index.erase(idx);
    }
    m_listeners.erase(it);
    m_metrics.ListenerRemoved();
}

std::vector<Document> Hub::Visible(const Listener& l) const {
    std::vector<Document> v = l.matching;
    if (l.query.limit && v.size() > static_cast<std::size_t>(*l.query.limit)) v.resize(static_cast<std::size_t>(*l.query.limit));
    return v;
}

void Hub::Send(Listener& l, const Snapshot& snapshot) {
    if (auto sink = l.sink.lock()) sink->SendText(SerializeServerMessage(snapshot));
}

void Hub::Activate(Key key, std::vector<Document> initial, std::int64_t readSeq) {
    auto it = m_listeners.find(key);
    if (it == m_listeners.end()) return;
    Listener& l = it->second;
    Snapshot s;
    s.listen = l.listenId;
    s.initial = true;
    if (!l.isQuery) {
        Document doc = initial.empty() ? Document{} : std::move(initial.front());
        doc.path = l.path;
        l.lastSeq = std::max(readSeq, doc.version);
        l.lastExists = doc.exists;
        s.doc = std::move(doc);
    } else {
        s.isQuery = true;
        for (auto& d : initial)
            if (d.exists && QueryMatches(l.query, d.fields)) l.matching.push_back(std::move(d));
        std::sort(l.matching.begin(), l.matching.end(), [&](const Document& a, const Document& b) { return QueryLess(l.query, a, b); });
        s.docs = Visible(l);
        for (const auto& d : s.docs) s.changes.push_back(QueryChange{QueryChange::Type::Added, d});
        l.lastSeq = readSeq;
    }
    Send(l, s);
    l.active = true;
    auto buffered = std::move(l.buffered);
    l.buffered.clear();
    for (const auto& change : buffered)
        if (change.seq > readSeq) Apply(l, change);
}

void Hub::Publish(const std::vector<DocChange>& changes) {
    for (const auto& change : changes) {
        std::vector<Key> keys;
        if (auto it = m_byDocument.find(change.doc.path); it != m_byDocument.end()) keys.assign(it->second.begin(), it->second.end());
        auto parsed = ParseDocumentPath(change.doc.path);
        if (parsed)
            if (auto it = m_byCollection.find(parsed->Parent()); it != m_byCollection.end())
                keys.insert(keys.end(), it->second.begin(), it->second.end());
        for (Key key : keys) {
            auto l = m_listeners.find(key);
            if (l == m_listeners.end()) continue;
            if (!l->second.active) l->second.buffered.push_back(change);
            else Apply(l->second, change);
        }
    }
}

void Hub::Apply(Listener& l, const DocChange& change) {
    if (!l.isQuery) {
        if (change.seq <= l.lastSeq) return;
        l.lastSeq = change.seq;
        if (!change.doc.exists && !l.lastExists) return;
        l.lastExists = change.doc.exists;
        Snapshot s;
        s.listen = l.listenId;
        Document doc = change.doc;
        if (!doc.exists) doc.version = 0;
        s.doc = std::move(doc);
        Send(l, s);
        return;
    }
    auto before = Visible(l);
    auto pos = std::find_if(l.matching.begin(), l.matching.end(), [&](const Document& d) { return d.path == change.doc.path; });
    if (pos != l.matching.end()) {
        if (pos->version >= change.seq) return; // already reflected
        l.matching.erase(pos);
    }
    if (change.doc.exists && QueryMatches(l.query, change.doc.fields)) {
        auto at = std::lower_bound(l.matching.begin(), l.matching.end(), change.doc,
                                   [&](const Document& a, const Document& b) { return QueryLess(l.query, a, b); });
        l.matching.insert(at, change.doc);
    }
    auto after = Visible(l);
    Snapshot s;
    s.listen = l.listenId;
    s.isQuery = true;
    for (const auto& d : after) {
        auto old = std::find_if(before.begin(), before.end(), [&](const Document& b) { return b.path == d.path; });
        if (old == before.end()) s.changes.push_back(QueryChange{QueryChange::Type::Added, d});
        else if (old->version != d.version) s.changes.push_back(QueryChange{QueryChange::Type::Modified, d});
    }
    for (const auto& d : before) {
        bool still = std::any_of(after.begin(), after.end(), [&](const Document& a) { return a.path == d.path; });
        if (!still) s.changes.push_back(QueryChange{QueryChange::Type::Removed, d});
    }
    if (s.changes.empty()) return;
    s.docs = std::move(after);
    Send(l, s);
}

} // namespace cloud
