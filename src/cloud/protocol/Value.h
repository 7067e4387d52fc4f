#pragma once
// The typed value stored in cloud documents and its JSON encoding (docs/protocol.md §1).

#include "cloud/protocol/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cloud {

/// Microseconds since the Unix epoch, UTC.
struct Timestamp {
    std::int64_t micros = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;

/// One document value: null, bool, 64-bit integer, double, string, timestamp, array or map.
class Value {
public:
    enum class Kind { Null, Bool, Int, Double, String, Timestamp, Array, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : m_data(v) {}
    Value(int v) : m_data(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : m_data(v) {}
    Value(double v) : m_data(v) {}
    Value(const char* v) : m_data(std::string(v)) {}
    Value(std::string v) : m_data(std::move(v)) {}
    Value(Timestamp v) : m_data(v) {}
    Value(Array v) : m_data(std::move(v)) {}
    Value(Map v) : m_data(std::move(v)) {}

    Kind GetKind() const { return static_cast<Kind>(m_data.index()); }
    bool IsNull() const { return GetKind() == Kind::Null; }
    bool IsBool() const { return GetKind() == Kind::Bool; }
    bool IsInt() const { return GetKind() == Kind::Int; }
    bool IsDouble() const { return GetKind() == Kind::Double; }
    bool IsString() const { return GetKind() == Kind::String; }
    bool IsTimestamp() const { return GetKind() == Kind::Timestamp; }
    bool IsArray() const { return GetKind() == Kind::Array; }
    bool IsMap() const { return GetKind() == Kind::Map; }

    // Accessors assume the kind was checked.
    bool AsBool() const { return std::get<bool>(m_data); }
    std::int64_t AsInt() const { return std::get<std::int64_t>(m_data); }
    double AsDouble() const { return std::get<double>(m_data); }
    const std::string& AsString() const { return std::get<std::string>(m_data); }
    Timestamp AsTimestamp() const { return std::get<Timestamp>(m_data); }
    const Array& AsArray() const { return std::get<Array>(m_data); }
    Array& AsArray() { return std::get<Array>(m_data); }
    const Map& AsMap() const { return std::get<Map>(m_data); }
    Map& AsMap() { return std::get<Map>(m_data); }

    /// Exact equality: kind and value (an int never equals a double here; see CompareValues).
    friend bool operator==(const Value& a, const Value& b) { return a.m_data == b.m_data; }

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Timestamp, Array, Map> m_data;
};

/// Query ordering: null < bool < number < timestamp < string < array < map; ints and doubles compare numerically.
int CompareValues(const Value& a, const Value& b);

nlohmann::json ValueToJson(const Value& value);
/// Decodes a typed value at nesting level `depth` (a value on its own, or a document's field,
/// is level 1; each array or map puts its elements one level deeper).
Result<Value> ValueFromJson(const nlohmann::json& json, int depth = 1);

/// A field map without the outer {"map": …} tag, as documents carry it; `depth` is the level of
/// the value holding it (0 for a document's fields, whose values are level 1).
nlohmann::json MapToJson(const Map& map);
/// The same bytes as MapToJson(map).dump(), written straight to text without building the JSON
/// tree (a commit encodes each state it writes once, for storage and for its listeners). Throws
/// as dump() does on a string that is not UTF-8.
std::string MapToText(const Map& map);
/// Appends MapToText(map) to `out`; false when a string is not UTF-8 (`out` then holds a part).
bool AppendMapText(std::string& out, const Map& map);
/// Appends `text` as a JSON string as dump() writes it; false (and nothing appended) when it is
/// not UTF-8.
bool AppendJsonString(std::string& out, std::string_view text);
/// Length of the UTF-8 sequence starting at text[i] (the table of RFC 3629, as the JSON library
/// checks it), 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i);
Result<Map> MapFromJson(const nlohmann::json& json, int depth = 0);

/// Deepest nesting level accepted; beyond it a value is refused "resource-exhausted".
inline constexpr int kMaxValueDepth = 16;

} // namespace cloud
