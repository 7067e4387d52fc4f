// The shared protocol types: value encoding, paths, request round trips.

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Path.h"

#include <gtest/gtest.h>

using cloud::Value;
using nlohmann::json;

// Integers and timestamps travel as decimal text inside a tagged object, doubles as plain JSON
// numbers. Text keeps all 64 bits, where a reader that takes JSON numbers as doubles would round
// beyond 2^53. The tag tells 3.0, "3" and a timestamp apart.
TEST(ProtocolValue, EncodingKeepsIntDoubleAndTimestampApart) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(nullptr), R"({"null":true})"},
        {Value(true), R"({"bool":true})"},
        {Value(std::int64_t{INT64_MIN}), R"({"int":"-9223372036854775808"})"},
        {Value(3.0), R"({"double":3.0})"},
        {Value("3"), R"({"string":"3"})"},
        {Value(cloud::Timestamp{42}), R"({"ts":"42"})"},
        {Value(cloud::Array{1, 2.5}), R"({"array":[{"int":"1"},{"double":2.5}]})"},
        {Value(cloud::Map{{"k", Value(cloud::Map{})}}), R"({"map":{"k":{"map":{}}}})"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        // The text is compared exactly, so the double 3.0 has to keep its ".0".
        EXPECT_EQ(cloud::ValueToJson(value).dump(), text);
        auto back = cloud::ValueFromJson(json::parse(text));
        ASSERT_TRUE(back.Ok());
        EXPECT_EQ(*back, value);
    }
}

// Each text is valid JSON, so json::parse accepts it and the refusal has to come from
// ValueFromJson. Among them are an integer too large for 64 bits, an object with two tags, and a
// null tag whose value is anything but true.
TEST(ProtocolValue, BadEncodingsAreErrors) {
    for (const char* text : {R"({"int":"1.5"})", R"({"int":"99999999999999999999"})", R"({"bool":1})", R"({"what":1})",
                             R"({"int":"1","bool":true})", R"(5)", R"({"array":{}})", R"({"ts":"soon"})",
                             R"({"null":false})", R"({"null":1})", R"({"null":null})"}) {
        SCOPED_TRACE(text);
        auto v = cloud::ValueFromJson(json::parse(text));
        ASSERT_FALSE(v.Ok());
        EXPECT_EQ(v.Err().code, "invalid-argument");
    }
    // Hostile nesting stops at the depth bound instead of recursing on.
    std::string deep;
    // Builds 100 arrays, each inside the next, around a null. The closing loop must run as often
    // as this one, or the text would fail as JSON before its depth is looked at.
    for (int i = 0; i < 100; ++i)
        deep += R"({"array":[)";
    deep += R"({"null":true})";
    for (int i = 0; i < 100; ++i)
        deep += "]}";
    EXPECT_FALSE(cloud::ValueFromJson(json::parse(deep)).Ok());
}

// Kinds rank null, bool, number, timestamp, string, array, and the kind decides before the size
// does: 9999999 sorts before timestamp 0. Integers and doubles are one kind and compare by value,
// so 3 equals 3.0 and 2 comes before 2.5.
TEST(ProtocolValue, OrderingAcrossKinds) {
    EXPECT_LT(cloud::CompareValues(Value(nullptr), Value(false)), 0);
    EXPECT_LT(cloud::CompareValues(Value(true), Value(0)), 0);
    EXPECT_EQ(cloud::CompareValues(Value(3), Value(3.0)), 0);
    EXPECT_LT(cloud::CompareValues(Value(2), Value(2.5)), 0);
    EXPECT_LT(cloud::CompareValues(Value(9999999), Value(cloud::Timestamp{0})), 0);
    EXPECT_LT(cloud::CompareValues(Value(cloud::Timestamp{5}), Value("")), 0);
    EXPECT_LT(cloud::CompareValues(Value("b"), Value(cloud::Array{})), 0);
}

