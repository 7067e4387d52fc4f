#pragma once
// Live listeners and the fan-out of committed changes to them. Thread-safe: the I/O threads add
// and remove listeners, the fan-out thread publishes commits.

#include "cloud/protocol/Messages.h"
#include "cloud/server/Metrics.h"
#include "cloud/server/Store.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cloud {

/// Where a listener's snapshots go (a WebSocket session). SendFrame is called with the hub's lock
/// held, from any thread: it must only hand the frame over, never call back into the hub.
class SnapshotSink {
public:
    virtual ~SnapshotSink() = default;
    virtual void SendFrame(SharedFrame frame) = 0;
};

/// A document state and its encoded text, shared by every listener and frame that holds it.
struct SharedDocument {
    Document doc;
    SharedFrame::Piece text;
};
using DocumentRef = std::shared_ptr<const SharedDocument>;

/// Filters, orders and limits the documents of a collection for a query; refuses a result over
/// `maxResults` when the query has no limit.
Result<std::vector<Document>> EvaluateQuery(const Query& query, std::vector<Document> docs, std::size_t maxResults);

class Hub {
public:
    using Key = std::uint64_t;

    explicit Hub(Metrics& metrics) : m_metrics(metrics) {}

    /// Registers a listener that buffers changes until Activate delivers its first snapshot.
    Key AddDocument(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, const std::string& path);
    Key AddQuery(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, Query query);
    /// Sends the first snapshot from `initial` (the document, or every document of the collection
    /// read at `readSeq`), then the changes buffered since registration.
    void Activate(Key key, std::vector<Document> initial, std::int64_t readSeq);
    void Remove(Key key);
    /// Delivers committed changes, in commit order, to every listener they touch. Each changed
    /// document is encoded once, whatever the number of listeners.
    void Publish(const std::vector<DocChange>& changes);

    /// Every document path and every collection that some listener follows.
    std::pair<std::vector<std::string>, std::vector<std::string>> Targets() const;
    /// Brings the query listeners of `collection` up to `docs`, its whole current content: what
    /// changed is sent, and what is gone is removed under `removedSeq` (a sequence number at or
    /// after the removal). For when changes may have been missed.
    void Resync(const std::string& collection, const std::vector<Document>& docs, std::int64_t removedSeq);

    std::size_t Count() const;
    /// Distinct document states held for listeners (each shared by all who hold it).
    std::size_t SharedDocuments() const;

private:
    struct Change {
        DocumentRef doc;
        std::int64_t seq = 0;
    };
    struct Listener {
        std::weak_ptr<SnapshotSink> sink;
        std::int64_t listenId = 0;
        bool isQuery = false;
        bool active = false;
        // Document target: the last state sent.
        bool lastExists = false;
        std::int64_t lastSeq = 0;
        std::string path; ///< document path, or the query's collection
        std::unique_ptr<Query> query;
        std::vector<Change> buffered;
        // Query target: every matching document in order (the visible ones are the first `limit`).
        std::vector<DocumentRef> matching;
    };

    // With m_mutex held.
    /// `fieldsText`, when given, is doc.fields already encoded (MapToText).
    DocumentRef Intern(Document doc, const std::string* fieldsText = nullptr);
    void Apply(Listener& l, const Change& change);
    std::size_t VisibleCount(const Listener& l) const;
    void Send(Listener& l, SharedFrame frame);

    Metrics& m_metrics;
    mutable std::mutex m_mutex;
    Key m_nextKey = 1;
    std::unordered_map<Key, Listener> m_listeners;
    std::unordered_map<std::string, std::set<Key>> m_byDocument;
    std::unordered_map<std::string, std::set<Key>> m_byCollection;
    // The states listeners hold, so that equal states read for different listeners are kept once.
    std::unordered_map<std::string, std::weak_ptr<const SharedDocument>> m_documents;
    std::size_t m_internsSinceSweep = 0;
};

} // namespace cloud
