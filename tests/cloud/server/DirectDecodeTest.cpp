// The direct decoder of server frames against the general parser: on every input it declines or
// gives exactly the general parser's message, and the frames the encoders write it decodes itself.

#include "cloud/protocol/DirectDecode.h"
#include "cloud/protocol/Messages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using cloud::Array;
using cloud::Document;
using cloud::Map;
using cloud::QueryChange;
using cloud::ServerMessage;
using cloud::Timestamp;
using cloud::Value;
using nlohmann::json;

// ---- strict comparison: the first difference, "" when there is none ---------------------------

std::string ValueDiff(const Value& a, const Value& b);

// Walks both maps in step and calls ValueDiff for each pair, which calls back for nested maps. The
// keys met on the way are put in front of the message, so a difference deep inside reads like
// "maps: inner: deeper: leaf: values differ".
std::string MapDiff(const Map& a, const Map& b) {
    // With equal sizes the second iterator cannot run past its end in the loop below.
    if (a.size() != b.size())
        return "map sizes differ";
    for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
        if (i->first != k->first)
            return "keys differ: " + i->first + " / " + k->first;
        if (auto d = ValueDiff(i->second, k->second); !d.empty())
            return i->first + ": " + d;
    }
    return "";
}

// Stricter than operator==, which takes -0.0 for 0.0.
std::string ValueDiff(const Value& a, const Value& b) {
    // Equal kinds are settled first, so the accessors below fit both values. An integer 5 and a
    // double 5.0 already differ here.
    if (a.GetKind() != b.GetKind())
        return "kinds differ";
    switch (a.GetKind()) {
    case Value::Kind::Double:
        // Comparing bits tells -0.0 from 0.0, which == does not, and counts a NaN as equal to one
        // with the same bits.
        return std::bit_cast<std::uint64_t>(a.AsDouble()) == std::bit_cast<std::uint64_t>(b.AsDouble())
                   ? ""
                   : "doubles differ: " + std::to_string(a.AsDouble()) + " / " + std::to_string(b.AsDouble());
    case Value::Kind::Array:
        if (a.AsArray().size() != b.AsArray().size())
            return "array sizes differ";
        // The index goes in front of the message, as the key does for maps.
        for (std::size_t i = 0; i < a.AsArray().size(); ++i)
            if (auto d = ValueDiff(a.AsArray()[i], b.AsArray()[i]); !d.empty())
                return "[" + std::to_string(i) + "] " + d;
        return "";
    case Value::Kind::Map: return MapDiff(a.AsMap(), b.AsMap());
    default: return a == b ? "" : "values differ";
    }
}

// Stricter than json's operator==, which takes unsigned 5 for signed 5.
std::string JsonDiff(const json& a, const json& b) {
    // The JSON library stores 5 as unsigned and -5 as signed, and its == compares across the
    // number types. A decoder that picked the wrong one would go unnoticed without this check.
    if (a.type() != b.type())
        return "JSON types differ: " + a.dump() + " / " + b.dump();
    if (a.is_object() || a.is_array()) {
        if (a.size() != b.size())
            return "JSON sizes differ: " + a.dump() + " / " + b.dump();
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
            // Objects alone have keys: asking an array iterator for one throws, so the kind is
            // checked before key() is called.
            if (a.is_object() && i.key() != k.key())
                return "JSON keys differ: " + i.key() + " / " + k.key();
            if (auto d = JsonDiff(*i, *k); !d.empty())
                return d;
        }
        return "";
    }
    // By bits again, for the sign of zero in a reply's result.
    if (a.is_number_float())
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>())
                   ? ""
                   : "JSON doubles differ: " + a.dump() + " / " + b.dump();
    return a == b ? "" : "JSON values differ: " + a.dump() + " / " + b.dump();
}

std::string DocumentDiff(const Document& a, const Document& b) {
    // The message prints just the paths. When both printed paths are the same, the difference lies
    // in exists or version.
    if (a.path != b.path || a.exists != b.exists || a.version != b.version)
        return "document heads differ: " + a.path + " / " + b.path;
    return MapDiff(a.fields, b.fields);
}

std::string ErrorDiff(const std::optional<cloud::Error>& a, const std::optional<cloud::Error>& b) {
    if (a.has_value() != b.has_value())
        return "one has an error";
    // Past the check above, either both have an error or neither has, so testing `a` is enough to
    // read `b`.
    if (a && (a->code != b->code || a->message != b->message))
        return "errors differ: " + a->message + " / " + b->message;
    return "";
}