// Collection and id segments alternate, so a document path has an even number of them and a
// collection path an odd number: "salas/ab12cd" names a document, "salas/ab12cd/usuarios" a
// collection.
TEST(ProtocolPath, DocumentAndCollectionPaths) {
    EXPECT_TRUE(cloud::ParseDocumentPath("salas/ab12cd").Ok());
    EXPECT_TRUE(cloud::ParseDocumentPath("salas/ab12cd/usuarios/ID").Ok());
    EXPECT_EQ(cloud::ParseDocumentPath("salas/ab12cd/usuarios/ID")->Parent(), "salas/ab12cd/usuarios");
    EXPECT_TRUE(cloud::ParseCollectionPath("salas/ab12cd/usuarios").Ok());
    // Most of these fail on an odd count, an empty segment, a dot name or a control character. The
    // last has ten segments, an even count, and is refused for its depth.
    for (const char* bad : {"", "salas", "salas/", "/salas/x", "salas//x", "salas/x/usuarios", "salas/.", "salas/..",
                            "salas/a\tb", "a/b/c/d/e/f/g/h/i/j"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cloud::ParseDocumentPath(bad).Ok());
    }
    // An id may have 128 characters; the 129th is too many.
    EXPECT_FALSE(cloud::ValidateId(std::string(129, 'a')).Ok());
    EXPECT_TRUE(cloud::ValidateId(std::string(128, 'a')).Ok());
}

TEST(ProtocolPath, ObjectNamesEncodeSlashes) {
    // The slash in the object name becomes %2F, so the whole name stays one segment of the URL
    // path.
    EXPECT_EQ(cloud::ObjectDownloadTarget(cloud::PhotoObjectName("ID")),
              "/v0/b/bingo/o/usuarios_fotos%2FID.jpg?alt=media");
    // Decoding happens once: %2F gives the slash and %25 a plain percent sign, which is not taken
    // as the start of another escape.
    auto back = cloud::DecodeObjectName("usuarios_fotos%2FID%25.jpg");
    ASSERT_TRUE(back.Ok());
    EXPECT_EQ(*back, "usuarios_fotos/ID%.jpg");
    // An escape cut short and one with digits that are not hexadecimal are errors; they are not
    // passed through as they stand.
    EXPECT_FALSE(cloud::DecodeObjectName("bad%2").Ok());
    EXPECT_FALSE(cloud::DecodeObjectName("bad%zz").Ok());
}

TEST(ProtocolMessages, RequestsRoundTrip) {
    // Holds both kinds of precondition used by this protocol test, Version with its number and
    // Absent, along with an update of a nested map and a delete that has no fields.
    cloud::CommitRequest commit;
    commit.preconditions.push_back({"salas/ab", cloud::Precondition::Kind::Version, 7});
    commit.preconditions.push_back({"ranking/x", cloud::Precondition::Kind::Absent, 0});
    commit.writes.push_back(
        {cloud::Write::Kind::Update, "salas/ab", {{"premio_line", cloud::Map{{"usuarioId", "x"}}}}, false});
    commit.writes.push_back({cloud::Write::Kind::Delete, "ranking/x", {}, false});
    cloud::Query q{"ranking",
                   {{"idUsuario", cloud::Filter::Op::In, {"a", "b"}}},
                   cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc},
                   10};
    const std::vector<cloud::Request> requests = {
        {1, cloud::AuthRequest{"tok"}},
        {2, cloud::SetRequest{"ranking/x", {{"exp", 3}}, true}},
        {3, cloud::QueryRequest{q}},
        {4, cloud::ListenRequest{std::string("salas/ab"), std::nullopt}},
        {5, commit},
        {6, cloud::EventRequest{"analytics", "button_tap", {{"button_name", "play_btn"}}}},
        {7, cloud::PushAckRequest{"tok", "12"}},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(cloud::OpName(r.body));
        std::string text = cloud::SerializeRequest(r);
        auto back = cloud::ParseRequest(text);
        ASSERT_TRUE(back.Ok()) << back.Err().message;
        EXPECT_EQ(back->id, r.id);
        // Requests are compared by their text: what was parsed must serialize to the same bytes
        // again. This covers every body type in the list without comparing them member by member.
        EXPECT_EQ(cloud::SerializeRequest(*back), text);
    }
}

