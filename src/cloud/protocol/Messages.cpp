/*
 * Translates between JSON text and the request, reply and snapshot types, and evaluates queries
 * against documents. Incoming text is parsed once into a JSON tree; small getters then pull typed
 * members out of it, and the first failure is handed up unchanged as an error Result. Outgoing
 * messages take one of two routes: a tree that the library dumps, or frames glued from pieces
 * already encoded, so that a document encoded once can be shared by several frames. Both routes
 * have to describe the same messages, and what the parser here accepts is also the reference for
 * the direct decoder, which falls back to it. A change to a key, a default or a limit therefore
 * usually touches a writer, a reader and the direct decoder together.
 */
#include "cloud/protocol/Messages.h"

#include "cloud/protocol/Path.h"

#include <algorithm>
#include <charconv>

namespace cloud {

using nlohmann::json;

namespace {

// Malformed input of any shape gets this one code. Exceeded counts use "resource-exhausted" and an
// unknown request op "unimplemented", so a caller can tell the three apart.
Error Invalid(std::string message) { return MakeError("invalid-argument", std::move(message)); }

// The pointer refers into `obj`, which avoids copying a subtree but ties it to the tree: it is
// good only while `obj` lives and the member is not erased. On a JSON value that is not an object,
// find() gives end(), so the result is the same "missing" error.
Result<const json*> Member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end())
        return Invalid(std::string("missing '") + key + "'");
    return &*it;
}

// Strict about type: a number or null under the key is an error, not converted to text. The string
// is copied, so it outlives the tree.
Result<std::string> GetString(const json& obj, const char* key) {
    auto m = Member(obj, key);
    if (!m)
        return m.Err();
    if (!(*m)->is_string())
        return Invalid(std::string("'") + key + "' must be text");
    return (*m)->get<std::string>();
}

// Protocol integers (ids, versions, limits) are JSON integers; `allowText` admits the decimal
// text the documents give for microsecond times.
Result<std::int64_t> GetInt(const json& obj, const char* key, bool allowText = false) {
    auto m = Member(obj, key);
    if (!m)
        return m.Err();
    const json& j = **m;
    // is_number_integer() is also true for unsigned values, so the range has to be tested before
    // the conversion below. Without it 9223372036854775808, one past INT64_MAX, would come out as
    // a negative number.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return Invalid(std::string("'") + key + "' out of range");
    if (j.is_number_integer())
        return j.get<std::int64_t>();
    // The whole text must be digits with an optional minus: "12" gives 12, while "12x" stops early
    // and " 12" or "+12" does not start, and they end in the error below. Text too large for 64
    // bits fails through `ec`.
    if (allowText && j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && ptr == s.data() + s.size() && !s.empty())
            return v;
    }
    return Invalid(std::string("'") + key + "' must be an integer");
}

// The fallback stands in for an absent member only. One that is present with another type, null
// included, is refused.
Result<bool> GetBoolOr(const json& obj, const char* key, bool fallback) {
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    if (!it->is_boolean())
        return Invalid(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// The parsed path is used only as a check; the caller gets the original text back, so the path is
// kept exactly as it was sent.
Result<std::string> GetDocPath(const json& obj, const char* key) {
    auto s = GetString(obj, key);
    if (!s)
        return s;
    auto p = ParseDocumentPath(*s);
    if (!p)
        return p.Err();
    return s;
}

// For field maps sent by clients. On top of the conversion it validates the map's own top-level
// names. DocumentFromJson calls MapFromJson directly and so reads server documents without this
// name check.
Result<Map> GetFields(const json& obj, const char* key) {
    auto m = Member(obj, key);
    if (!m)
        return m.Err();
    auto map = MapFromJson(**m);
    if (!map)
        return map.Err();
    for (const auto& [name, v] : *map)
        if (auto st = ValidateFieldName(name); !st)
            return st.Err();
    return map;
}

json ErrorToJson(const Error& e) { return json{{"code", e.code}, {"message", e.message}}; }

// Boxed so that Result can hold an Error as its value.
struct ParsedError {
    Error error;
};

// Both members are required text. An error object without a message makes the whole reply or
// listenError frame unreadable rather than giving a partly filled Error.
Result<ParsedError> ErrorFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("'error' must be an object");
    auto code = GetString(j, "code");
    if (!code)
        return code.Err();
    auto msg = GetString(j, "message");
    if (!msg)
        return msg.Err();
    return ParsedError{Error{*code, *msg}};
}

// Both ops end up as a list of accepted values: one for "==", one or more for "in". QueryMatches
// relies on this and treats them alike. The members differ by op, "value" against "values", and
// the other one is ignored.
Result<Filter> FilterFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("a filter must be an object");
    Filter f;
    auto field = GetString(j, "field");
    if (!field)
        return field.Err();
    if (auto st = ValidateFieldName(*field); !st)
        return st.Err();
    f.field = *field;
    auto op = GetString(j, "op");
    if (!op)
        return op.Err();
    if (*op == "==") {
        f.op = Filter::Op::Equal;
        auto m = Member(j, "value");
        if (!m)
            return m.Err();
        auto v = ValueFromJson(**m);
        if (!v)
            return v.Err();
        f.values.push_back(std::move(v).Value());
    } else if (*op == "in") {
        f.op = Filter::Op::In;
        auto m = Member(j, "values");
        if (!m)
            return m.Err();
        if (!(*m)->is_array() || (*m)->empty())
            return Invalid("'values' must be a non-empty array");
        // Counted before any element is converted, so an oversized list is turned down without
        // building its values. The number in the message is written out and does not follow
        // maxAnyOf.
        if ((*m)->size() > Limits{}.maxAnyOf)
            return MakeError("resource-exhausted", "an 'in' filter takes at most 30 values");
        for (const auto& e : **m) {
            auto v = ValueFromJson(e);
            if (!v)
                return v.Err();
            f.values.push_back(std::move(v).Value());
        }
    } else {
        return Invalid("unknown filter op '" + *op + "'");
    }
    return f;
}