std::string MessageDiff(const ServerMessage& a, const ServerMessage& b) {
    // Once the kinds match, the std::get calls on b below cannot throw.
    if (a.index() != b.index())
        return "message kinds differ";
    if (const auto* x = std::get_if<cloud::Reply>(&a)) {
        const auto& y = std::get<cloud::Reply>(b);
        if (x->id != y.id)
            return "reply ids differ";
        if (auto d = ErrorDiff(x->error, y.error); !d.empty())
            return d;
        // The result is compared also when the reply carries an error, because a refusal can bring
        // data along with it.
        return JsonDiff(x->result, y.result);
    }
    if (const auto* x = std::get_if<cloud::Snapshot>(&a)) {
        const auto& y = std::get<cloud::Snapshot>(b);
        if (x->listen != y.listen || x->isQuery != y.isQuery || x->initial != y.initial)
            return "snapshot heads differ";
        // Checked before the documents are compared, since y.doc is read whenever x->doc is set.
        if (x->doc.has_value() != y.doc.has_value())
            return "one snapshot has a doc";
        if (x->doc)
            if (auto d = DocumentDiff(*x->doc, *y.doc); !d.empty())
                return d;
        // Equal sizes are needed before the loops, which index y with positions taken from x.
        if (x->docs.size() != y.docs.size() || x->changes.size() != y.changes.size())
            return "snapshot sizes differ";
        for (std::size_t i = 0; i < x->docs.size(); ++i)
            if (auto d = DocumentDiff(x->docs[i], y.docs[i]); !d.empty())
                return "docs[" + std::to_string(i) + "] " + d;
        for (std::size_t i = 0; i < x->changes.size(); ++i) {
            if (x->changes[i].type != y.changes[i].type)
                return "change types differ";
            if (auto d = DocumentDiff(x->changes[i].doc, y.changes[i].doc); !d.empty())
                return "changes[" + std::to_string(i) + "] " + d;
        }
        return "";
    }
    // Kinds the direct decoder leaves alone; their text says all of them.
    return cloud::SerializeServerMessage(a) == cloud::SerializeServerMessage(b) ? "" : "messages differ";
}

// What must hold for every input: the direct decoder declines it or agrees with the general parser.
testing::AssertionResult Agrees(std::string_view text) {
    // Declining counts as agreement, so a decoder that declined everything would pass.
    // DecodedDirectly and the Direct rows of the hand-written table demand more.
    auto direct = cloud::DecodeServerMessageDirect(text);
    if (!direct)
        return testing::AssertionSuccess();
    auto general = cloud::ParseServerMessageGeneral(text);
    if (!general)
        return testing::AssertionFailure()
               << "decoded what the general parser refuses (" << general.Err().message << "): " << text;
    if (auto d = MessageDiff(*direct, *general); !d.empty())
        return testing::AssertionFailure() << d << ": " << text;
    return testing::AssertionSuccess();
}

// For frames the direct decoder has to handle itself: first that it does not decline, then that it
// agrees with the general parser.
testing::AssertionResult DecodedDirectly(std::string_view text) {
    if (!cloud::DecodeServerMessageDirect(text))
        return testing::AssertionFailure() << "declined: " << text;
    return Agrees(text);
}

// ---- documents and the frames that carry them -------------------------------------------------

// A field value whose innermost element sits at nesting level `levels`, through arrays and maps
// by turns, ending in `leaf`.
Value Nested(int levels, Value leaf) {
    // Builds from the inside out, with odd levels as arrays and even ones as maps. Nested(3, leaf)
    // first makes [leaf, 3] and then {"k": [leaf, 3], "n": 2}: the map is level 1, the array level
    // 2 and the leaf level 3. Nested(1, leaf) is the leaf itself.
    Value v = std::move(leaf);
    for (int level = levels; level > 1; --level)
        v = level % 2 ? Value(Array{v, Value(level)}) : Value(Map{{"k", v}, {"n", Value(level)}});
    return v;
}

Document Room() {
    // Twenty different numbers from 1 to 75, starting 1, 8, 15. They do not repeat, because 7 and
    // 75 share no factor; at i = 11 the sequence wraps round to 3.
    Array drawn;
    for (int i = 0; i < 20; ++i)
        drawn.emplace_back(1 + (i * 7) % 75);
    Map room{{"id", "ab12cd"},
             {"id_creador", "creator-id-0000000000000000"},
             {"nombre_creador", "Ana María"},
             {"nivel_creador", 12},
             {"iniciado", true},
             {"numeros_salidos", drawn},
             {"momento_creacion", Timestamp{1766445907123456}}};
    // The six prizes start as empty maps and one then gets a holder, so a room frame carries both
    // forms.
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        room[std::string("premio_") + p] = Map{};
    room["premio_line"] = Map{{"usuarioId", "winner-id"}, {"usuarioNombre", "Beto"}};
    return Document{"salas/ab12cd", true, 41, room};
}