TEST(ProtocolMessages, ServerMessagesRoundTrip) {
    cloud::Snapshot s;
    s.listen = 3;
    s.isQuery = true;
    // The current documents and the changes are separate lists. A removed document appears among
    // the changes with its last state and not among the documents, so the two must not be mixed up
    // on the way.
    s.docs.push_back({"ranking/a", true, 4, {{"exp", 1}}});
    s.changes.push_back({cloud::QueryChange::Type::Removed, {"ranking/b", true, 2, {}}});
    auto back = cloud::ParseServerMessage(cloud::SerializeServerMessage(s));
    ASSERT_TRUE(back.Ok());
    auto* snap = std::get_if<cloud::Snapshot>(&*back);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->docs.size(), 1u);
    ASSERT_EQ(snap->changes.size(), 1u);
    EXPECT_EQ(snap->changes[0].type, cloud::QueryChange::Type::Removed);

    // An error reply goes through the same parser as a snapshot; the variant alternative tells
    // them apart.
    cloud::Reply err{9, cloud::MakeError("permission-denied", "rule salas.update: no"), {}};
    auto e = cloud::ParseServerMessage(cloud::SerializeServerMessage(err));
    ASSERT_TRUE(e.Ok());
    EXPECT_EQ(std::get<cloud::Reply>(*e).error->code, "permission-denied");
}

namespace {

// A document's fields with one field whose value is `containers` arrays or maps deep (alternating
// when `kind` is "mixed"), holding an int at the bottom: that int sits at level containers + 1.
json NestedFields(const std::string& kind, int containers) {
    json v = {{"int", "1"}};
    // Wraps from the inside out. With "mixed" and two containers, i = 0 puts the int in an array
    // and i = 1 puts that array in a map: {"map":{"k":{"array":[{"int":"1"}]}}}.
    for (int i = 0; i < containers; ++i) {
        bool map = kind == "map" || (kind == "mixed" && i % 2 == 1);
        // The array is made with json::array so that the library need not interpret the braces,
        // which it reads as an object when they hold key and value pairs.
        v = map ? json{{"map", {{"k", v}}}} : json{{"array", json::array({v})}};
    }
    return json{{"f", v}};
}

} // namespace

TEST(ProtocolValue, ArraysAndMapsNestToTheSameDepth) {
    for (const std::string kind : {"array", "map", "mixed"}) {
        SCOPED_TRACE(kind);
        // With kMaxValueDepth - 1 containers the int sits exactly on the last permitted level; one
        // container more puts it a level too deep. Arrays, maps and a mix must share this limit.
        auto deepest = cloud::MapFromJson(NestedFields(kind, cloud::kMaxValueDepth - 1));
        EXPECT_TRUE(deepest.Ok()) << deepest.Err().message;
        auto beyond = cloud::MapFromJson(NestedFields(kind, cloud::kMaxValueDepth));
        ASSERT_FALSE(beyond.Ok());
        // Well-formed but too deep is reported as a bound exceeded, not as the invalid-argument
        // that a broken encoding gets.
        EXPECT_EQ(beyond.Err().code, "resource-exhausted");
    }
    // An empty container on the deepest level is as good as a scalar there.
    json emptyMap = {{"map", json::object()}}, emptyArray = {{"array", json::array()}};
    // The loop adds kMaxValueDepth - 1 containers around the empty one, which puts that one on the
    // last permitted level. It has nothing inside that would need a further level.
    for (int i = 0; i < cloud::kMaxValueDepth - 1; ++i) {
        emptyMap = {{"map", {{"k", emptyMap}}}};
        emptyArray = {{"array", json::array({emptyArray})}};
    }
    EXPECT_TRUE(cloud::MapFromJson(json{{"f", emptyMap}}).Ok());
    EXPECT_TRUE(cloud::MapFromJson(json{{"f", emptyArray}}).Ok());
}

TEST(ProtocolMessages, ProtocolIntegersAreJsonIntegers) {
    const std::string query = R"({"id":1,"op":"query","query":{"collection":"ranking","limit":LIMIT}})";
    auto with = [&](const std::string& limit) {
        // The replacement is made in a copy, so the template keeps its LIMIT mark for the next
        // call; 5 is the length of that mark.
        return cloud::ParseRequest(std::string(query).replace(query.find("LIMIT"), 5, limit));
    };
    ASSERT_TRUE(with("5").Ok());
    EXPECT_EQ(*std::get<cloud::QueryRequest>(with("5")->body).query.limit, 5);
    // The first three are not JSON integers: a string, a fraction and a bool. The last two are
    // integers but lie outside the range permitted for a limit.
    for (const char* bad : {R"("5")", "5.5", "true", "0", "1001"}) {
        SCOPED_TRACE(bad);
        auto r = with(bad);
        ASSERT_FALSE(r.Ok());
        EXPECT_EQ(r.Err().code, "invalid-argument");
    }
    // A version is a bare JSON integer, so "7" in quotes is refused. This is the opposite of
    // integer field values, which must be text.
    auto version = cloud::ParseRequest(
        R"({"id":2,"op":"commit","preconditions":[{"path":"salas/ab","version":"7"}],"writes":[]})");
    EXPECT_FALSE(version.Ok());
    // Object times are decimal text in the metadata, as the server writes them.
    auto info =
        cloud::ObjectInfoFromJson(cloud::ObjectInfoToJson({"usuarios_fotos/a.jpg", "image/jpeg", 3, "x", "y", {42}}));
    ASSERT_TRUE(info.Ok());
    EXPECT_EQ(info->updated.micros, 42);
}

