/*
 * Orders typed values for queries and converts them to and from JSON in which each value is an
 * object with a single type key, such as {"int":"42"}. Encoding has two routes that must agree
 * byte for byte: ValueToJson and MapToJson build a tree, while AppendValueText and AppendMapText
 * write text directly. Decoding runs through ValueFromJson and MapFromJson, which call each other
 * and pass a nesting level along to bound the recursion. A failure inside a nested value ends the
 * whole decoding with that error.
 */
#include "cloud/protocol/Value.h"

#include <charconv>
#include <cmath>

namespace cloud {

namespace {

// Rank of each kind in query ordering; ints and doubles share one rank.
int KindRank(Value::Kind kind) {
    // The ranks differ from the order of the enum, where String stands before Timestamp, so the
    // enum's numbers cannot be compared instead.
    switch (kind) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Bool: return 1;
    case Value::Kind::Int:
    case Value::Kind::Double: return 2;
    case Value::Kind::Timestamp: return 3;
    case Value::Kind::String: return 4;
    case Value::Kind::Array: return 5;
    case Value::Kind::Map: return 6;
    }
    return 7;
}

// Int 1 and double 1.0 compare as 0 here, although operator== tells them apart. The wider type
// matters for large numbers: 9007199254740993 ranks above the double 9007199254740992, a
// difference that would vanish if the int were rounded to double.
int CompareNumbers(const Value& a, const Value& b) {
    if (a.IsInt() && b.IsInt())
        return a.AsInt() < b.AsInt() ? -1 : (a.AsInt() > b.AsInt() ? 1 : 0);
    // Mixed int/double: compare as long double, which holds every int64 exactly on x86-64.
    long double x = a.IsInt() ? static_cast<long double>(a.AsInt()) : static_cast<long double>(a.AsDouble());
    long double y = b.IsInt() ? static_cast<long double>(b.AsInt()) : static_cast<long double>(b.AsDouble());
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Reads an integer given as a JSON number or as decimal text; the parameter what names the value
// in error messages.
Result<std::int64_t> ReadInt64(const nlohmann::json& j, const char* what) {
    if (j.is_number_integer()) {
        // The library keeps large positive integers as unsigned. Without this test
        // 9223372036854775808 would turn negative in the conversion below.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return MakeError("invalid-argument", std::string(what) + " out of 64-bit range");
        return j.get<std::int64_t>();
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole text must be consumed, so "12x" fails, as do a leading space or plus sign and
        // a number that overflows. "-5" passes.
        if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
            return MakeError("invalid-argument", std::string(what) + " must be a decimal 64-bit integer");
        return v;
    }
    // A JSON number with a fraction part, even 5.0, ends here because the library does not count
    // it as an integer.
    return MakeError("invalid-argument", std::string(what) + " must be an integer or decimal text");
}

Error NestedTooDeeply() {
    return MakeError("resource-exhausted", "values nest at most " + std::to_string(kMaxValueDepth) + " levels");
}

} // namespace

// Returns exactly -1, 0 or 1. Arrays and maps recurse, so the same ranking applies to their
// contents.
int CompareValues(const Value& a, const Value& b) {
    int ra = KindRank(a.GetKind()), rb = KindRank(b.GetKind());
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // With equal ranks the kinds can differ only as int against double, which share a branch, so
    // switching on the kind of a alone is enough.
    switch (a.GetKind()) {
    case Value::Kind::Null: return 0;
    case Value::Kind::Bool: return a.AsBool() == b.AsBool() ? 0 : (a.AsBool() ? 1 : -1);
    case Value::Kind::Int:
    case Value::Kind::Double: return CompareNumbers(a, b);
    case Value::Kind::Timestamp: {
        auto x = a.AsTimestamp().micros, y = b.AsTimestamp().micros;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Value::Kind::String: {
        // Compares bytes as unsigned values, which for UTF-8 text is code point order and takes no
        // account of language or case.
        int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Value::Kind::Array: {
        const auto& x = a.AsArray();
        const auto& y = b.AsArray();
        // The first differing element decides, and length counts only when one array is a prefix
        // of the other: [1,9] comes before [2], and [1] before [1,0].
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (int c = CompareValues(x[i], y[i]); c != 0)
                return c;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    case Value::Kind::Map: {
        const auto& x = a.AsMap();
        const auto& y = b.AsMap();
        auto i = x.begin();
        auto k = y.begin();
        // Both maps iterate in key order, so entries are compared pair by pair, key first. {"a":5}
        // comes before {"b":1} because the keys already differ, and the values are not looked at.
        for (; i != x.end() && k != y.end(); ++i, ++k) {
            if (int c = i->first.compare(k->first); c != 0)
                return c < 0 ? -1 : 1;
            if (int c = CompareValues(i->second, k->second); c != 0)
                return c;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
    return 0;
}

nlohmann::json ValueToJson(const Value& value) {
    using nlohmann::json;
    // A braced pair whose first item is a string becomes a JSON object with one key, not an array.
    // A change to a tag or form here must also be made in AppendValueText and ValueFromJson.
    switch (value.GetKind()) {
    case Value::Kind::Null: return json{{"null", true}};
    case Value::Kind::Bool: return json{{"bool", value.AsBool()}};
    // Written as text so that readers holding JSON numbers as doubles do not lose digits above
    // 2^53; timestamps are treated alike.
    case Value::Kind::Int: return json{{"int", std::to_string(value.AsInt())}};
    case Value::Kind::Double: return json{{"double", value.AsDouble()}};
    case Value::Kind::String: return json{{"string", value.AsString()}};
    case Value::Kind::Timestamp: return json{{"ts", std::to_string(value.AsTimestamp().micros)}};
    case Value::Kind::Array: {
        json arr = json::array();
        for (const auto& v : value.AsArray())
            arr.push_back(ValueToJson(v));
        return json{{"array", std::move(arr)}};
    }
    case Value::Kind::Map: return json{{"map", MapToJson(value.AsMap())}};
    }
    return json{{"null", true}};
}

nlohmann::json MapToJson(const Map& map) {
    // Starting from an explicit object makes an empty map come out as {} rather than null.
    nlohmann::json obj = nlohmann::json::object();
    for (const auto& [k, v] : map)
        obj[k] = ValueToJson(v);
    return obj;
}

namespace {

// Writes the opening of a tagged value and leaves the closing brace to the caller. The tag goes in
// unescaped, so it must be plain text.
void AppendTagged(std::string& out, const char* tag) {
    out += "{\"";
    out += tag;
    out += "\":";
}

// Text counterpart of ValueToJson. It returns false at the first string that is not UTF-8 and
// leaves what was already written in out, so the caller has to discard or cut it.
bool AppendValueText(std::string& out, const Value& value) {
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
    // always fits. No terminator is written, which is why the end pointer is used.
    char digits[24];
    // Also closes the object opened by AppendTagged, so the int and timestamp branches add no
    // brace: for 42 it appends "42" in quotes and then }.
    auto quotedInt = [&](std::int64_t v) {
        auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out += '"';
        out.append(digits, end);
        out += "\"}";
    };
    switch (value.GetKind()) {
    case Value::Kind::Null: out += "{\"null\":true}"; return true;
    case Value::Kind::Bool: out += value.AsBool() ? "{\"bool\":true}" : "{\"bool\":false}"; return true;
    case Value::Kind::Int:
        AppendTagged(out, "int");
        quotedInt(value.AsInt());
        return true;
    case Value::Kind::Double:
        // The library's own shortest form, so both encodings agree to the byte.
        AppendTagged(out, "double");
        out += nlohmann::json(value.AsDouble()).dump();
        out += '}';
        return true;
    case Value::Kind::String:
        AppendTagged(out, "string");
        if (!AppendJsonString(out, value.AsString()))
            return false;
        out += '}';
        return true;
    case Value::Kind::Timestamp:
        AppendTagged(out, "ts");
        quotedInt(value.AsTimestamp().micros);
        return true;
    case Value::Kind::Array: {
        AppendTagged(out, "array");
        out += '[';
        bool first = true;
        for (const auto& v : value.AsArray()) {
            if (!first)
                out += ',';
            first = false;
            if (!AppendValueText(out, v))
                return false;
        }
        out += "]}";
        return true;
    }
    case Value::Kind::Map:
        AppendTagged(out, "map");
        // AppendMapText calls back into this function for each entry, so maps and arrays can nest
        // in each other.
        if (!AppendMapText(out, value.AsMap()))
            return false;
        out += '}';
        return true;
    }
    out += "{\"null\":true}";
    return true;
}

} // namespace

// The index must be inside the text, since the first byte is read unchecked. Bytes that cannot
// start a sequence, such as 0x80 or 0xC0, give 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The narrowed second byte refuses overlong forms after 0xE0 and surrogates after 0xED. In
        // the four-byte case it likewise refuses overlong forms after 0xF0 and code points above
        // U+10FFFF after 0xF4.
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first so that a sequence cut off at the end is never read past. For
    // the bytes C3 A9, n is 2 and A9 lies within 80 to BF, so the result is 2.
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return n;
}

bool AppendMapText(std::string& out, const Map& map) {
    out += '{';
    bool first = true;
    // The map's key order is also the order in which the library's default object type writes its
    // keys, which the byte-for-byte match depends on.
    for (const auto& [k, v] : map) {
        if (!first)
            out += ',';
        first = false;
        if (!AppendJsonString(out, k))
            return false;
        out += ':';
        if (!AppendValueText(out, v))
            return false;
    }
    out += '}';
    return true;
}

bool AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Remembers where this string begins, so that a failure removes only its own bytes and keeps
    // what the caller had written before.
    const std::size_t start = out.size();
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                out.resize(start);
                return false;
            }
            // A valid sequence is copied whole and unescaped, as dump() does by default.
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return true;
}

std::string MapToText(const Map& map) {
    std::string out;
    out.reserve(256);
    // On failure the partial text is dropped and the map is encoded again as a tree, whose dump()
    // throws on the same string.
    if (!AppendMapText(out, map))
        return MapToJson(map).dump(); // not UTF-8: the library says why, as it always did
    return out;
}

Result<Value> ValueFromJson(const nlohmann::json& json, int depth) {
    // Checked before anything else, so hostile or accidental deep nesting ends here instead of
    // using up the stack.
    if (depth > kMaxValueDepth)
        return NestedTooDeeply();
    // Exactly one key is required, which also makes begin() below valid and unambiguous.
    if (!json.is_object() || json.size() != 1)
        return MakeError("invalid-argument", "a value must be an object with one type key");
    auto first = json.begin();
    const std::string& tag = first.key();
    const nlohmann::json& body = first.value();
    if (tag == "null") {
        // The body carries no information but must still be true; {"null":false} is refused.
        if (!body.is_boolean() || !body.get<bool>())
            return MakeError("invalid-argument", "null value must be {\"null\":true}");
        return Value(nullptr);
    } else if (tag == "bool") {
        if (!body.is_boolean())
            return MakeError("invalid-argument", "bool value must be true or false");
        return Value(body.get<bool>());
    } else if (tag == "int") {
        auto v = ReadInt64(body, "int value");
        if (!v)
            return v.Err();
        return Value(*v);
    } else if (tag == "double") {
        // Whole numbers are accepted as well: {"double":3} becomes the double 3.0 and keeps its
        // kind, because the tag decides and not the look of the number.
        if (!body.is_number())
            return MakeError("invalid-argument", "double value must be a number");
        double d = body.get<double>();
        // JSON text has no form for infinity or NaN, but a tree built in memory can hold them.
        if (!std::isfinite(d))
            return MakeError("invalid-argument", "double value must be finite");
        return Value(d);
    } else if (tag == "string") {
        if (!body.is_string())
            return MakeError("invalid-argument", "string value must be text");
        return Value(body.get<std::string>());
    } else if (tag == "ts") {
        auto v = ReadInt64(body, "timestamp");
        if (!v)
            return v.Err();
        return Value(Timestamp{*v});
    } else if (tag == "array") {
        if (!body.is_array())
            return MakeError("invalid-argument", "array value must be a JSON array");
        Array arr;
        arr.reserve(body.size());
        for (const auto& e : body) {
            // Elements sit one level deeper. A scalar inside 15 nested arrays is at level 16 and
            // passes; inside 16 arrays it is at level 17 and is refused.
            auto v = ValueFromJson(e, depth + 1);
            if (!v)
                return v.Err();
            arr.push_back(std::move(v).Value());
        }
        return Value(std::move(arr));
    } else if (tag == "map") {
        // The map and its entries' level are one: MapFromJson counts the level of its values.
        auto m = MapFromJson(body, depth);
        if (!m)
            return m.Err();
        return Value(std::move(m).Value());
    }
    return MakeError("invalid-argument", "unknown value type '" + tag + "'");
}

// The level given is that of the map itself. A document's fields start at 0 and their values at 1;
// a tagged map at level 1 passes 1 and its values are decoded at 2.
Result<Map> MapFromJson(const nlohmann::json& json, int depth) {
    if (depth > kMaxValueDepth)
        return NestedTooDeeply();
    if (!json.is_object())
        return MakeError("invalid-argument", "a map must be a JSON object");
    Map map;
    for (const auto& [k, v] : json.items()) {
        auto value = ValueFromJson(v, depth + 1);
        if (!value)
            return value.Err();
        // Keys in a JSON object are unique by this point, so no entry is dropped by emplace.
        map.emplace(k, std::move(value).Value());
    }
    return map;
}

} // namespace cloud