struct NamedDocument {
    const char* name;
    Document doc;
};

// The documents that the frame tests run through. Each gathers one kind of difficulty: scalars at
// the ends of their range, strings that need escaping, empty and mixed containers, nesting at the
// limit, a document that does not exist, and an ordinary room.
std::vector<NamedDocument> Documents() {
    constexpr double kMin = std::numeric_limits<double>::denorm_min();
    // Values that a careless conversion would alter: both ends of the 64-bit range, 5.0 which must
    // not turn into an integer, -0.0 which must keep its sign, the smallest subnormal double, and
    // a timestamp before the epoch.
    Map scalars{{"null", nullptr},
                {"true", true},
                {"false", false},
                {"zero", 0},
                {"max", Value(std::numeric_limits<std::int64_t>::max())},
                {"min", Value(std::numeric_limits<std::int64_t>::min())},
                {"negative", -1},
                {"tenth", 0.1},
                {"negativeZero", -0.0},
                {"wholeDouble", 5.0},
                {"huge", 1e300},
                {"tiny", -2.5e-300},
                {"subnormal", kMin},
                {"exponent", 1e21},
                {"ts", Timestamp{1766445907123456}},
                {"earlyTs", Timestamp{-1}},
                {"empty", ""}};
    // The "nul" text is built with an explicit length of 8, since a plain literal would end at its
    // zero byte. Keys need the same care as values, so one lies outside ASCII and one holds a
    // quote and a backslash.
    Map strings{{"unicode", "ñandú 🎉 日本語"},
                {"escapes", "quote \" backslash \\ slash / newline \n tab \t cr \r ctrl \x01\x1f del \x7f"},
                {"nul", std::string("nul\0byte", 8)},
                {"número", "key outside ASCII"},
                {"a\"b\\c", "key with escapes"}};
    // Empty containers are included because they have no first element for a decoder to go by, and
    // the mixed array changes kind at each step.
    Map containers{{"emptyMap", Map{}},
                   {"emptyArray", Array{}},
                   {"mixed", Array{nullptr, 1, 2.5, "x", Timestamp{3}, Array{}, Map{{"k", true}}}},
                   {"maps", Map{{"inner", Map{{"deeper", Map{{"leaf", 1}}}}}}}};
    // "deepest" reaches kMaxValueDepth by three ways: a scalar at the limit, an empty map at the
    // limit, and a map one level higher whose member is at the limit. The test on values nested
    // too deeply goes one level further in the same three ways.
    return {{"scalars", Document{"test/scalars", true, 1, scalars}},
            {"strings", Document{"test/strings", true, 2, strings}},
            {"containers", Document{"test/containers", true, 3, containers}},
            {"deepest", Document{"test/deep", true, 4,
                                 Map{{"a", Nested(cloud::kMaxValueDepth, Value("leaf"))},
                                     {"m", Nested(cloud::kMaxValueDepth, Value(Map{}))},
                                     {"e", Nested(cloud::kMaxValueDepth - 1, Value(Map{{"k", 1}}))}}}},
            {"absent", Document{"salas/gone", false, 0, {}}},
            {"room", Room()}};
}

// Every frame the encoders write around `doc`, as the server sends them.
std::vector<std::string> EncoderFrames(const Document& doc) {
    // A document is encoded once and the piece is put into several frames, so one encoding has to
    // fit single snapshots, replies, refusals and query results.
    auto piece = cloud::EncodeDocument(doc);
    auto other = cloud::EncodeDocument(Room());
    // This message and the query below go through the general serializer. Its sorted keys put the
    // document before the op and the listen id, so the decoder meets the content before it knows
    // what kind of frame it is in.
    cloud::Snapshot single;
    single.listen = 7;
    single.doc = doc;
    cloud::Snapshot query;
    query.listen = 8;
    query.isQuery = true;
    query.initial = true;
    query.docs = {doc, Room()};
    // One added and one removed change, while the encoder frame below has added and modified, so
    // the three change types all occur.
    query.changes = {{QueryChange::Type::Added, doc}, {QueryChange::Type::Removed, Room()}};
    return {cloud::DocumentSnapshotFrame(7, piece).Joined(),
            cloud::DocumentReplyFrame(12, piece).Joined(),
            cloud::RefusedCommitFrame(13, cloud::MakeError("aborted", "version 3 expected"), {piece, other}).Joined(),
            cloud::QuerySnapshotFrame(8, true, {piece, other},
                                      {{QueryChange::Type::Added, piece}, {QueryChange::Type::Modified, other}})
                .Joined(),
            cloud::QuerySnapshotFrame(9, false, {}, {{QueryChange::Type::Removed, piece}}).Joined(),
            cloud::SerializeServerMessage(single), // keys sorted: the op comes last
            cloud::SerializeServerMessage(query),
            cloud::SerializeServerMessage(cloud::Reply{5, std::nullopt, json{{"doc", cloud::DocumentToJson(doc)}}})};
}