// The direct encoder must give the library's bytes: stored rows, listeners' snapshots and the
// client's parser all meet on them.
TEST(ProtocolValue, DirectTextIsTheLibrarysEncodingToTheByte) {
    using cloud::Array;
    using cloud::Map;
    // Values where two encoders easily differ: the smallest 64-bit integer, a whole double,
    // negative zero, the smallest positive double, control characters, and text of two, three and
    // four bytes per character. The string with a NUL is built with its length, since it would
    // otherwise end at that byte.
    const std::vector<std::pair<const char*, Map>> cases = {
        {"empty", Map{}},
        {"every kind", Map{{"n", nullptr},
                           {"b", true},
                           {"f", false},
                           {"i", std::int64_t{-9223372036854775807LL - 1}},
                           {"d", 0.1},
                           {"whole double", 1.0},
                           {"negative zero", -0.0},
                           {"huge", 1e300},
                           {"tiny", 5e-324},
                           {"ts", cloud::Timestamp{1735000000123456}},
                           {"s", "plain"}}},
        {"escapes", Map{{"quote\"back\\slash", "\b\f\n\r\t\x01\x1f\x7f/"}, {"nul", std::string("a\0b", 3)}}},
        {"unicode", Map{{"ñandú", "€ 𝄞 \xef\xbf\xbf"}}},
        {"nested", Map{{"numeros_salidos", Array{std::int64_t{75}, std::int64_t{3}, std::int64_t{41}}},
                       {"empty array", Array{}},
                       {"empty map", Map{}},
                       {"premio_line", Map{{"usuarioId", "u1"}, {"deep", Array{Map{{"x", Array{nullptr}}}}}}}}},
    };
    for (const auto& [name, map] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cloud::MapToText(map), cloud::MapToJson(map).dump());
        // The quote in the path shows that the path is escaped too, not just the fields.
        cloud::Document doc{"salas/ABC\"1", true, 42, map};
        EXPECT_EQ(*cloud::EncodeDocument(doc), cloud::DocumentToJson(doc).dump());
        // With the text of the fields given, the encoder puts it into the document as it is; the
        // bytes must match those of encoding the fields afresh.
        EXPECT_EQ(*cloud::EncodeDocument(doc, cloud::MapToText(map)), cloud::DocumentToJson(doc).dump());
    }
    // A document that does not exist takes the same form in both encoders, which matters for the
    // snapshots that report a deletion.
    cloud::Document gone{"salas/X", false, 0, {}};
    EXPECT_EQ(*cloud::EncodeDocument(gone), cloud::DocumentToJson(gone).dump());
}

TEST(ProtocolValue, DirectTextTreatsBytesThatAreNotUtf8AsTheLibraryDoes) {
    // Overlong, surrogate, beyond U+10FFFF, a lone continuation byte, a sequence cut short.
    for (const std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "ok\xe2\x82"}) {
        // The bytes are traced as a list of numbers, because dumping the string itself would throw
        // on the very input under test.
        SCOPED_TRACE(json(std::vector<std::uint8_t>(bad.begin(), bad.end())).dump());
        const cloud::Map map{{"s", bad}};
        EXPECT_THROW((void)cloud::MapToText(map), json::type_error); // as storing it always did
        // Keys go through the same check as values.
        const cloud::Map badKey{{bad, true}};
        EXPECT_THROW((void)cloud::MapToText(badKey), json::type_error);
        // Snapshots replace the bytes rather than fail.
        cloud::Document doc{"salas/X", true, 1, map};
        // The arguments ask for compact output with non-ASCII characters left unescaped, as dump()
        // does by default; what differs is the handler, which puts U+FFFD in place of the bad
        // bytes and does not throw.
        EXPECT_EQ(*cloud::EncodeDocument(doc),
                  cloud::DocumentToJson(doc).dump(-1, ' ', false, json::error_handler_t::replace));
        std::string out = "kept";
        // On bad input the target stays exactly as it was. "ok\xe2\x82" begins with good
        // characters, and not even these or the opening quote may be left behind.
        EXPECT_FALSE(cloud::AppendJsonString(out, bad));
        EXPECT_EQ(out, "kept");
    }
}

