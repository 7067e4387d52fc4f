/*
 * Keeps live listeners up to date with committed changes. AddDocument and AddQuery register an
 * inactive listener under its path, Publish buffers changes for it, and Activate sends the first
 * snapshot, replays the buffer and lets later changes go straight to Apply. A caller must
 * therefore register before reading the initial state, or a commit between the two would be lost.
 * Intern lets listeners share one encoded copy of a document state. One mutex guards the
 * listeners, both path indexes and the shared states, and stays held while frames are sent, which
 * keeps their order.
 */
#include "cloud/server/Hub.h"

#include "cloud/protocol/Path.h"

#include <algorithm>

namespace cloud {

Result<std::vector<Document>> EvaluateQuery(const Query& query, std::vector<Document> docs, std::size_t maxResults) {
    std::vector<Document> out;
    for (auto& d : docs)
        if (d.exists && QueryMatches(query, d.fields))
            out.push_back(std::move(d));
    // Sorting must precede the cut, so that a limit keeps the first documents in query order and
    // not an arbitrary few.
    std::sort(out.begin(), out.end(), [&](const Document& a, const Document& b) { return QueryLess(query, a, b); });
    if (query.limit) {
        if (out.size() > static_cast<std::size_t>(*query.limit))
            out.resize(static_cast<std::size_t>(*query.limit));
    } else if (out.size() > maxResults) {
        // Only a query without a limit is refused: with maxResults 1000, 1000 matches are returned
        // and 1001 are an error.
        return MakeError("resource-exhausted",
                         "the query matches more than " + std::to_string(maxResults) + " documents; add a limit");
    }
    return out;
}

Hub::Key Hub::AddDocument(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, const std::string& path) {
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    Key key = m_nextKey++;
    Listener l;
    l.sink = std::move(sink);
    l.listenId = listenId;
    l.isQuery = true;
    // The collection name is copied before the next statement moves the query away.
    l.path = query.collection;
    l.query = std::make_unique<Query>(std::move(query));
    m_byCollection[l.path].insert(key);
    m_listeners.emplace(key, std::move(l));
    m_metrics.ListenerAdded();
    return key;
}

void Hub::Remove(Key key) {
    std::lock_guard lock(m_mutex);
    auto it = m_listeners.find(key);
    // An unknown or already removed key is ignored, so a second Remove does not lower the listener
    // metric again.
    if (it == m_listeners.end())
        return;
    auto& index = it->second.isQuery ? m_byCollection : m_byDocument;
    if (auto idx = index.find(it->second.path); idx != index.end()) {
        idx->second.erase(key);
        // Dropping empty sets keeps Targets to paths that still have a listener.
        if (idx->second.empty())
            index.erase(idx);
    }
    m_listeners.erase(it);
    m_metrics.ListenerRemoved();
}

std::size_t Hub::Count() const {
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

std::size_t Hub::SharedDocuments() const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& [path, doc] : m_documents)
        n += doc.expired() ? 0 : 1;
    return n;
}

// Returns the shared copy of a state, encoding it only if no listener or frame still holds one.
// Path, existence and version identify a state, so two documents with the same path and version
// must have the same fields.
DocumentRef Hub::Intern(Document doc, const std::string* fieldsText) {
    if (!doc.exists) {
        // Missing states are reduced to one form, so deletions of a path at different times share
        // a copy. The time of a deletion thus survives only in Change::seq.
        doc.version = 0;
        doc.fields.clear();
    }
    auto& slot = m_documents[doc.path];
    if (auto held = slot.lock(); held && held->doc.exists == doc.exists && held->doc.version == doc.version)
        return held;
    // The text is made before doc is moved into the shared object on the next line.
    auto text = fieldsText && doc.exists ? EncodeDocument(doc, *fieldsText) : EncodeDocument(doc);
    auto ref = std::make_shared<const SharedDocument>(SharedDocument{std::move(doc), std::move(text)});
    slot = ref;
    // Forget states nobody holds any more, in proportion to the interning done.
    if (++m_internsSinceSweep > 1024 && m_internsSinceSweep > m_documents.size()) {
        m_internsSinceSweep = 0;
        std::erase_if(m_documents, [](const auto& entry) { return entry.second.expired(); });
    }
    return ref;
}

