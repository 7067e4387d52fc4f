// Two nodes on one PostgreSQL: a write on one reaches a listener on the other.

#include "ServerFixture.h"

using namespace cloudtest;
using cloud::Map;
using nlohmann::json;

TEST(MultiNode, WriteOnNodeAReachesListenerOnNodeB) {
    if (PgUrl().empty()) GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
    auto dirA = MakeTempDir(), dirB = MakeTempDir();
    cloud::ServerOptions a, b;
    a.db = b.db = PgUrl();
    a.port = b.port = 0;
    a.dataDir = dirA;
    b.dataDir = dirB;
    cloud::Server nodeA, nodeB;
    auto portA = nodeA.Start(a);
    auto portB = nodeB.Start(b);
    ASSERT_TRUE(portA.Ok() && portB.Ok());

    // A token from one node is good on the other: they share the key through the database.
    cloud::AuthReply auth;
    auto writer = WsClient::SignedIn(*portA, &auth);
    WsClient reader(*portB);
    ASSERT_FALSE(reader.Call(json{{"op", "auth"}, {"token", auth.token}}).error);

    std::string code = NewCode();
    cloud::Query q{"salas/" + code + "/usuarios", {}, cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc}, std::nullopt};
    std::int64_t members = reader.Listen(json{{"query", cloud::QueryToJson(q)}});
    std::int64_t room = reader.Listen(json{{"doc", "salas/" + code}});
    ASSERT_GE(members, 0);
    ASSERT_GE(room, 0);
    ASSERT_TRUE(reader.NextSnapshot(members));
    ASSERT_TRUE(reader.NextSnapshot(room));

    ASSERT_FALSE(writer->Set("salas/" + code, RoomFields(code, writer->Uid())).error);
    auto roomSnap = reader.NextSnapshot(room);
    ASSERT_TRUE(roomSnap && roomSnap->doc);
    EXPECT_TRUE(roomSnap->doc->exists);

    ASSERT_FALSE(writer->Set("salas/" + code + "/usuarios/" + writer->Uid(), MemberFields(writer->Uid(), "w", 1)).error);
    auto memberSnap = reader.NextSnapshot(members);
    ASSERT_TRUE(memberSnap);
    ASSERT_EQ(memberSnap->changes.size(), 1u);
    EXPECT_EQ(memberSnap->changes[0].type, cloud::QueryChange::Type::Added);

    ASSERT_FALSE(writer->Delete("salas/" + code).error);
    auto gone = reader.NextSnapshot(room);
    ASSERT_TRUE(gone && gone->doc);
    EXPECT_FALSE(gone->doc->exists);

    nodeA.Stop();
    nodeB.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dirA, ec);
    std::filesystem::remove_all(dirB, ec);
}
