// The field index: its keys keep the query order, and a query answered through it gives what a
// scan of the whole collection gives, on both stores.

#include "cloud/server/QueryIndex.h"
#include "ServerFixture.h"
#include "cloud/server/Hub.h"
#include "cloud/server/Store.h"

#include <limits>

using namespace cloudtest;
using cloud::Array;
using cloud::Filter;
using cloud::Map;
using cloud::OrderBy;
using cloud::Query;
using cloud::Value;

// Comparing neighbours is enough to check the whole table, because "not greater than" carries over
// from pair to pair. The table must therefore stay sorted when a value is added.
TEST(QueryIndexKey, FollowsTheQueryOrder) {
    // Sorted as CompareValues sorts them; neighbours marked equal compare equal.
    const std::vector<Value> values = {
        Value(nullptr),
        Value(false),
        Value(true),
        Value(-std::numeric_limits<double>::infinity()),
        Value(std::int64_t{-9000000000000000000}),
        Value(-2.5),
        Value(-1),
        Value(-0.0),
        Value(0),
        Value(0.25),
        Value(1),
        Value(1.0),
        Value(2),
        Value(std::int64_t{9007199254740993}),
        Value(1e300),
        Value(cloud::Timestamp{-5}),
        Value(cloud::Timestamp{0}),
        Value(cloud::Timestamp{7}),
        Value(""),
        Value("A"),
        Value("a"),
        Value("ab"),
        Value("\xc3\xb1"),
        Value(Array{}),
        Value(Array{Value(1)}),
        Value(Map{}),
    };
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const auto& a = values[i];
        const auto& b = values[i + 1];
        // The table's own order is tested first. A misplaced value ends the test here, since a key
        // comparison on unsorted neighbours would mean nothing.
        ASSERT_LE(cloud::CompareValues(a, b), 0) << i;
        // Keys may tie where the values differ, so this asks for "not greater" rather than "less".
        EXPECT_LE(cloud::IndexKey(a), cloud::IndexKey(b)) << "keys out of order at " << i;
        // Equal values need equal keys, or a lookup by key would miss documents. With 1 and 1.0, a
        // filter on the integer has to reach a document that stores the double.
        if (cloud::CompareValues(a, b) == 0) {
            EXPECT_EQ(cloud::IndexKey(a), cloud::IndexKey(b)) << i;
        }
    }
    // Strings sharing a long prefix share a key; both are then checked against the query.
    std::string longText(400, 'x');
    // The two strings first differ at byte 401. Their shared key shows that a key match alone does
    // not prove a value match, so candidates still have to be evaluated.
    EXPECT_EQ(cloud::IndexKey(Value(longText + "a")), cloud::IndexKey(Value(longText + "b")));
}

TEST(QueryIndexPlan, ChoosesTheNarrowestIndexedFilterThenTheOrder) {
    // One query grows through the test. It starts with no filter, so the order by "exp" is the one
    // thing an index could serve.
    Query q{"ranking", {}, OrderBy{"exp", OrderBy::Direction::Desc}, 10};
    EXPECT_EQ(cloud::PlanQuery(q, false).kind, cloud::QueryPlan::Kind::Ordered);
    // A listener keeps every match, so an order alone does not narrow it.
    EXPECT_EQ(cloud::PlanQuery(q, true).kind, cloud::QueryPlan::Kind::Scan);
    q.where.push_back(Filter{"idUsuario", Filter::Op::In, {Value("a"), Value("b")}});
    q.where.push_back(Filter{"iniciado", Filter::Op::Equal, {Value(false)}});
    q.where.push_back(Filter{"nombre", Filter::Op::Equal, {Value("x")}});
    // "iniciado" wins although it stands second in the list, between an any-of filter with two
    // values and an equality on "nombre". Position in the list therefore does not decide.
    auto plan = cloud::PlanQuery(q, true);
    EXPECT_EQ(plan.kind, cloud::QueryPlan::Kind::Lookup);
    EXPECT_EQ(plan.field, "iniciado");
    Query unindexed{
        "salas", {Filter{"nombre", Filter::Op::Equal, {Value("x")}}}, OrderBy{"nivel", OrderBy::Direction::Asc}, 5};
    // With neither "nombre" nor "nivel" usable in the plan, the limit of 5 does not help and the
    // collection is scanned.
    EXPECT_EQ(cloud::PlanQuery(unindexed, false).kind, cloud::QueryPlan::Kind::Scan);
}

