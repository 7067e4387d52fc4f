#pragma once
// The field index both stores keep beside their documents, and how a query uses it. A query then
// costs with its result instead of with the size of its collection.

#include "cloud/protocol/Messages.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

/// The fields indexed in every collection: the ones the game filters and orders on.
inline constexpr std::array<std::string_view, 4> kIndexedFields = {"id_creador", "iniciado", "idUsuario", "exp"};
bool IsIndexedField(std::string_view field);

/// The index key of a value. Byte order follows CompareValues: equal values give equal keys and a
/// smaller value never a larger key. Some unequal values share a key (long strings, huge
/// integers, every array or map), so what the index finds is checked against the query again.
std::string IndexKey(const Value& value);

/// The (field, key) entries a document's fields put in the index.
std::vector<std::pair<std::string, std::string>> IndexEntries(const Map& fields);

/// How a store finds a query's candidate documents.
struct QueryPlan {
    enum class Kind {
        Scan,    ///< every document of the collection
        Lookup,  ///< the documents whose `field` has one of `keys`
        Ordered, ///< walk `field` in order until `limit` documents match
    };
    Kind kind = Kind::Scan;
    std::string field;
    std::vector<std::string> keys;
    bool descending = false;
    std::size_t limit = 0;
};

/// `everyMatch`: the caller wants every matching document (a listener), not only the first `limit`.
QueryPlan PlanQuery(const Query& query, bool everyMatch);

/// Collects an ordered walk's documents; says when the walk may stop: once `limit` documents
/// match and the key has moved past the last of them (documents sharing that key may still
/// belong in the first `limit`).
class OrderedWalk {
public:
    OrderedWalk(const Query& query, std::size_t limit) : m_query(query), m_limit(limit) {}
    /// Takes the next document of the walk; false when the walk is done (this one not taken).
    bool Add(Document doc, const std::string& key);
    std::vector<Document> Take() { return std::move(m_docs); }

private:
    const Query& m_query;
    std::size_t m_limit;
    std::size_t m_matched = 0;
    std::string m_lastKey;
    std::vector<Document> m_docs;
};

} // namespace cloud