// Null means the field is absent, which is distinct from a field that is present with a null
// value. The pointer refers into `fields` and is good while that entry stays in the map.
const Value* FindField(const Map& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
}

// A document snapshot carries only "doc", and a missing document is written as a default one,
// because a reader takes the presence of "doc" as the sign of a document target. A query snapshot
// writes "docs" and "changes" even when they are empty, and leaves "initial" out when false, which
// is the reader's default.
json SnapshotToJson(const Snapshot& s) {
    json j{{"op", "snapshot"}, {"listen", s.listen}};
    if (!s.isQuery) {
        j["doc"] = DocumentToJson(s.doc.value_or(Document{}));
        return j;
    }
    if (s.initial)
        j["initial"] = true;
    json docs = json::array();
    for (const auto& d : s.docs)
        docs.push_back(DocumentToJson(d));
    j["docs"] = std::move(docs);
    json changes = json::array();
    for (const auto& c : s.changes)
        changes.push_back(json{{"type", ChangeTypeName(c.type)}, {"doc", DocumentToJson(c.doc)}});
    j["changes"] = std::move(changes);
    return j;
}

// All or nothing: one unreadable document fails the whole list, so a caller never works with a
// partial result. An empty array is a valid empty list.
Result<std::vector<Document>> DocumentsFromJson(const json& arr) {
    if (!arr.is_array())
        return Invalid("'docs' must be an array");
    std::vector<Document> out;
    for (const auto& e : arr) {
        auto d = DocumentFromJson(e);
        if (!d)
            return d.Err();
        out.push_back(std::move(d).Value());
    }
    return out;
}

} // namespace

// EncodeDocument writes the same four members by hand, so a member added or renamed here must be
// changed there and in both readers.
json DocumentToJson(const Document& doc) {
    return json{
        {"path", doc.path}, {"exists", doc.exists}, {"version", doc.version}, {"fields", MapToJson(doc.fields)}};
}

// "path" and "version" are required, "exists" defaults to false and "fields" to an empty map;
// other members are ignored. The path is taken as text without parsing it. The direct decoder's
// ReadDocument has to keep the same requirements and defaults, since both may read the same
// frames.
Result<Document> DocumentFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("a document must be an object");
    Document d;
    auto path = GetString(j, "path");
    if (!path)
        return path.Err();
    d.path = *path;
    auto exists = GetBoolOr(j, "exists", false);
    if (!exists)
        return exists.Err();
    d.exists = *exists;
    auto version = GetInt(j, "version");
    if (!version)
        return version.Err();
    d.version = *version;
    if (j.contains("fields")) {
        auto f = MapFromJson(j["fields"]);
        if (!f)
            return f.Err();
        d.fields = std::move(f).Value();
    }
    return d;
}

// Optional parts are left out when unset, which QueryFromJson reads back as unset; "where" is
// written even without filters.
json QueryToJson(const Query& q) {
    json j{{"collection", q.collection}};
    json where = json::array();
    for (const auto& f : q.where) {
        if (f.op == Filter::Op::Equal) {
            where.push_back(json{
                {"field", f.field}, {"op", "=="}, {"value", ValueToJson(f.values.empty() ? Value() : f.values[0])}});
        } else {
            json vals = json::array();
            for (const auto& v : f.values)
                vals.push_back(ValueToJson(v));
            where.push_back(json{{"field", f.field}, {"op", "in"}, {"values", std::move(vals)}});
        }
    }
    j["where"] = std::move(where);
    if (q.orderBy)
        j["orderBy"] = json{{"field", q.orderBy->field},
                            {"direction", q.orderBy->direction == OrderBy::Direction::Desc ? "desc" : "asc"}};
    if (q.limit)
        j["limit"] = *q.limit;
    return j;
}

// Absent and null mean the same for "orderBy" and "limit", but a null "where" is refused because
// it is not an array. Checks run in a fixed order and the first failure is returned, so a query
// with several problems reports one.
Result<Query> QueryFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("'query' must be an object");
    Query q;
    auto coll = GetString(j, "collection");
    if (!coll)
        return coll.Err();
    if (auto p = ParseCollectionPath(*coll); !p)
        return p.Err();
    q.collection = *coll;
    if (auto it = j.find("where"); it != j.end()) {
        if (!it->is_array())
            return Invalid("'where' must be an array");
        // As with the values of an "in" filter, the count is checked before the elements are
        // converted, and the number in the text is separate from maxFilters.
        if (it->size() > Limits{}.maxFilters)
            return MakeError("resource-exhausted", "at most 10 filters");
        for (const auto& e : *it) {
            auto f = FilterFromJson(e);
            if (!f)
                return f.Err();
            q.where.push_back(std::move(f).Value());
        }
    }
    if (auto it = j.find("orderBy"); it != j.end() && !it->is_null()) {
        if (!it->is_object())
            return Invalid("'orderBy' must be an object");
        OrderBy o;
        auto field = GetString(*it, "field");
        if (!field)
            return field.Err();
        if (auto st = ValidateFieldName(*field); !st)
            return st.Err();
        o.field = *field;
        // Without "direction" the order keeps the default that OrderBy starts with. The
        // comparisons below need no type check first: a JSON value that is not text equals neither
        // word and reaches the error.
        if (auto d = it->find("direction"); d != it->end()) {
            if (*d == "asc")
                o.direction = OrderBy::Direction::Asc;
            else if (*d == "desc")
                o.direction = OrderBy::Direction::Desc;
            else
                return Invalid("'direction' must be \"asc\" or \"desc\"");
        }
        q.orderBy = o;
    }
    if (j.contains("limit") && !j["limit"].is_null()) {
        auto limit = GetInt(j, "limit");
        if (!limit)
            return limit.Err();
        // Zero is refused rather than read as "no limit"; leaving the member out or sending null
        // says that. With a limit of 1000 the accepted range includes both 1 and 1000.
        if (*limit < 1 || *limit > static_cast<std::int64_t>(Limits{}.maxQueryResults))
            return Invalid("'limit' must be 1 to 1000");
        q.limit = *limit;
    }
    return q;
}