namespace {

class QueryIndexStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    // A skip or a failed assertion here still leads to TearDown, which must cope with a null store
    // and an empty dir.
    void SetUp() override {
        std::string url = TestStoreUrl(GetParam(), dir);
        if (url.empty())
            GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
        auto opened = cloud::OpenStore(url);
        ASSERT_TRUE(opened.Ok()) << opened.Err().message;
        store = std::move(opened).Value();
        // TearDown deletes no documents, so a database that outlives the test keeps them. The code
        // in the path keeps this test's documents apart from those.
        collection = "salas/" + NewCode() + "/usuarios";
    }
    void TearDown() override {
        // The store is closed before its directory is removed, because an open database file can
        // block the removal on some platforms. The error_code overload keeps a failed removal from
        // throwing.
        store.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    // Writes the whole document, so a field left out of the map is gone afterwards; nullopt
    // deletes it. A failed assertion leaves this helper but not the test that called it.
    void Write(const std::string& id, std::optional<Map> fields) {
        std::string path = collection + "/" + id;
        auto r = store->Transact([&](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            // As every commit does: the current state first (PostgreSQL locks it).
            if (auto current = reader.Get(path); !current)
                return current.Err();
            // Path and fields are copied, not moved, so the body would give the same write if it
            // were run again.
            return std::vector<cloud::FinalWrite>{cloud::FinalWrite{path, fields}};
        });
        ASSERT_TRUE(r.Ok()) << r.Err().message;
    }

    // Paths of the answer through the index, and of the answer from a scan of the collection.
    std::pair<std::vector<std::string>, std::vector<std::string>> Both(Query q, bool everyMatch = false) {
        // The cases leave the collection empty and it is filled in here. The query is a copy, so
        // the caller's stays unchanged and can be passed again.
        q.collection = collection;
        std::int64_t seq = 0;
        auto scanned = store->ListCollection(collection, seq);
        auto candidates = store->QueryCandidates(q, everyMatch, seq);
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded
        // here and two empty lists are returned, which on their own would look like a matching
        // answer.
        EXPECT_TRUE(scanned.Ok() && candidates.Ok());
        if (!scanned.Ok() || !candidates.Ok())
            return {};
        // Both sides go through the same evaluation, which settles filters, order and limit. The
        // candidates may hold too many documents, but one that is missing shows up as a
        // difference.
        auto viaScan = cloud::EvaluateQuery(q, std::move(scanned).Value(), 1000);
        auto viaIndex = cloud::EvaluateQuery(q, std::move(candidates).Value(), 1000);
        EXPECT_TRUE(viaScan.Ok() && viaIndex.Ok());
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        for (const auto& d : *viaIndex)
            out.first.push_back(d.path.substr(collection.size() + 1));
        for (const auto& d : *viaScan)
            out.second.push_back(d.path.substr(collection.size() + 1));
        // The index answer is first and the scan answer second; the callers' bindings rely on that
        // order.
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<cloud::Store> store;
    std::string collection;
};

TEST_P(QueryIndexStoreTest, AnswersAsTheScanDoes) {
    // Ties, mixed numbers, a missing field, a field of another type, long shared prefixes.
    std::string longName(300, 'p');
    struct Row {
        const char* id;
        Map fields;
    };
    const std::vector<Row> rows = {
        {"a", {{"exp", 10}, {"idUsuario", "u1"}, {"iniciado", false}}},
        {"b", {{"exp", 10.0}, {"idUsuario", "u2"}, {"iniciado", true}}},
        {"c", {{"exp", 250}, {"idUsuario", "u3"}, {"iniciado", false}}},
        {"d", {{"exp", -3}, {"idUsuario", "u1"}, {"iniciado", false}}},
        {"e", {{"idUsuario", "u4"}, {"iniciado", false}}},
        {"f", {{"exp", "lots"}, {"idUsuario", "u5"}}},
        {"g", {{"exp", 10}, {"idUsuario", longName + "1"}, {"iniciado", 0}}},
        {"h", {{"exp", 99.5}, {"idUsuario", longName + "2"}, {"iniciado", false}}},
        {"i", {{"exp", Array{Value(1)}}, {"idUsuario", "u6"}, {"iniciado", false}}},
    };
    for (const auto& row : rows)
        Write(row.id, row.fields);

    struct Case {
        const char* what;
        Query query;
        std::vector<std::string> expected;
    };
    // Numbers sort before strings and strings before arrays. Descending by "exp" thus gives i (an
    // array), f ("lots") and c (250). Ascending gives d (-3), then a and b out of the tie at 10,
    // and the limit of 3 cuts off g. Document e has no "exp" and does not appear in an ordered
    // answer.
    const std::vector<Case> cases = {
        {"top of the ranking", Query{"", {}, OrderBy{"exp", OrderBy::Direction::Desc}, 3}, {"i", "f", "c"}},
        {"ties at the cut stay in path order",
         Query{"", {}, OrderBy{"exp", OrderBy::Direction::Asc}, 3},
         {"d", "a", "b"}},
        {"one equality",
         Query{"", {Filter{"idUsuario", Filter::Op::Equal, {Value("u1")}}}, std::nullopt, std::nullopt},
         {"a", "d"}},
        {"any-of with a long shared prefix",
         Query{"",
               {Filter{"idUsuario", Filter::Op::In, {Value(longName + "2"), Value("u3"), Value("nobody")}}},
               std::nullopt,
               std::nullopt},
         {"c", "h"}},
        {"an int filter finds a double",
         Query{"", {Filter{"exp", Filter::Op::Equal, {Value(10)}}}, std::nullopt, std::nullopt},
         {"a", "b", "g"}},
        {"a bool filter skips the number 0",
         Query{
             "", {Filter{"iniciado", Filter::Op::Equal, {Value(false)}}}, OrderBy{"exp", OrderBy::Direction::Desc}, 2},
         {"i", "c"}},
        {"index filter plus a filter it cannot use",
         Query{"",
               {Filter{"iniciado", Filter::Op::Equal, {Value(false)}}, Filter{"exp", Filter::Op::Equal, {Value(-3)}}},
               std::nullopt,
               5},
         {"d"}},
        {"nothing matches",
         Query{"", {Filter{"idUsuario", Filter::Op::Equal, {Value("nobody")}}}, std::nullopt, std::nullopt},
         {}},
    };
    for (const auto& c : cases) {
        auto [viaIndex, viaScan] = Both(c.query);
        // Both answers are held against the written list as well, since a mistake in the shared
        // evaluation would leave them equal to each other and wrong.
        EXPECT_EQ(viaIndex, c.expected) << c.what;
        EXPECT_EQ(viaScan, c.expected) << c.what;
        // Asking for every match stops the order from narrowing the candidates, so this run can
        // take another plan for the same query. Here the two answers need only agree.
        auto [listenIndex, listenScan] = Both(c.query, true);
        EXPECT_EQ(listenIndex, listenScan) << c.what << " (every match)";
    }
}

TEST_P(QueryIndexStoreTest, FollowsUpdatesAndDeletions) {
    Write("a", Map{{"exp", 5}, {"idUsuario", "u1"}});
    Write("b", Map{{"exp", 7}, {"idUsuario", "u2"}});
    // The limit of 1 makes the test sensitive to what the order index puts first, as no second
    // document can hide a wrong one.
    Query top{"", {}, OrderBy{"exp", OrderBy::Direction::Desc}, 1};
    Query byUser{"", {Filter{"idUsuario", Filter::Op::Equal, {Value("u1")}}}, std::nullopt, std::nullopt};
    // Only the first list is compared in this test, which is the answer through the index.
    EXPECT_EQ(Both(top).first, std::vector<std::string>{"b"});
    Write("a", Map{{"exp", 9}, {"idUsuario", "u9"}}); // both indexed values move
    EXPECT_EQ(Both(top).first, std::vector<std::string>{"a"});
    EXPECT_TRUE(Both(byUser).first.empty());
    Write("a", std::nullopt);
    // With a deleted, b at 7 is on top again; a leftover entry for 9 must not use up the single
    // place.
    EXPECT_EQ(Both(top).first, std::vector<std::string>{"b"});
    Write("b", Map{{"exp", 7}, {"idUsuario", "u2"}, {"nombre", "b"}}); // no indexed value moves
    EXPECT_EQ(Both(top).first, std::vector<std::string>{"b"});
    Query byB{"", {Filter{"idUsuario", Filter::Op::Equal, {Value("u2")}}}, std::nullopt, std::nullopt};
    // The rewrite left "exp" and "idUsuario" as they were, so b must still be found by order and
    // by equality.
    EXPECT_EQ(Both(byB).first, std::vector<std::string>{"b"});
    Write("b", Map{{"idUsuario", "u2"}}); // the ordering field is gone
    // A document without the ordering field drops out of the ordered answer, yet the equality on
    // "idUsuario" still finds it. The two fields are indexed independently.
    EXPECT_TRUE(Both(top).first.empty());
    EXPECT_EQ(Both(byB).first, std::vector<std::string>{"b"});
}

} // namespace

// The strings reach SetUp through GetParam. The PostgreSQL runs are skipped, not failed, when no
// database is configured.
INSTANTIATE_TEST_SUITE_P(Backends, QueryIndexStoreTest, ::testing::Values("sqlite", "postgresql"), BackendName);