// The replies the server writes with SerializeServerMessage.
std::vector<std::string> PlainReplies() {
    using cloud::Reply;
    // The largest id a signed 64-bit number can hold; one more is refused, as a row of the
    // hand-written table shows.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // The two error replies differ in their id: one answers request 6, the other has none. The
    // message with quotes makes sure that error texts are unescaped as well.
    std::vector<Reply> replies{
        Reply{1, std::nullopt, json::object()},                             // ping, unlisten, event
        Reply{2, std::nullopt, json{{"version", 17}}},                      // set, update, delete
        Reply{3, std::nullopt, json{{"versions", json::array({4, 0, 9})}}}, // commit
        Reply{4, std::nullopt, json{{"listen", 4}}},
        Reply{5, std::nullopt, json{{"uid", "player-ñ"}}},
        Reply{big, std::nullopt, json{{"docs", json::array({cloud::DocumentToJson(Room())})}}},
        Reply{6, cloud::MakeError("permission-denied", "rule salas.write: \"host\" only"), json::object()},
        Reply{std::nullopt, cloud::MakeError("invalid-argument", "malformed JSON"), json::object()}};
    std::vector<std::string> frames;
    for (const auto& r : replies)
        frames.push_back(cloud::SerializeServerMessage(r));
    return frames;
}

// Each frame must be decoded without help from the general parser and agree with it. After that
// one snapshot per document is compared with the document it was made from.
TEST(DirectDecode, EncoderFramesDecodeDirectlyAndAgree) {
    for (const auto& [name, doc] : Documents()) {
        SCOPED_TRACE(name);
        for (const auto& frame : EncoderFrames(doc))
            EXPECT_TRUE(DecodedDirectly(frame));
        // The document comes back as it was encoded, not only as the general parser reads it.
        auto message =
            cloud::DecodeServerMessageDirect(cloud::DocumentSnapshotFrame(3, cloud::EncodeDocument(doc)).Joined());
        // Stops here on a declined frame, as the next line reads the message.
        ASSERT_TRUE(message);
        const auto& snapshot = std::get<cloud::Snapshot>(*message);
        EXPECT_EQ(snapshot.listen, 3);
        EXPECT_FALSE(snapshot.isQuery);
        ASSERT_TRUE(snapshot.doc);
        EXPECT_EQ(DocumentDiff(*snapshot.doc, doc), "");
    }
    for (const auto& frame : PlainReplies())
        EXPECT_TRUE(DecodedDirectly(frame));
}

// Follows a refusal from the encoder through the direct decoder to RefusedCurrent, the function
// that the claim test uses to go on without a second read.
TEST(DirectDecode, RefusedCommitCarriesTheCurrentStates) {
    auto frame = cloud::RefusedCommitFrame(13, cloud::MakeError("aborted", "version 3 expected"),
                                           {cloud::EncodeDocument(Room())})
                     .Joined();
    auto message = cloud::DecodeServerMessageDirect(frame);
    ASSERT_TRUE(message);
    const auto& reply = std::get<cloud::Reply>(*message);
    EXPECT_EQ(reply.id, 13);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, "aborted");
    auto current = cloud::RefusedCurrent(reply);
    // The size must be right before the first state is read.
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(DocumentDiff(current[0], Room()), "");
}

TEST(DirectDecode, ValuesNestedTooDeeplyAreLeftToTheGeneralParser) {
    // Each of the three values goes one level past the limit: a scalar there, an empty map there,
    // and a map at the limit whose member lies beyond it. A check that counted containers but not
    // their members would miss the last.
    for (const Value& deep :
         {Nested(cloud::kMaxValueDepth + 1, Value(1)), Nested(cloud::kMaxValueDepth + 1, Value(Map{})),
          Nested(cloud::kMaxValueDepth, Value(Map{{"k", 1}}))}) {
        Document doc{"test/deep", true, 1, Map{{"deep", deep}}};
        // Fields are reached through "doc" in one frame and through "docs" in the other, and the
        // limit must hold on both ways.
        for (const auto& frame : {cloud::DocumentSnapshotFrame(1, cloud::EncodeDocument(doc)).Joined(),
                                  cloud::QuerySnapshotFrame(1, false, {cloud::EncodeDocument(doc)}, {}).Joined()}) {
            // The direct decoder merely declines. ParseServerMessage then asks the general parser,
            // which is where the "resource-exhausted" code comes from.
            EXPECT_FALSE(cloud::DecodeServerMessageDirect(frame)) << frame;
            auto parsed = cloud::ParseServerMessage(frame);
            ASSERT_FALSE(parsed.Ok()) << frame;
            EXPECT_EQ(parsed.Err().code, "resource-exhausted");
        }
    }
}