// Filters are joined by "and", the values inside one filter by "or". With a == 1 and b in [2, 3],
// the fields {a: 1, b: 3} match, while {a: 1} fails because b is absent. A query without filters
// passes everything except as the order rule below says, and a filter with an empty value list
// matches nothing.
bool QueryMatches(const Query& q, const Map& fields) {
    for (const auto& f : q.where) {
        const Value* v = FindField(fields, f.field);
        if (!v)
            return false;
        bool any =
            std::any_of(f.values.begin(), f.values.end(), [&](const Value& w) { return CompareValues(*v, w) == 0; });
        if (!any)
            return false;
    }
    // A document without the ordering field is left out of the result instead of being sorted to
    // one end. A present field counts whatever its value is.
    if (q.orderBy && !FindField(fields, q.orderBy->field))
        return false;
    return true;
}

// A strict ordering fit for std::sort when CompareValues orders consistently: equal values fall
// through to the path, so documents with different paths never tie. The direction flips only the
// field comparison; paths ascend even in a descending query. For Desc with values 5 and 7, the
// comparison is negative, turns positive, and `a` comes after `b`.
bool QueryLess(const Query& q, const Document& a, const Document& b) {
    if (q.orderBy) {
        const Value* x = FindField(a.fields, q.orderBy->field);
        const Value* y = FindField(b.fields, q.orderBy->field);
        // A document without the field sorts before one that has it in ascending order. Documents
        // that passed QueryMatches both have it, so this matters only to callers that compare
        // others.
        int c = (x && y) ? CompareValues(*x, *y) : (x ? 1 : (y ? -1 : 0));
        if (q.orderBy->direction == OrderBy::Direction::Desc)
            c = -c;
        if (c != 0)
            return c < 0;
    }
    return a.path < b.path;
}

// The variant's index picks the name, so the table must list the names in the order of
// RequestBody's alternatives. The assertion below catches a missing entry but not two swapped
// ones, which would send a request under another op.
const char* OpName(const RequestBody& body) {
    static constexpr const char* kNames[] = {"auth",  "ping",         "set",    "update",   "delete",
                                             "get",   "query",        "listen", "unlisten", "commit",
                                             "event", "pushRegister", "pushAck"};
    static_assert(std::size(kNames) == std::variant_size_v<RequestBody>);
    return kNames[body.index()];
}

// Members common to all requests go in first, then the visitor adds those of the held type. A type
// without a branch, such as PingRequest, is sent as "id" and "op" alone, and nothing fails to
// compile, so a new request type that carries data needs its own branch here and one in
// ParseRequest.
json RequestToJson(const Request& r) {
    json j{{"id", r.id}, {"op", OpName(r.body)}};
    std::visit(
        [&](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            // Each branch serves another request type; clang-tidy compares the discarded ones.
            if constexpr (std::is_same_v<T, AuthRequest>) { // NOLINT(bugprone-branch-clone)
                j["token"] = b.token;
            } else if constexpr (std::is_same_v<T, SetRequest>) {
                j["path"] = b.path;
                j["fields"] = MapToJson(b.fields);
                j["merge"] = b.merge;
            } else if constexpr (std::is_same_v<T, UpdateRequest>) {
                j["path"] = b.path;
                j["fields"] = MapToJson(b.fields);
            } else if constexpr (std::is_same_v<T, DeleteRequest> || std::is_same_v<T, GetRequest>) {
                j["path"] = b.path;
            } else if constexpr (std::is_same_v<T, QueryRequest>) {
                j["query"] = QueryToJson(b.query);
            } else if constexpr (std::is_same_v<T, ListenRequest>) {
                // A document path wins over a query when both are set, as ParseRequest prefers
                // "doc" over "query".
                if (b.docPath)
                    j["target"] = json{{"doc", *b.docPath}};
                else
                    j["target"] = json{{"query", QueryToJson(b.query.value_or(Query{}))}};
            } else if constexpr (std::is_same_v<T, UnlistenRequest>) {
                j["listen"] = b.listen;
            } else if constexpr (std::is_same_v<T, CommitRequest>) {
                json pre = json::array();
                for (const auto& p : b.preconditions) {
                    // Three kinds map onto two members: Version sends "version", while Exists and
                    // Absent share "exists" as true and false. ParseRequest reverses this by
                    // looking at which member is present.
                    if (p.kind == Precondition::Kind::Version)
                        pre.push_back(json{{"path", p.path}, {"version", p.version}});
                    else
                        pre.push_back(json{{"path", p.path}, {"exists", p.kind == Precondition::Kind::Exists}});
                }
                json writes = json::array();
                for (const auto& w : b.writes) {
                    json e{{"path", w.path}};
                    if (w.kind == Write::Kind::Delete) {
                        e["kind"] = "delete";
                    } else {
                        e["kind"] = w.kind == Write::Kind::Set ? "set" : "update";
                        e["fields"] = MapToJson(w.fields);
                        // Only a set carries "merge"; an update is written without it.
                        if (w.kind == Write::Kind::Set)
                            e["merge"] = w.merge;
                    }
                    writes.push_back(std::move(e));
                }
                j["preconditions"] = std::move(pre);
                j["writes"] = std::move(writes);
            } else if constexpr (std::is_same_v<T, EventRequest>) {
                j["kind"] = b.kind;
                j["name"] = b.name;
                j["params"] = MapToJson(b.params);
            } else if constexpr (std::is_same_v<T, PushRegisterRequest>) {
                j["token"] = b.token;
            } else if constexpr (std::is_same_v<T, PushAckRequest>) {
                j["token"] = b.token;
                j["msgId"] = b.msgId;
            }
        },
        r.body);
    return j;
}

