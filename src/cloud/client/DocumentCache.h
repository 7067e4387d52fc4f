#pragma once
// The last known state of documents, for reads while offline, and the query result arithmetic.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/protocol/Messages.h"

namespace cloud {

/// What changed from one full query result to the next: added, modified (other version), removed.
std::vector<QueryChange> DiffResults(const std::vector<Document>& before, const std::vector<Document>& after);

/// The collection holding a document path ("salas/ab/usuarios" for "salas/ab/usuarios/x").
std::string ParentCollection(const std::string& docPath);

class DocumentCache {
public:
    /// Records a document as the server reported it (an absent one is remembered as absent).
    void Put(const Document& doc);
    /// The same, keeping the state itself: a listener's snapshot is held once, not copied.
    void Put(std::shared_ptr<const Document> doc);
    std::optional<Document> Find(const std::string& path) const;
    /// Drops what is known of a document, so reads of it are unknown again.
    void Forget(const std::string& path);

    // The local effect of this device's own writes, shown until the server says otherwise.
    void ApplySet(const std::string& path, const Map& fields, bool merge);
    void ApplyUpdate(const std::string& path, const Map& fields);
    void ApplyDelete(const std::string& path);

    /// Takes a full server result: its documents, and forgets cached ones that should have been in it.
    void ApplyQueryResult(const Query& query, const std::vector<Document>& docs,
                          const std::vector<QueryChange>& changes);

    /// The query over known documents; nullopt when the collection was never read from the server.
    std::optional<std::vector<Document>> Evaluate(const Query& query) const;

    std::size_t Size() const;

private:
    using Slot = std::shared_ptr<const Document>;
    Slot* FindSlot(const std::string& path);
    // collection -> document path -> document. States are shared and never changed in place: a
    // local write replaces the state with an edited copy.
    std::map<std::string, std::map<std::string, Slot>> m_collections;
    std::set<std::string> m_seen;
};

} // namespace cloud
