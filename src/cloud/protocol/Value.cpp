#include "cloud/protocol/Value.h"

#include <charconv>
#include <cmath>

namespace cloud {

namespace {

// Rank of each kind in query ordering; ints and doubles share one rank.
int KindRank(Value::Kind kind) {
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

int CompareNumbers(const Value& a, const Value& b) {
    if (a.IsInt() && b.IsInt())
        return a.AsInt() < b.AsInt() ? -1 : (a.AsInt() > b.AsInt() ? 1 : 0);
    // Mixed int/double: compare as long double, which holds every int64 exactly on x86-64.
    long double x = a.IsInt() ? static_cast<long double>(a.AsInt()) : static_cast<long double>(a.AsDouble());
    long double y = b.IsInt() ? static_cast<long double>(b.AsInt()) : static_cast<long double>(b.AsDouble());
    return x < y ? -1 : (x > y ? 1 : 0);
}

Result<std::int64_t> ReadInt64(const nlohmann::json& j, const char* what) {
    if (j.is_number_integer()) {
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return MakeError("invalid-argument", std::string(what) + " out of 64-bit range");
        return j.get<std::int64_t>();
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
            return MakeError("invalid-argument", std::string(what) + " must be a decimal 64-bit integer");
        return v;
    }
    return MakeError("invalid-argument", std::string(what) + " must be an integer or decimal text");
}

Error NestedTooDeeply() {
    return MakeError("resource-exhausted", "values nest at most " + std::to_string(kMaxValueDepth) + " levels");
}

} // namespace

int CompareValues(const Value& a, const Value& b) {
    int ra = KindRank(a.GetKind()), rb = KindRank(b.GetKind());
    if (ra != rb)
        return ra < rb ? -1 : 1;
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
        int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Value::Kind::Array: {
        const auto& x = a.AsArray();
        const auto& y = b.AsArray();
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
    switch (value.GetKind()) {
    case Value::Kind::Null: return json{{"null", true}};
    case Value::Kind::Bool: return json{{"bool", value.AsBool()}};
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
    nlohmann::json obj = nlohmann::json::object();
    for (const auto& [k, v] : map)
        obj[k] = ValueToJson(v);
    return obj;
}

Result<Value> ValueFromJson(const nlohmann::json& json, int depth) {
    if (depth > kMaxValueDepth)
        return NestedTooDeeply();
    if (!json.is_object() || json.size() != 1)
        return MakeError("invalid-argument", "a value must be an object with one type key");
    auto first = json.begin();
    const std::string& tag = first.key();
    const nlohmann::json& body = first.value();
    if (tag == "null") {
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
        if (!body.is_number())
            return MakeError("invalid-argument", "double value must be a number");
        double d = body.get<double>();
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
        map.emplace(k, std::move(value).Value());
    }
    return map;
}

} // namespace cloud