// With default arguments dump() throws on text that is not UTF-8, so the strings in a request have
// to be UTF-8 before they get here. SerializeServerMessage replaces such bytes instead.
std::string SerializeRequest(const Request& request) { return RequestToJson(request).dump(); }

// Finds the id even when ParseRequest would refuse the rest: {"id":7,"op":"x"} gives 7 here and an
// "unimplemented" error there. Only the id's type and range are tested, so a negative id is
// returned as well. It parses the whole text, so text that is not valid JSON has no id.
std::optional<std::int64_t> PeekRequestId(std::string_view text) {
    // The last argument turns exceptions off: bad text yields a discarded value, which must be
    // tested before the tree is used.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto it = j.find("id");
    if (it == j.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return it->get<std::int64_t>();
}

// The id and op are settled first, then the op decides which members are read; members it does not
// use are ignored. `r.body` is assigned only after the members of that op have passed, and any
// failure returns at once, so no half-read request leaves this function.
Result<Request> ParseRequest(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return Invalid("malformed JSON");
    if (!j.is_object())
        return Invalid("a request must be a JSON object");
    Request r;
    auto idIt = j.find("id");
    // The order of the tests matters: the iterator may be dereferenced only once it is known not
    // to be end(), and the unsigned range is checked before the conversion so that a huge id does
    // not wrap to a negative one.
    if (idIt == j.end() || !idIt->is_number_integer() ||
        (idIt->is_number_unsigned() && idIt->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return Invalid("'id' must be an integer");
    r.id = idIt->get<std::int64_t>();
    if (r.id < 0)
        return Invalid("'id' must not be negative");
    auto op = GetString(j, "op");
    if (!op)
        return op.Err();

    if (*op == "auth") {
        auto token = GetString(j, "token");
        if (!token)
            return token.Err();
        r.body = AuthRequest{*token};
    } else if (*op == "ping") {
        r.body = PingRequest{};
    } else if (*op == "set") {
        auto path = GetDocPath(j, "path");
        if (!path)
            return path.Err();
        auto fields = GetFields(j, "fields");
        if (!fields)
            return fields.Err();
        auto merge = GetBoolOr(j, "merge", false);
        if (!merge)
            return merge.Err();
        r.body = SetRequest{*path, std::move(fields).Value(), *merge};
    } else if (*op == "update") {
        auto path = GetDocPath(j, "path");
        if (!path)
            return path.Err();
        auto fields = GetFields(j, "fields");
        if (!fields)
            return fields.Err();
        r.body = UpdateRequest{*path, std::move(fields).Value()};
    } else if (*op == "delete" || *op == "get") {
        auto path = GetDocPath(j, "path");
        if (!path)
            return path.Err();
        if (*op == "delete")
            r.body = DeleteRequest{*path};
        else
            r.body = GetRequest{*path};
    } else if (*op == "query") {
        auto m = Member(j, "query");
        if (!m)
            return m.Err();
        auto q = QueryFromJson(**m);
        if (!q)
            return q.Err();
        r.body = QueryRequest{std::move(q).Value()};
    } else if (*op == "listen") {
        auto m = Member(j, "target");
        if (!m)
            return m.Err();
        const json& t = **m;
        if (!t.is_object())
            return Invalid("'target' must be an object");
        ListenRequest l;
        // "doc" is looked at first, so a target with both members listens to the document and its
        // query is not even parsed.
        if (t.contains("doc")) {
            auto path = GetDocPath(t, "doc");
            if (!path)
                return path.Err();
            l.docPath = *path;
        } else if (t.contains("query")) {
            auto q = QueryFromJson(t["query"]);
            if (!q)
                return q.Err();
            l.query = std::move(q).Value();
        } else {
            return Invalid("'target' needs 'doc' or 'query'");
        }
        r.body = std::move(l);
    } else if (*op == "unlisten") {
        auto listen = GetInt(j, "listen");
        if (!listen)
            return listen.Err();
        r.body = UnlistenRequest{*listen};
    } else if (*op == "commit") {
        CommitRequest c;
        if (auto it = j.find("preconditions"); it != j.end()) {
            if (!it->is_array())
                return Invalid("'preconditions' must be an array");
            for (const auto& e : *it) {
                if (!e.is_object())
                    return Invalid("a precondition must be an object");
                Precondition p;
                auto path = GetDocPath(e, "path");
                if (!path)
                    return path.Err();
                p.path = *path;
                // "version" takes precedence; an "exists" beside it is ignored. Without a version,
                // "exists" must be a real boolean: true requires the document, false its absence,
                // and anything else gets the error below.
                if (e.contains("version")) {
                    auto v = GetInt(e, "version");
                    if (!v)
                        return v.Err();
                    p.kind = Precondition::Kind::Version;
                    p.version = *v;
                } else if (auto ex = e.find("exists"); ex != e.end() && ex->is_boolean()) {
                    p.kind = ex->get<bool>() ? Precondition::Kind::Exists : Precondition::Kind::Absent;
                } else {
                    return Invalid("a precondition needs 'version' or 'exists'");
                }
                c.preconditions.push_back(std::move(p));
            }
        }
        // Unlike the preconditions, "writes" is required, though an empty array passes.
        auto w = Member(j, "writes");
        if (!w)
            return w.Err();
        if (!(*w)->is_array())
            return Invalid("'writes' must be an array");
        if ((*w)->size() > Limits{}.maxWritesPerCommit)
            return MakeError("resource-exhausted", "at most 20 writes per commit");
        // Preconditions have no limit of their own: they share maxWritesPerCommit, so lowering or
        // raising that value changes both caps.
        if (c.preconditions.size() > Limits{}.maxWritesPerCommit)
            return MakeError("resource-exhausted", "at most 20 preconditions per commit");
        for (const auto& e : **w) {
            if (!e.is_object())
                return Invalid("a write must be an object");
            Write wr;
            auto kind = GetString(e, "kind");
            if (!kind)
                return kind.Err();
            // The path is validated before the kind is recognised, so a write with both a bad path
            // and an unknown kind reports the path.
            auto path = GetDocPath(e, "path");
            if (!path)
                return path.Err();
            wr.path = *path;
            if (*kind == "delete") {
                wr.kind = Write::Kind::Delete;
            } else if (*kind == "set" || *kind == "update") {
                wr.kind = *kind == "set" ? Write::Kind::Set : Write::Kind::Update;
                auto fields = GetFields(e, "fields");
                if (!fields)
                    return fields.Err();
                wr.fields = std::move(fields).Value();
                // Read for an update as well, so a "merge" of the wrong type is refused there too.
                auto merge = GetBoolOr(e, "merge", false);
                if (!merge)
                    return merge.Err();
                wr.merge = *merge;
            } else {
                return Invalid("unknown write kind '" + *kind + "'");
            }
            c.writes.push_back(std::move(wr));
        }
        r.body = std::move(c);
    } else if (*op == "event") {
        EventRequest ev;
        auto kind = GetString(j, "kind");
        if (!kind)
            return kind.Err();
        if (*kind != "analytics" && *kind != "attribution")
            return Invalid("'kind' must be \"analytics\" or \"attribution\"");
        ev.kind = *kind;
        auto name = GetString(j, "name");
        if (!name)
            return name.Err();
        // The validator's message is wrapped so that the sender sees the event name is at fault
        // and not a field of "params"; its code is replaced by "invalid-argument". The push token
        // below is treated the same way.
        if (auto st = ValidateFieldName(*name); !st)
            return Invalid("event name: " + st.Err().message);
        ev.name = *name;
        if (j.contains("params")) {
            auto params = GetFields(j, "params");
            if (!params)
                return params.Err();
            ev.params = std::move(params).Value();
        }
        r.body = std::move(ev);
    } else if (*op == "pushRegister" || *op == "pushAck") {
        auto token = GetString(j, "token");
        if (!token)
            return token.Err();
        if (auto st = ValidateId(*token); !st)
            return Invalid("push token: " + st.Err().message);
        // Both push ops share the token check above. An acknowledgement also needs "msgId", which
        // may be any text.
        if (*op == "pushRegister") {
            r.body = PushRegisterRequest{*token};
        } else {
            auto msgId = GetString(j, "msgId");
            if (!msgId)
                return msgId.Err();
            r.body = PushAckRequest{*token, *msgId};
        }
    } else {
        return MakeError("unimplemented", "unknown op '" + *op + "'");
    }
    return r;
}

// The direct decoder matches incoming types against these names, while ParseServerMessageGeneral
// and the Glue table spell them out themselves, so a new or renamed type must be changed in all of
// them. The return after the switch covers values outside the enumerators.
const char* ChangeTypeName(QueryChange::Type type) {
    switch (type) {
    case QueryChange::Type::Added: return "added";
    case QueryChange::Type::Modified: return "modified";
    case QueryChange::Type::Removed: return "removed";
    }
    return "modified";
}

json ServerMessageToJson(const ServerMessage& message) {
    return std::visit(
        [](const auto& m) -> json {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Reply>) {
                // A refusal may carry result fields too (a refused commit's "current").
                json j = m.result;
                // Result members and the reply's own members share one object, so a result of
                // another JSON type is dropped for an empty object; adding keys to an array or a
                // string would throw.
                if (!j.is_object())
                    j = json::object();
                // Written after the result was copied in, so "id", "ok" and "error" override
                // result members of those names. A reply to no known request has a null id, which
                // the parser reads back as no id.
                j["id"] = m.id ? json(*m.id) : json(nullptr);
                j["ok"] = !m.error;
                if (m.error)
                    j["error"] = ErrorToJson(*m.error);
                return j;
            } else if constexpr (std::is_same_v<T, Snapshot>) {
                return SnapshotToJson(m);
            } else if constexpr (std::is_same_v<T, ListenError>) {
                return json{{"op", "listenError"}, {"listen", m.listen}, {"error", ErrorToJson(m.error)}};
            } else {
                // The last alternative, a push delivery. "sentAt" is written as a tagged value
                // because the parser reads it with ValueFromJson and keeps it only when it is a
                // timestamp.
                return json{{"op", "push"},
                            {"token", m.token},
                            {"msgId", m.msgId},
                            {"text", m.text},
                            {"sentAt", ValueToJson(Value(m.sentAt))}};
            }
        },
        message);
}

// Compact output with non-ASCII text left as UTF-8. The replace handler puts U+FFFD in place of
// invalid bytes, so one bad string in a document does not make the whole message throw.
std::string SerializeServerMessage(const ServerMessage& message) {
    return ServerMessageToJson(message).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The size has to be read before the move empties the pointer, which must not be null. The running
// total is what Joined reserves.
void SharedFrame::Add(Piece piece) {
    m_size += piece->size();
    m_pieces.push_back(std::move(piece));
}

// Pieces are joined in the order they were added. Reserving the total first means the text is
// built with one allocation however many pieces there are.
std::string SharedFrame::Joined() const {
    std::string out;
    out.reserve(m_size);
    for (const auto& p : m_pieces)
        out += *p;
    return out;
}

SharedFrame::Piece EncodeDocument(const Document& doc) {
    // Text that is not UTF-8 has its bytes replaced, and only the library does that.
    std::string fields;
    // False means that some text could not be written directly. What was appended so far is then
    // thrown away and the document is encoded again through the tree, so the caller gets a usable
    // piece either way.
    if (fields.reserve(256); !AppendMapText(fields, doc.fields))
        return std::make_shared<const std::string>(
            DocumentToJson(doc).dump(-1, ' ', false, json::error_handler_t::replace));
    return EncodeDocument(doc, fields);
}

// For callers that already hold the encoded fields. `fieldsText` must be the JSON of `doc.fields`:
// it is pasted in unchecked, and the fallback ignores it and encodes `doc.fields` again. With F
// for that text, an existing document "a/b" at version 3 becomes
// {"exists":true,"fields":F,"path":"a/b","version":3}.
SharedFrame::Piece EncodeDocument(const Document& doc, const std::string& fieldsText) {
    // DocumentToJson's keys in the order the library writes them.
    std::string out;
    // The fixed text takes 47 bytes in its longer "false" form, the path's quotes included, which
    // leaves 17 of the 64 for the version. A longer version or escapes in the path merely make the
    // string grow.
    out.reserve(fieldsText.size() + doc.path.size() + 64);
    out += doc.exists ? "{\"exists\":true,\"fields\":" : "{\"exists\":false,\"fields\":";
    out += fieldsText;
    out += ",\"path\":";
    if (!AppendJsonString(out, doc.path))
        return std::make_shared<const std::string>(
            DocumentToJson(doc).dump(-1, ' ', false, json::error_handler_t::replace));
    out += ",\"version\":";
    out += std::to_string(doc.version);
    out += '}';
    return std::make_shared<const std::string>(std::move(out));
}

namespace {

// Glue shared by every snapshot frame, made once.
struct Glue {
    // Shared pointers to constant text, so a frame that uses a piece holds a reference and does
    // not copy the characters.
    static SharedFrame::Piece Make(const char* text) { return std::make_shared<const std::string>(text); }
    SharedFrame::Piece close = Make("}");
    SharedFrame::Piece comma = Make(",");
    // Closes the "docs" array and opens "changes" in one piece, so it is needed even when there
    // are no changes; `end` then closes that array and the frame.
    SharedFrame::Piece changes = Make("],\"changes\":[");
    SharedFrame::Piece end = Make("]}");
    // [type][first or following change]
    SharedFrame::Piece change[3][2] = {
        {Make("{\"type\":\"added\",\"doc\":"), Make(",{\"type\":\"added\",\"doc\":")},
        {Make("{\"type\":\"modified\",\"doc\":"), Make(",{\"type\":\"modified\",\"doc\":")},
        {Make("{\"type\":\"removed\",\"doc\":"), Make(",{\"type\":\"removed\",\"doc\":")}};
};

// Built on the first call and kept until the program ends. Initialisation of a local static is
// thread-safe, and the pieces are constant afterwards, so threads can share them.
const Glue& Pieces() {
    static const Glue glue;
    return glue;
}

// The object is left open for the caller to continue and close. "op" comes first because the
// direct decoder then recognises a snapshot from its first member; a later "op" makes it try the
// frame as a reply first.
std::string SnapshotHead(std::int64_t listen) { return "{\"op\":\"snapshot\",\"listen\":" + std::to_string(listen); }

} // namespace

// `doc` must be a complete encoded document, as EncodeDocument returns it. For id 7 the frame
// reads {"doc":D,"id":7,"ok":true}, with D for that piece.
SharedFrame DocumentReplyFrame(std::int64_t id, const SharedFrame::Piece& doc) {
    // ServerMessageToJson's keys in the order the library writes them.
    SharedFrame f;
    f.Add(std::string("{\"doc\":"));
    f.Add(doc);
    f.Add(",\"id\":" + std::to_string(id) + ",\"ok\":true}");
    return f;
}

// The documents in `current` go beside the error as a result member. RefusedCurrent reads them
// back only when the error's code is "aborted", so with another code they are sent but not used.
// The error's text has to be UTF-8, as dump() is called with its throwing default.
SharedFrame RefusedCommitFrame(std::int64_t id, const Error& error, const std::vector<SharedFrame::Piece>& current) {
    SharedFrame f;
    f.Add(std::string("{\"current\":["));
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (i > 0)
            f.Add(std::string(","));
        f.Add(current[i]);
    }
    f.Add("],\"error\":" + ErrorToJson(error).dump() + ",\"id\":" + std::to_string(id) + ",\"ok\":false}");
    return f;
}

// For listen 5 the three pieces join to {"op":"snapshot","listen":5,"doc":D}. Only the short head
// is made per listener; the document and the closing brace are shared.
SharedFrame DocumentSnapshotFrame(std::int64_t listen, const SharedFrame::Piece& doc) {
    SharedFrame f;
    f.Add(SnapshotHead(listen) + ",\"doc\":");
    f.Add(doc);
    f.Add(Pieces().close);
    return f;
}

// With documents A and B, of which B is new, listen 5 gives
// {"op":"snapshot","listen":5,"docs":[A,B],"changes":[{"type":"added","doc":B}]}. The same piece
// for B can serve in both lists. Empty lists still leave valid JSON, since the brackets are in the
// glue and not tied to an element.
SharedFrame QuerySnapshotFrame(std::int64_t listen, bool initial, const std::vector<SharedFrame::Piece>& docs,
                               const std::vector<std::pair<QueryChange::Type, SharedFrame::Piece>>& changes) {
    const Glue& g = Pieces();
    SharedFrame f;
    f.Add(SnapshotHead(listen) + (initial ? ",\"initial\":true,\"docs\":[" : ",\"docs\":["));
    for (std::size_t i = 0; i < docs.size(); ++i) {
        if (i)
            f.Add(g.comma);
        f.Add(docs[i]);
    }
    f.Add(g.changes);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The type is used as a row number, so QueryChange::Type must keep Added, Modified and
        // Removed at 0, 1 and 2 to agree with the table. The second index picks the form with a
        // leading comma from the second change on.
        f.Add(g.change[static_cast<int>(changes[i].first)][i ? 1 : 0]);
        f.Add(changes[i].second);
        f.Add(g.close);
    }
    f.Add(g.end);
    return f;
}

// ParseServerMessage, which tries the direct decoder first, is defined beside it (DirectDecode.cpp).
Result<ServerMessage> ParseServerMessageGeneral(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Invalid("malformed server message");
    // The presence of "op" separates the kinds: a reply has none. An "op" that is not text equals
    // none of the names and ends as an unknown op, not as a reply.
    if (auto op = j.find("op"); op != j.end()) {
        if (*op == "snapshot") {
            Snapshot s;
            auto listen = GetInt(j, "listen");
            if (!listen)
                return listen.Err();
            s.listen = *listen;
            // "doc" settles that this is a document snapshot: `isQuery` stays false and any "docs"
            // or "changes" beside it are skipped. The direct decoder declines such mixed frames,
            // so they are decided here.
            if (j.contains("doc")) {
                auto d = DocumentFromJson(j["doc"]);
                if (!d)
                    return d.Err();
                s.doc = std::move(d).Value();
                return ServerMessage{std::move(s)};
            }
            s.isQuery = true;
            auto initial = GetBoolOr(j, "initial", false);
            if (!initial)
                return initial.Err();
            s.initial = *initial;
            auto docsIt = j.find("docs");
            if (docsIt == j.end())
                return Invalid("snapshot without 'doc' or 'docs'");
            auto docs = DocumentsFromJson(*docsIt);
            if (!docs)
                return docs.Err();
            s.docs = std::move(docs).Value();
            // "changes" may be missing, unlike "docs", and the list then stays empty. Its entries
            // are not compared with the documents in "docs".
            if (auto ch = j.find("changes"); ch != j.end()) {
                if (!ch->is_array())
                    return Invalid("'changes' must be an array");
                for (const auto& e : *ch) {
                    if (!e.is_object())
                        return Invalid("a change must be an object");
                    QueryChange c;
                    auto type = GetString(e, "type");
                    if (!type)
                        return type.Err();
                    if (*type == "added")
                        c.type = QueryChange::Type::Added;
                    else if (*type == "modified")
                        c.type = QueryChange::Type::Modified;
                    else if (*type == "removed")
                        c.type = QueryChange::Type::Removed;
                    else
                        return Invalid("unknown change type '" + *type + "'");
                    auto m = Member(e, "doc");
                    if (!m)
                        return m.Err();
                    auto d = DocumentFromJson(**m);
                    if (!d)
                        return d.Err();
                    c.doc = std::move(d).Value();
                    s.changes.push_back(std::move(c));
                }
            }
            return ServerMessage{std::move(s)};
        }
        if (*op == "listenError") {
            auto listen = GetInt(j, "listen");
            if (!listen)
                return listen.Err();
            auto m = Member(j, "error");
            if (!m)
                return m.Err();
            auto e = ErrorFromJson(**m);
            if (!e)
                return e.Err();
            return ServerMessage{ListenError{*listen, e->error}};
        }
        if (*op == "push") {
            PushDelivery p;
            auto token = GetString(j, "token");
            if (!token)
                return token.Err();
            auto msgId = GetString(j, "msgId");
            if (!msgId)
                return msgId.Err();
            auto txt = GetString(j, "text");
            if (!txt)
                return txt.Err();
            p.token = *token;
            p.msgId = *msgId;
            p.text = *txt;
            // The time is optional: if it is missing, unreadable or not a timestamp, the message
            // is still delivered with the default `sentAt`.
            if (j.contains("sentAt")) {
                auto v = ValueFromJson(j["sentAt"]);
                if (v && v->IsTimestamp())
                    p.sentAt = v->AsTimestamp();
            }
            return ServerMessage{std::move(p)};
        }
        return Invalid("unknown server message op");
    }
    Reply r;
    auto idIt = j.find("id");
    // An id that is absent or not an integer, such as null, leaves `r.id` empty and is no error,
    // so a reply that belongs to no request can still be read.
    if (idIt != j.end() && idIt->is_number_integer()) {
        // Past the 64-bit range it would wrap into another request's id.
        if (idIt->is_number_unsigned() && idIt->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return Invalid("'id' out of range");
        r.id = idIt->get<std::int64_t>();
    }
    auto okIt = j.find("ok");
    if (okIt == j.end() || !okIt->is_boolean())
        return Invalid("reply without 'ok'");
    // Only a refusal needs an "error". In an accepted reply a member of that name is not
    // interpreted and stays among the result members.
    if (!okIt->get<bool>()) {
        auto m = Member(j, "error");
        if (!m)
            return m.Err();
        auto e = ErrorFromJson(**m);
        if (!e)
            return e.Err();
        // Copied out before the erase, because `m` points into `j` and dangles once the member is
        // gone.
        r.error = e->error;
        j.erase("error");
    }
    // What remains after the reply's own members are removed is the result, so extra members of a
    // refusal survive too. Erasing an absent "id" does nothing, and both erasures must come before
    // the tree is moved away.
    j.erase("id");
    j.erase("ok");
    r.result = std::move(j);
    return ServerMessage{std::move(r)};
}

// A refusal passes through as the server's own error, so the caller handles it like a local
// failure. The document is converted only here, since parsing a reply leaves its result as JSON.
Result<Document> ReplyDocument(const Reply& reply) {
    if (reply.error)
        return *reply.error;
    auto it = reply.result.find("doc");
    if (it == reply.result.end())
        return Invalid("reply without 'doc'");
    return DocumentFromJson(*it);
}

Result<std::vector<Document>> ReplyDocuments(const Reply& reply) {
    if (reply.error)
        return *reply.error;
    auto it = reply.result.find("docs");
    if (it == reply.result.end())
        return Invalid("reply without 'docs'");
    return DocumentsFromJson(*it);
}

// An empty list covers several cases: the reply was accepted, was refused with another code, or
// has no readable "current". The caller cannot tell them apart and must be able to go on without
// the documents.
std::vector<Document> RefusedCurrent(const Reply& reply) {
    if (!reply.error || reply.error->code != "aborted")
        return {};
    auto it = reply.result.find("current");
    if (it == reply.result.end())
        return {};
    auto docs = DocumentsFromJson(*it);
    if (!docs)
        return {}; // unreadable: the retry reads afresh, as without the field
    return std::move(docs).Value();
}

Result<std::int64_t> ReplyVersion(const Reply& reply) {
    if (reply.error)
        return *reply.error;
    return GetInt(reply.result, "version");
}

json AuthReplyToJson(const AuthReply& r) {
    return json{{"uid", r.uid}, {"refreshSecret", r.refreshSecret}, {"token", r.token}, {"expiresIn", r.expiresIn}};
}

// The four members are all required, and the result is filled only after they have all been read.
// Neither the strings nor the sign of "expiresIn" is checked further.
Result<AuthReply> AuthReplyFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("sign-in answer must be an object");
    AuthReply r;
    auto uid = GetString(j, "uid");
    if (!uid)
        return uid.Err();
    auto secret = GetString(j, "refreshSecret");
    if (!secret)
        return secret.Err();
    auto token = GetString(j, "token");
    if (!token)
        return token.Err();
    auto exp = GetInt(j, "expiresIn");
    if (!exp)
        return exp.Err();
    r.uid = *uid;
    r.refreshSecret = *secret;
    r.token = *token;
    r.expiresIn = *exp;
    return r;
}

// The two hash members differ by one suffix: "md5Hash" carries `md5Hash` and "md5" carries
// `md5Hex`. "updated" is written as decimal text in microseconds, which the reader accepts through
// `allowText`.
json ObjectInfoToJson(const ObjectInfo& i) {
    return json{{"name", i.name},  {"contentType", i.contentType},
                {"size", i.size},  {"md5Hash", i.md5Hash},
                {"md5", i.md5Hex}, {"updated", std::to_string(i.updated.micros)}};
}

Result<ObjectInfo> ObjectInfoFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("object metadata must be an object");
    ObjectInfo i;
    auto name = GetString(j, "name");
    if (!name)
        return name.Err();
    auto type = GetString(j, "contentType");
    if (!type)
        return type.Err();
    auto size = GetInt(j, "size");
    if (!size)
        return size.Err();
    auto md5 = GetString(j, "md5Hash");
    if (!md5)
        return md5.Err();
    i.name = *name;
    i.contentType = *type;
    i.size = *size;
    i.md5Hash = *md5;
    // From here on members are optional: a failed read, whether missing or of the wrong type, is
    // dropped and the field keeps its default.
    if (auto hex = GetString(j, "md5"))
        i.md5Hex = *hex;
    // Takes either form: "1500000" as text and 1500000 as a number both give 1.5 seconds in
    // microseconds.
    if (auto upd = GetInt(j, "updated", true))
        i.updated = Timestamp{*upd};
    return i;
}

json ConfigSnapshotToJson(const ConfigSnapshot& c) { return json{{"version", c.version}, {"values", c.values}}; }

// The values form a flat map of text: a number, boolean or nested object is refused, and one such
// value fails the whole snapshot, so a caller does not end up with part of a configuration. The
// error names the key concerned.
Result<ConfigSnapshot> ConfigSnapshotFromJson(const json& j) {
    if (!j.is_object())
        return Invalid("config must be an object");
    ConfigSnapshot c;
    auto v = GetInt(j, "version");
    if (!v)
        return v.Err();
    c.version = *v;
    auto m = Member(j, "values");
    if (!m)
        return m.Err();
    if (!(*m)->is_object())
        return Invalid("'values' must be an object");
    for (const auto& [k, val] : (*m)->items()) {
        if (!val.is_string())
            return Invalid("config value of '" + k + "' must be text");
        c.values[k] = val.get<std::string>();
    }
    return c;
}

} // namespace cloud
