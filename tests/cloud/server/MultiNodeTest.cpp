// Nodes on one PostgreSQL: a write on one reaches a listener on the other, and a node that lost
// its database connection brings its listeners up to date when it is back.

#include "ServerFixture.h"

#include <libpq-fe.h>

using namespace cloudtest;
using cloud::Map;
using nlohmann::json;

TEST(MultiNode, WriteOnNodeAReachesListenerOnNodeB) {
    if (PgUrl().empty())
        GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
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
    cloud::Query q{"salas/" + code + "/usuarios",
                   {},
                   cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc},
                   std::nullopt};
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

    ASSERT_FALSE(
        writer->Set("salas/" + code + "/usuarios/" + writer->Uid(), MemberFields(writer->Uid(), "w", 1)).error);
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

namespace {

// A connection of the test's own to the shared database.
class Sql {
public:
    Sql() : m_conn(PQconnectdb(PgUrl().c_str())) {}
    ~Sql() { PQfinish(m_conn); }
    bool Ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    // Runs one statement; the first column of the first row, or nullopt on an error.
    std::optional<std::string> Run(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        auto status = PQresultStatus(r);
        std::optional<std::string> out;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            out = PQntuples(r) > 0 ? std::string(PQgetvalue(r, 0, 0)) : std::string();
        PQclear(r);
        return out;
    }

private:
    PGconn* m_conn;
};

} // namespace

TEST(MultiNode, NodeBackFromLosingItsDatabaseResynchronisesItsListeners) {
    if (PgUrl().empty())
        GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
    // Every connection of this node carries a name of its own, so the test can cut just those.
    const std::string name = "resync" + NewCode();
    auto dir = MakeTempDir();
    cloud::ServerOptions o;
    o.db = PgUrl() + (PgUrl().find('?') == std::string::npos ? "?" : "&") + "application_name=" + name;
    o.port = 0;
    o.dataDir = dir;
    cloud::Server node;
    auto port = node.Start(o);
    ASSERT_TRUE(port.Ok()) << port.Err().message;

    auto player = WsClient::SignedIn(*port);
    std::string code = NewCode();
    const std::string room = "salas/" + code;
    ASSERT_FALSE(player->Set(room, RoomFields(code, player->Uid())).error);
    ASSERT_FALSE(player->Set(room + "/usuarios/" + player->Uid(), MemberFields(player->Uid(), "p", 1)).error);
    cloud::Query q{
        room + "/usuarios", {}, cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc}, std::nullopt};
    std::int64_t members = player->Listen(json{{"query", cloud::QueryToJson(q)}});
    std::int64_t roomListen = player->Listen(json{{"doc", room}});
    auto firstMembers = player->NextSnapshot(members);
    ASSERT_TRUE(firstMembers);
    ASSERT_EQ(firstMembers->docs.size(), 1u);
    ASSERT_TRUE(player->NextSnapshot(roomListen));

    // Changes the node is never told of, as if their notifications were sent while it was cut off:
    // the room changes and the member leaves.
    Sql sql;
    ASSERT_TRUE(sql.Ok());
    Map changed = RoomFields(code, player->Uid());
    changed["iniciado"] = true;
    ASSERT_TRUE(sql.Run("UPDATE docs SET version = nextval('doc_seq'), fields = $2 WHERE path = $1",
                        {room, cloud::MapToJson(changed).dump()}));
    ASSERT_TRUE(sql.Run("DELETE FROM docs WHERE path = $1", {room + "/usuarios/" + player->Uid()}));
    // The node loses the database, and comes back by itself.
    auto cut =
        sql.Run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = $1", {name});
    ASSERT_TRUE(cut);
    EXPECT_GE(std::stoi(*cut), 1);

    auto roomSnap = player->NextSnapshot(roomListen);
    ASSERT_TRUE(roomSnap && roomSnap->doc) << "the room listener heard nothing after the reconnection";
    EXPECT_EQ(roomSnap->doc->fields.at("iniciado"), cloud::Value(true));
    auto memberSnap = player->NextSnapshot(members);
    ASSERT_TRUE(memberSnap) << "the member listener heard nothing after the reconnection";
    EXPECT_TRUE(memberSnap->docs.empty());
    ASSERT_EQ(memberSnap->changes.size(), 1u);
    EXPECT_EQ(memberSnap->changes[0].type, cloud::QueryChange::Type::Removed);

    // And it serves writes again on its new connection.
    EXPECT_FALSE(player->Set(room, RoomFields(code, player->Uid())).error);
    node.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