std::size_t Hub::VisibleCount(const Listener& l) const {
    // matching also holds documents beyond the limit, so when a visible one leaves, the next moves
    // up without another read of the store.
    if (l.query->limit)
        return std::min(l.matching.size(), static_cast<std::size_t>(*l.query->limit));
    return l.matching.size();
}

void Hub::Send(Listener& l, SharedFrame frame) {
    // If the session is gone the frame is dropped; the listener itself stays until Remove.
    if (auto sink = l.sink.lock())
        sink->SendFrame(std::move(frame));
}

void Hub::Activate(Key key, std::vector<Document> initial, std::int64_t readSeq) {
    std::lock_guard lock(m_mutex);
    auto it = m_listeners.find(key);
    if (it == m_listeners.end())
        return;
    Listener& l = it->second;
    if (!l.isQuery) {
        Document doc = initial.empty() ? Document{} : std::move(initial.front());
        doc.path = l.path;
        // The document may have been read later than readSeq. With readSeq 10 and version 12,
        // buffered changes 11 and 12 pass the check below but Apply skips them, so the client does
        // not go back in time.
        l.lastSeq = std::max(readSeq, doc.version);
        l.lastExists = doc.exists;
        auto ref = Intern(std::move(doc));
        Send(l, DocumentSnapshotFrame(l.listenId, ref->text));
    } else {
        const Query& q = *l.query;
        for (auto& d : initial)
            if (d.exists && QueryMatches(q, d.fields))
                l.matching.push_back(Intern(std::move(d)));
        std::sort(l.matching.begin(), l.matching.end(),
                  [&](const DocumentRef& a, const DocumentRef& b) { return QueryLess(q, a->doc, b->doc); });
        std::vector<SharedFrame::Piece> docs;
        std::vector<std::pair<QueryChange::Type, SharedFrame::Piece>> changes;
        for (std::size_t i = 0; i < VisibleCount(l); ++i) {
            docs.push_back(l.matching[i]->text);
            changes.emplace_back(QueryChange::Type::Added, l.matching[i]->text);
        }
        l.lastSeq = readSeq;
        Send(l, QuerySnapshotFrame(l.listenId, true, docs, changes));
    }
    l.active = true;
    auto buffered = std::move(l.buffered);
    l.buffered.clear();
    l.buffered.shrink_to_fit();
    // Changes up to readSeq are already in the first snapshot. The lock is held throughout, so no
    // Publish can slip between that snapshot and the replay.
    for (const auto& change : buffered)
        if (change.seq > readSeq)
            Apply(l, change);
}

void Hub::Publish(const std::vector<DocChange>& changes) {
    std::lock_guard lock(m_mutex);
    std::vector<Key> keys;
    for (const auto& dc : changes) {
        keys.clear();
        // A document change concerns listeners on its own path and queries on its parent
        // collection, so the keys of both are gathered.
        if (auto it = m_byDocument.find(dc.doc.path); it != m_byDocument.end())
            keys.assign(it->second.begin(), it->second.end());
        auto parsed = ParseDocumentPath(dc.doc.path);
        if (parsed)
            if (auto it = m_byCollection.find(parsed->Parent()); it != m_byCollection.end())
                keys.insert(keys.end(), it->second.begin(), it->second.end());
        // Leaving before Intern spares the encoding of documents nobody follows.
        if (keys.empty())
            continue;
        Change change{Intern(dc.doc, dc.fieldsText.get()), dc.seq};
        for (Key key : keys) {
            auto l = m_listeners.find(key);
            if (l == m_listeners.end())
                continue;
            if (!l->second.active)
                l->second.buffered.push_back(change);
            else
                Apply(l->second, change);
        }
    }
}

std::pair<std::vector<std::string>, std::vector<std::string>> Hub::Targets() const {
    std::lock_guard lock(m_mutex);
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const auto& [path, keys] : m_byDocument)
        out.first.push_back(path);
    for (const auto& [collection, keys] : m_byCollection)
        out.second.push_back(collection);
    return out;
}