// ---- hand-written frames ----------------------------------------------------------------------

enum class Expect {
    Direct,   // decoded directly
    Declined, // the general parser accepts it, the direct decoder leaves it to that parser
    Refused,  // the general parser refuses it (so the direct decoder must decline)
};

// One frame and the outcome expected for it; the text itself serves as the name when a row fails.
struct Case {
    std::string text;
    Expect expect;
};

// A document snapshot frame around one field's encoded value.
std::string WithValue(const std::string& value) {
    // The value is pasted in as raw text, so a row can also hold something that is not JSON at
    // all. The three closing braces end the fields, the document and the frame.
    return R"({"op":"snapshot","listen":1,"doc":{"path":"a/b","exists":true,"version":3,"fields":{"f":)" + value +
           "}}}";
}

// A document snapshot frame around a document's members.
std::string WithDoc(const std::string& members) { return R"({"op":"snapshot","listen":1,"doc":{)" + members + "}}"; }

std::vector<Case> HandWritten() {
    // Twenty nested arrays for a reply's result, which is plain JSON and not encoded document
    // values.
    const std::string deepArray = std::string(20, '[') + std::string(20, ']');
    // One array more than kMaxValueDepth around a null, written as encoded values. Each opener
    // gets its own closer, so depth is the one thing wrong with it.
    std::string overDeep;
    for (int i = 0; i < cloud::kMaxValueDepth + 1; ++i)
        overDeep += R"({"array":[)";
    overDeep += R"({"null":true})";
    for (int i = 0; i < cloud::kMaxValueDepth + 1; ++i)
        overDeep += "]}";
    // Many rows are neighbours on either side of a boundary. As "int", -9223372036854775808 fits
    // and one less is refused, yet the same number is fine as "double". The text "007" is accepted
    // for an integer, while a bare 01 breaks the JSON grammar. In a result, 18446744073709551615
    // is the last unsigned integer and the next number becomes a double. 1e999 fits no double and
    // is refused.
    return {
        // Shapes and orders the encoders do not write but the protocol allows.
        {WithDoc(R"("path":"a/b","version":3)"), Expect::Direct},
        {" \t{ \"doc\" : { \"version\" : 3 , \"fields\" : { \"n\" : { \"int\" : 5 } } , \"path\" : \"a/b\" , "
         "\"exists\" : false } ,\r\n \"op\" : \"snapshot\" , \"listen\" : -5 }\n ",
         Expect::Direct},
        {R"({"listen":1,"op":"snapshot","docs":[]})", Expect::Direct},
        {R"({"\u006fp":"snapshot","listen":1,"docs":[],"changes":[]})", Expect::Direct},
        {R"({"op":"snapshot","listen":2,"initial":false,"changes":[{"doc":{"path":"a/b","version":1},"type":"removed"}],"docs":[]})",
         Expect::Direct},
        {R"({"ok":true})", Expect::Direct},
        {R"({"id":-3,"ok":true})", Expect::Direct},
        {R"({"ok":false,"id":null,"error":{"message":"bad","code":"invalid-argument"}})", Expect::Direct},
        // Result members keep the JSON library's number types: unsigned, signed, double.
        {R"({"id":1,"ok":true,"r":[1,-1,-0,1.5,-0.0,1e2,18446744073709551615,18446744073709551616,"s",true,null,{"a":{}}]})",
         Expect::Direct},
        {R"({"id":1,"ok":true,"deep":)" + deepArray + "}", Expect::Direct},
        // Integers as numbers or text, doubles as integers.
        {WithValue(R"({"int":5})"), Expect::Direct},
        {WithValue(R"({"int":-9223372036854775808})"), Expect::Direct},
        {WithValue(R"({"int":"007"})"), Expect::Direct},
        {WithValue(R"({"int":"-0"})"), Expect::Direct},
        {WithValue(R"({"int":"\u0031"})"), Expect::Direct},
        {WithValue(R"({"ts":123})"), Expect::Direct},
        {WithValue(R"({"double":5})"), Expect::Direct},
        {WithValue(R"({"double":-0})"), Expect::Direct}, // read as an integer: +0.0
        {WithValue(R"({"double":-0.0})"), Expect::Direct},
        {WithValue(R"({"double":1E+2})"), Expect::Direct},
        {WithValue(R"({"double":2.2250738585072011e-308})"), Expect::Direct},
        {WithValue(R"({"double":18446744073709551616})"), Expect::Direct},
        {WithValue(R"({"double":-9223372036854775809})"), Expect::Direct},
        {WithValue(R"({"string":"\u00f1\ud83c\udf89\/\b\f\n\r\t\"\\\u0000"})"), Expect::Direct},
        {WithDoc(R"("path":"a/\u00f1","version":1,"fields":{"\u006eombre":{"string":"x"}})"), Expect::Direct},

        // Accepted by the general parser, left to it.
        {WithValue(R"({"int":"1","int":"2"})"), Expect::Declined},
        {WithDoc(R"("path":"a/b","version":1,"fields":{"a":{"int":"1"},"a":{"int":"2"}})"), Expect::Declined},
        {R"({"op":"snapshot","listen":1,"listen":2,"docs":[]})", Expect::Declined},
        {WithDoc(R"("path":"a/b","version":1,"extra":[])"), Expect::Declined},
        {R"({"op":"snapshot","listen":1,"doc":{"path":"a/b","version":1},"initial":true})", Expect::Declined},
        {R"({"op":"snapshot","listen":1,"docs":[],"changes":[{"type":"added","doc":{"path":"a/b","version":1},"x":1}]})",
         Expect::Declined},
        {R"({"id":1.5,"ok":true})", Expect::Declined},
        {R"({"id":"1","ok":true})", Expect::Declined},
        // Once a wrapped id and a thrown exception in the general parser: refused there now.
        {R"({"id":9223372036854775808,"ok":true})", Expect::Refused},
        {R"({"op":"snapshot","listen":1,"initial":1,"docs":[]})", Expect::Refused},
        {R"({"id":1,"ok":true,"error":{"code":"x","message":"y"}})", Expect::Declined},
        {R"({"id":1,"ok":false,"error":{"code":"x","message":"y","detail":1}})", Expect::Declined},
        {R"({"id":1,"ok":true,"r":1,"r":2})", Expect::Declined},
        {R"({"id":1,"id":2,"ok":true})", Expect::Declined},
        {"\xEF\xBB\xBF{\"ok\":true}", Expect::Declined},
        {R"({"op":"listenError","listen":3,"error":{"code":"permission-denied","message":"no"}})", Expect::Declined},
        {R"({"op":"push","token":"t","msgId":"1","text":"hola","sentAt":{"ts":"5"}})", Expect::Declined},

        // Refused by the general parser: wrong value bodies.
        {WithValue(R"({"null":false})"), Expect::Refused},
        {WithValue(R"({"null":1})"), Expect::Refused},
        {WithValue(R"({"bool":1})"), Expect::Refused},
        {WithValue(R"({"int":"1.5"})"), Expect::Refused},
        {WithValue(R"({"int":"+1"})"), Expect::Refused},
        {WithValue(R"({"int":" 1"})"), Expect::Refused},
        {WithValue(R"({"int":""})"), Expect::Refused},
        {WithValue(R"({"int":"99999999999999999999"})"), Expect::Refused},
        {WithValue(R"({"int":9223372036854775808})"), Expect::Refused},
        {WithValue(R"({"int":-9223372036854775809})"), Expect::Refused},
        {WithValue(R"({"int":1.0})"), Expect::Refused},
        {WithValue(R"({"ts":"soon"})"), Expect::Refused},
        {WithValue(R"({"double":"1"})"), Expect::Refused},
        {WithValue(R"({"double":1e999})"), Expect::Refused},
        {WithValue(R"({"string":5})"), Expect::Refused},
        {WithValue(R"({"array":{}})"), Expect::Refused},
        {WithValue(R"({"map":[]})"), Expect::Refused},
        {WithValue(R"({"what":1})"), Expect::Refused},
        {WithValue(R"({})"), Expect::Refused},
        {WithValue(R"({"int":"1","bool":true})"), Expect::Refused},
        {WithValue(overDeep), Expect::Refused},
        // Numbers outside the JSON grammar.
        {WithValue(R"({"int":01})"), Expect::Refused},
        {WithDoc(R"("path":"a/b","version":01)"), Expect::Refused},
        {WithValue(R"({"double":.5})"), Expect::Refused},
        {WithValue(R"({"double":1.})"), Expect::Refused},
        {WithValue(R"({"double":+1})"), Expect::Refused},
        {WithValue(R"({"double":1e})"), Expect::Refused},
        {WithValue(R"({"double":-})"), Expect::Refused},
        {WithValue(R"({"double":0x10})"), Expect::Refused},
        // Document members.
        {WithDoc(R"("path":"a/b","version":"3")"), Expect::Refused},
        {WithDoc(R"("path":"a/b","version":3.0)"), Expect::Refused},
        {WithDoc(R"("path":"a/b","version":9223372036854775808)"), Expect::Refused},
        {WithDoc(R"("path":"a/b")"), Expect::Refused},
        {WithDoc(R"("version":3)"), Expect::Refused},
        {WithDoc(R"("path":5,"version":3)"), Expect::Refused},
        {WithDoc(R"("path":"a/b","version":3,"exists":"yes")"), Expect::Refused},
        {WithDoc(R"("path":"a/b","version":3,"fields":null)"), Expect::Refused},
        // Strings: bytes that are not UTF-8, raw control characters, broken escapes.
        {WithValue("{\"string\":\"\xC3\x28\"}"), Expect::Refused},
        {WithValue("{\"string\":\"\xC0\xAF\"}"), Expect::Refused},
        {WithValue("{\"string\":\"\xED\xA0\x80\"}"), Expect::Refused},
        {WithValue("{\"string\":\"\xF4\x90\x80\x80\"}"), Expect::Refused},
        {WithValue("{\"string\":\"\xE2\x82\"}"), Expect::Refused},
        {WithValue("{\"string\":\"a\001b\"}"), Expect::Refused},
        {WithValue("{\"string\":\"a\tb\"}"), Expect::Refused},
        {WithValue("{\"string\":\"a\037b\"}"), Expect::Refused},
        {WithValue(R"({"string":"\x"})"), Expect::Refused},
        {WithValue(R"({"string":"\u12"})"), Expect::Refused},
        {WithValue(R"({"string":"\ud800"})"), Expect::Refused},
        {WithValue(R"({"string":"\udc00"})"), Expect::Refused},
        {WithValue(R"({"string":"\ud800\u0041"})"), Expect::Refused},
        // Frames.
        {"", Expect::Refused},
        {"[]", Expect::Refused},
        {"{}", Expect::Refused},
        {R"({"ok":true)", Expect::Refused},
        {R"({"ok":true}x)", Expect::Refused},
        {R"({"ok":true}{"ok":true})", Expect::Refused},
        {R"({"op":"snapshot","listen":1,"docs":[]} x)", Expect::Refused},
        {R"({"ok":true,})", Expect::Refused},
        {R"({'ok':true})", Expect::Refused},
        {R"({"ok":"true"})", Expect::Refused},
        {R"({"id":1,"ok":false})", Expect::Refused},
        {R"({"id":1,"ok":false,"error":"aborted"})", Expect::Refused},
        {R"({"id":1,"ok":false,"error":{"code":"aborted"}})", Expect::Refused},
        {R"({"op":"bogus","listen":1})", Expect::Refused},
        {R"({"op":5,"listen":1,"docs":[]})", Expect::Refused},
        {R"({"listen":1,"docs":[],"op":"bogus"})", Expect::Refused},
        {R"({"op":"snapshot","docs":[]})", Expect::Refused},
        {R"({"op":"snapshot","listen":"1","docs":[]})", Expect::Refused},
        {R"({"op":"snapshot","listen":1})", Expect::Refused},
        {R"({"op":"snapshot","listen":1,"docs":{}})", Expect::Refused},
        {R"({"op":"snapshot","listen":1,"docs":[],"changes":{}})", Expect::Refused},
        {R"({"op":"snapshot","listen":1,"docs":[],"changes":[{"type":"renamed","doc":{"path":"a/b","version":1}}]})",
         Expect::Refused},
        {R"({"op":"snapshot","listen":1,"docs":[],"changes":[{"type":"added"}]})", Expect::Refused},
    };
}

