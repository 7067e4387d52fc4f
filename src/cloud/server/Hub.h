#pragma once
// Live listeners and the fan-out of committed changes to them. Runs on the server's I/O thread.

#include "cloud/protocol/Messages.h"
#include "cloud/server/Metrics.h"
#include "cloud/server/Store.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cloud {

/// Where a listener's snapshots go (a WebSocket session).
class SnapshotSink {
public:
    virtual ~SnapshotSink() = default;
    virtual void SendText(std::string text) = 0;
};

/// Filters, orders and limits the documents of a collection for a query; refuses a result over
/// `maxResults` when the query has no limit.
Result<std::vector<Document>> EvaluateQuery(const Query& query, std::vector<Document> docs, std::size_t maxResults);

class Hub {
public:
    using Key = std::uint64_t;

    explicit Hub(Metrics& metrics) : m_metrics(metrics) {}

    /// Registers a listener that buffers changes until Activate delivers its first snapshot.
    Key AddDocument(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, std::string path);
    Key AddQuery(std::weak_ptr<SnapshotSink> sink, std::int64_t listenId, Query query);
    /// Sends the first snapshot from `initial` (the document, or every document of the collection
    /// read at `readSeq`), then the changes buffered since registration.
    void Activate(Key key, std::vector<Document> initial, std::int64_t readSeq);
    void Remove(Key key);
    /// Delivers committed changes, in commit order, to every listener they touch.
    void Publish(const std::vector<DocChange>& changes);

    std::size_t Count() const { return m_listeners.size(); }

private:
    struct Listener {
        std::weak_ptr<SnapshotSink> sink;
        std::int64_t listenId = 0;
        bool isQuery = false;
        std::string path; ///< document path, or the query's collection
        Query query;
        bool active = false;
        std::vector<DocChange> buffered;
        // Document target: the last state sent.
        std::int64_t lastSeq = 0;
        bool lastExists = false;
        // Query target: every matching document in order (the visible ones are the first `limit`).
        std::vector<Document> matching;
    };

    void Apply(Listener& l, const DocChange& change);
    std::vector<Document> Visible(const Listener& l) const;
    void Send(Listener& l, const Snapshot& snapshot);

    Metrics& m_metrics;
    Key m_nextKey = 1;
    std::unordered_map<Key, Listener> m_listeners;
    std::unordered_map<std::string, std::set<Key>> m_byDocument;
    std::unordered_map<std::string, std::set<Key>> m_byCollection;
};

} // namespace cloud
