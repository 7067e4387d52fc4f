/*
 * Turns field values into strings whose byte order follows value order, and uses those keys to
 * choose how a query finds its candidate documents. IndexEntries and PlanQuery both encode through
 * IndexKey, so a document and a filter meet on the same key; changing the encoding leaves keys
 * already stored unmatched. OrderedWalk then filters the candidates of an ordered plan and decides
 * when enough have been seen.
 */
#include "cloud/server/QueryIndex.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace cloud {

namespace {

// Longer strings share a key with every string of the same first bytes.
constexpr std::size_t kMaxStringKey = 256;

// The most significant byte goes first, so comparing the strings compares the numbers.
void AppendBigEndian(std::string& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

// A double's bits turned so that unsigned byte order is numeric order.
std::uint64_t OrderedBits(double d) {
    if (d == 0)
        d = 0; // -0 and +0 are equal values
    auto bits = std::bit_cast<std::uint64_t>(d);
    // Negatives are inverted because a larger magnitude must sort lower; the rest only gain the
    // top bit. So -1.0 (0xBFF0...) becomes 0x400F... and sorts before 1.0 (0x3FF0...), which
    // becomes 0xBFF0....
    return (bits & (1ull << 63)) ? ~bits : bits | (1ull << 63);
}

} // namespace

bool IsIndexedField(std::string_view field) {
    return std::find(kIndexedFields.begin(), kIndexedFields.end(), field) != kIndexedFields.end();
}

std::string IndexKey(const Value& value) {
    std::string key;
    // The leading digit ranks the kinds; Int and Double share "2" so that 3 and 3.0 get one key.
    switch (value.GetKind()) {
    case Value::Kind::Null: key = "0"; break;
    case Value::Kind::Bool: key = value.AsBool() ? "11" : "10"; break;
    case Value::Kind::Int:
        // Through a double: equal numbers meet, and order holds though huge integers may share a key.
        key = "2";
        AppendBigEndian(key, OrderedBits(static_cast<double>(value.AsInt())));
        break;
    case Value::Kind::Double:
        key = "2";
        AppendBigEndian(key, OrderedBits(value.AsDouble()));
        break;
    case Value::Kind::Timestamp:
        key = "3";
        // Flipping the sign bit puts times before the epoch first: -1 becomes 0x7FFF... and 0
        // becomes 0x8000....
        AppendBigEndian(key, static_cast<std::uint64_t>(value.AsTimestamp().micros) ^ (1ull << 63));
        break;
    case Value::Kind::String: key = "4" + value.AsString().substr(0, kMaxStringKey); break;
    case Value::Kind::Array: key = "5"; break;
    case Value::Kind::Map: key = "6"; break;
    }
    return key;
}

std::vector<std::pair<std::string, std::string>> IndexEntries(const Map& fields) {
    std::vector<std::pair<std::string, std::string>> out;
    // An absent field gives no entry, whereas a present null is indexed under "0".
    for (auto field : kIndexedFields)
        if (auto it = fields.find(std::string(field)); it != fields.end())
            out.emplace_back(std::string(field), IndexKey(it->second));
    return out;
}

QueryPlan PlanQuery(const Query& query, bool everyMatch) {
    QueryPlan plan;
    // The indexed filter with the fewest values narrows the most.
    const Filter* best = nullptr;
    for (const auto& f : query.where)
        if (IsIndexedField(f.field) && (!best || f.values.size() < best->values.size()))
            best = &f;
    if (best) {
        plan.kind = QueryPlan::Kind::Lookup;
        plan.field = best->field;
        for (const auto& v : best->values)
            plan.keys.push_back(IndexKey(v));
        // Sorting comes first because unique drops only neighbours. A filter on 3 and 3.0 leaves
        // one key, so no key is looked up twice.
        std::sort(plan.keys.begin(), plan.keys.end());
        plan.keys.erase(std::unique(plan.keys.begin(), plan.keys.end()), plan.keys.end());
        return plan;
    }
    if (!everyMatch && query.limit && query.orderBy && IsIndexedField(query.orderBy->field)) {
        plan.kind = QueryPlan::Kind::Ordered;
        plan.field = query.orderBy->field;
        plan.descending = query.orderBy->direction == OrderBy::Direction::Desc;
        plan.limit = static_cast<std::size_t>(*query.limit);
    }
    return plan;
}

bool OrderedWalk::Add(Document doc, const std::string& key) {
    // With limit 2 and matching keys a, b, b, c, the second b is still taken and c ends the walk.
    if (m_matched >= m_limit && key != m_lastKey)
        return false;
    if (!QueryMatches(m_query, doc.fields))
        return true;
    ++m_matched;
    m_lastKey = key;
    m_docs.push_back(std::move(doc));
    return true;
}

} // namespace cloud