// Checks agreement for each row and then which of the two decoders took it, so that a frame moving
// from one group to another is noticed even if both still agree.
TEST(DirectDecode, HandWrittenFrames) {
    for (const auto& [text, expect] : HandWritten()) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Agrees(text));
        const bool direct = cloud::DecodeServerMessageDirect(text).has_value();
        const bool accepted = cloud::ParseServerMessageGeneral(text).Ok();
        switch (expect) {
        // The general parser needs no check of its own here, because Agrees above fails when it
        // refuses a frame that was decoded directly.
        case Expect::Direct: EXPECT_TRUE(direct); break;
        case Expect::Declined:
            EXPECT_FALSE(direct);
            // Without this a Declined row could not be told from a Refused one, as the direct
            // decoder declines both.
            EXPECT_TRUE(accepted);
            break;
        case Expect::Refused:
            EXPECT_FALSE(direct);
            // The direct decoder has no way to report an error, so a refusal shows as declining
            // there and as an error here.
            EXPECT_FALSE(accepted);
            break;
        }
    }
}

TEST(DirectDecode, ParseServerMessageFallsBackToTheGeneralParser) {
    // A duplicate is left to the tree, which keeps the last one.
    auto last = cloud::ParseServerMessage(WithValue(R"({"int":"1","int":"2"})"));
    ASSERT_TRUE(last.Ok());
    // The second of the two values wins. Taking the first, or decoding the frame directly, could
    // give 1.
    EXPECT_EQ(std::get<cloud::Snapshot>(*last).doc->fields.at("f"), Value(2));
    // Refusals come from the general parser, word for word.
    for (const std::string& text :
         {WithValue(R"({"null":false})"), std::string(R"({"op":"bogus"})"), std::string("{")}) {
        // The three texts fail at different depths: inside a value, at the op, and in the JSON
        // itself. Code and message are both compared, so a caller cannot tell that the direct
        // decoder was tried first.
        auto viaEntry = cloud::ParseServerMessage(text);
        auto general = cloud::ParseServerMessageGeneral(text);
        ASSERT_FALSE(viaEntry.Ok());
        ASSERT_FALSE(general.Ok());
        EXPECT_EQ(viaEntry.Err().code, general.Err().code);
        EXPECT_EQ(viaEntry.Err().message, general.Err().message);
    }
}