TEST(ProtocolMessages, DocumentReplyFrameIsTheSerializedReply) {
    cloud::Document doc{"salas/ABC", true, 7, cloud::Map{{"premio_line", cloud::Map{{"usuarioId", "u\"1"}}}}};
    // The last id is 2^53 + 1, which a double cannot hold; an id that passed through one would
    // come out as a different number.
    for (std::int64_t id : {std::int64_t{0}, std::int64_t{42}, std::int64_t{9007199254740993}}) {
        cloud::Reply reply{id, std::nullopt, json{{"doc", cloud::DocumentToJson(doc)}}};
        // The frame is put together from pieces around a document encoded beforehand. Joined, they
        // must equal the reply serialized as a whole, so a client cannot tell which way was used.
        EXPECT_EQ(cloud::DocumentReplyFrame(id, cloud::EncodeDocument(doc)).Joined(),
                  cloud::SerializeServerMessage(reply));
    }
}

TEST(ProtocolMessages, RefusedCommitFrameIsTheSerializedReplyAndReadsBack) {
    const cloud::Error error = cloud::MakeError("aborted", "precondition failed on 'salas/ABC'");
    const std::vector<cloud::Document> current = {
        {"salas/ABC", true, 7, cloud::Map{{"premio_line", cloud::Map{{"usuarioId", "u\"1"}}}}},
        {"ranking/x", false, 0, {}}};
    // One state and then two, since the separator between documents appears only with the second.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        std::vector<cloud::SharedFrame::Piece> pieces;
        json docs = json::array();
        for (std::size_t i = 0; i < n; ++i) {
            // Both lists are filled from the same documents in the same order: encoded pieces for
            // the frame, JSON values for the reply it is compared with.
            pieces.push_back(cloud::EncodeDocument(current[i]));
            docs.push_back(cloud::DocumentToJson(current[i]));
        }
        cloud::Reply reply{5, error, json{{"current", docs}}};
        const std::string text = cloud::RefusedCommitFrame(5, error, pieces).Joined();
        EXPECT_EQ(text, cloud::SerializeServerMessage(reply));
        auto back = cloud::ParseServerMessage(text);
        ASSERT_TRUE(back.Ok());
        const auto& r = std::get<cloud::Reply>(*back);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->message, error.message);
        // The states travel next to the error, so a refused client can learn the current documents
        // from the refusal itself, without another read.
        auto states = cloud::RefusedCurrent(r);
        // Checked before states[0] is used, which needs at least one entry.
        ASSERT_EQ(states.size(), n);
        EXPECT_EQ(states[0].version, 7);
        EXPECT_EQ(states[0].fields, current[0].fields);
    }
}

// The second text names a path but gives no state, the third has a string where a list belongs,
// and the fourth has a complete state under permission-denied, which must be ignored because only
// an aborted commit reports states.
TEST(ProtocolMessages, AnAbortedAnswerWithoutUsableStatesNamesNone) {
    // An older server's answer, a broken field, and a refusal of another kind.
    for (const char* text :
         {R"({"id":5,"ok":false,"error":{"code":"aborted","message":"precondition failed on 'salas/ABC'"}})",
          R"({"current":[{"path":"salas/ABC"}],"id":5,"ok":false,"error":{"code":"aborted","message":"x"}})",
          R"({"current":"salas/ABC","id":5,"ok":false,"error":{"code":"aborted","message":"x"}})",
          R"({"current":[{"path":"salas/ABC","exists":true,"version":3,"fields":{}}],"id":5,"ok":false,)"
          R"("error":{"code":"permission-denied","message":"x"}})"}) {
        auto back = cloud::ParseServerMessage(text);
        // Unusable states do not spoil the message: it still parses and its error still reaches
        // the caller.
        ASSERT_TRUE(back.Ok()) << text;
        const auto& r = std::get<cloud::Reply>(*back);
        ASSERT_TRUE(r.error) << text;
        EXPECT_TRUE(cloud::RefusedCurrent(r).empty()) << text;
    }
}