void Hub::Resync(const std::string& collection, const std::vector<Document>& docs, std::int64_t removedSeq) {
    std::lock_guard lock(m_mutex);
    auto it = m_byCollection.find(collection);
    if (it == m_byCollection.end())
        return;
    std::vector<Change> present;
    std::set<std::string> paths;
    for (const auto& d : docs) {
        paths.insert(d.path);
        // A document's version serves as its sequence number, so Apply ignores those a listener
        // already holds and sends the newer ones.
        present.push_back(Change{Intern(d), d.version});
    }
    for (Key key : it->second) {
        auto l = m_listeners.find(key);
        // One still waiting for its first snapshot reads the current state anyway.
        if (l == m_listeners.end() || !l->second.active)
            continue;
        // Removals are collected first because Apply changes matching, which would invalidate this
        // loop. A document held at version 7 leaves only if removedSeq is above 7.
        std::vector<Change> gone;
        for (const auto& held : l->second.matching)
            if (!paths.count(held->doc.path))
                gone.push_back(Change{Intern(Document{held->doc.path, false, 0, {}}), removedSeq});
        for (const auto& change : gone)
            Apply(l->second, change);
        for (const auto& change : present)
            Apply(l->second, change);
    }
}

void Hub::Apply(Listener& l, const Change& change) {
    const Document& doc = change.doc->doc;
    if (!l.isQuery) {
        if (change.seq <= l.lastSeq)
            return;
        // The sequence advances even when no frame follows, as for the deletion of a document the
        // client already knows to be missing.
        l.lastSeq = change.seq;
        if (!doc.exists && !l.lastExists)
            return;
        l.lastExists = doc.exists;
        Send(l, DocumentSnapshotFrame(l.listenId, change.doc->text));
        return;
    }
    const Query& q = *l.query;
    // The visible part is copied before any edit, to be compared with the result. With limit 2 and
    // A, B, C matching, deleting A turns A, B into B, C: C is reported as Added and A as Removed.
    std::vector<DocumentRef> before(l.matching.begin(),
                                    l.matching.begin() + static_cast<std::ptrdiff_t>(VisibleCount(l)));
    auto pos = std::find_if(l.matching.begin(), l.matching.end(),
                            [&](const DocumentRef& d) { return d->doc.path == doc.path; });
    if (pos != l.matching.end()) {
        // The comparison uses change.seq because a deletion's document has version 0.
        if ((*pos)->doc.version >= change.seq)
            return; // already reflected
        // The old state is taken out even if the document still matches, since new fields may move
        // it; lower_bound then finds the place that keeps the list sorted.
        l.matching.erase(pos);
    }
    if (doc.exists && QueryMatches(q, doc.fields)) {
        auto at = std::lower_bound(l.matching.begin(), l.matching.end(), doc,
                                   [&](const DocumentRef& a, const Document& b) { return QueryLess(q, a->doc, b); });
        l.matching.insert(at, change.doc);
    }
    const std::size_t visible = VisibleCount(l);
    std::vector<SharedFrame::Piece> docs;
    std::vector<std::pair<QueryChange::Type, SharedFrame::Piece>> changes;
    for (std::size_t i = 0; i < visible; ++i) {
        const DocumentRef& d = l.matching[i];
        docs.push_back(d->text);
        auto old = std::find_if(before.begin(), before.end(),
                                [&](const DocumentRef& b) { return b->doc.path == d->doc.path; });
        if (old == before.end())
            changes.emplace_back(QueryChange::Type::Added, d->text);
        else if ((*old)->doc.version != d->doc.version)
            changes.emplace_back(QueryChange::Type::Modified, d->text);
    }
    for (const auto& d : before) {
        bool still = std::any_of(l.matching.begin(), l.matching.begin() + static_cast<std::ptrdiff_t>(visible),
                                 [&](const DocumentRef& a) { return a->doc.path == d->doc.path; });
        // A removed document is sent with the text the client last saw, taken from before.
        if (!still)
            changes.emplace_back(QueryChange::Type::Removed, d->text);
    }
    // A change beyond the limit leaves the visible part as it was, so nothing is sent.
    if (changes.empty())
        return;
    Send(l, QuerySnapshotFrame(l.listenId, false, docs, changes));
}

} // namespace cloud