// Encoder frames with bytes flipped, replaced, inserted, deleted or cut off: whatever the direct
// decoder makes of them, the general parser makes the same.
TEST(DirectDecode, MutatedFramesAgree) {
    // Starts from valid frames, because random bytes would nearly always fail at the first
    // character and never reach the deeper parts of the decoder.
    std::vector<std::string> frames = PlainReplies();
    // The two largest documents are left out, and of the other frames those of 1500 bytes or more.
    // The room joins again below as a single snapshot frame.
    for (const auto& [name, doc] : Documents())
        if (std::string(name) != "room" && std::string(name) != "deepest")
            for (auto& f : EncoderFrames(doc))
                if (f.size() < 1500)
                    frames.push_back(std::move(f));
    frames.push_back(cloud::DocumentSnapshotFrame(2, cloud::EncodeDocument(Room())).Joined());
    static constexpr char kSignificant[] = "{}[]\":,\\-+.eE0123456789tfnu \x01\x7f\x80\xc3\xff";

    // A fixed seed gives the same cases on each run, so a case number can be reproduced. The
    // library's distribution is not laid down by the standard, so another standard library may
    // pick other cases.
    std::mt19937 rng(20240611);
    // The bounds are inclusive, hence n - 1, and n must not be 0. That is why the editing loop
    // ends once the text is empty.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int direct = 0, refused = 0;
    constexpr int kCases = 4000;
    for (int i = 0; i < kCases; ++i) {
        std::string text = frames[pick(frames.size())];
        // One to three edits, fewer if a cut at position 0 leaves nothing to edit.
        for (std::size_t edits = 1 + pick(3); edits > 0 && !text.empty(); --edits) {
            const std::size_t at = pick(text.size());
            // The subtraction leaves out the literal's closing zero byte.
            const char byte = kSignificant[pick(sizeof kSignificant - 1)];
            switch (pick(5)) {
            // Flips one of the eight bits, which can turn a character into a similar one or into a
            // byte outside ASCII.
            case 0: text[at] = static_cast<char>(text[at] ^ (1 << pick(8))); break;
            case 1: text[at] = byte; break;
            case 2: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
            case 3: text.erase(at, 1); break;
            // Cuts the frame off before position `at`, as if the rest had not arrived; at 0 the
            // text becomes empty.
            default: text.resize(at); break;
            }
        }
        // Stops at the first disagreement; the failure prints the case number along with the
        // mutated text.
        ASSERT_TRUE(Agrees(text)) << "case " << i;
        // The two counters need not add up to the number of cases: a frame that the general parser
        // accepts and the direct decoder declines is in neither.
        direct += cloud::DecodeServerMessageDirect(text).has_value();
        refused += !cloud::ParseServerMessageGeneral(text).Ok();
    }
    // Both outcomes are exercised: mutations that still decode, and ones that break the frame.
    EXPECT_GT(direct, kCases / 20);
    EXPECT_GT(refused, kCases / 4);
}

} // namespace
