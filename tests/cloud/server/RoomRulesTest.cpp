// The rules bingo-cloud keeps for rooms: at most 20 members, the clean-up of abandoned rooms and
// of member documents left without their room, and the invitation page.

#include "ServerFixture.h"
#include "cloud/server/InvitePage.h"
#include "cloud/server/RoomCleanup.h"
#include "cloud/server/Rules.h"
#include "cloud/server/Store.h"

#include <chrono>
#include <thread>

using namespace cloudtest;
using cloud::Map;
using cloud::Value;
using nlohmann::json;
using namespace std::chrono_literals;
namespace http = boost::beast::http;

namespace {

std::string MemberPath(const std::string& code, const std::string& uid) { return "salas/" + code + "/usuarios/" + uid; }

} // namespace

// The empty subclass gives these tests a suite name of their own, which the instantiation for both
// stores needs.
class RoomLimitTest : public ServerTest {};

TEST_P(RoomLimitTest, TheTwentyFirstPlayerIsToldTheRoomIsFull) {
    auto host = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    // The host takes a place through this member document, not by creating the room.
    ASSERT_FALSE(host->Set(MemberPath(code, host->Uid()), MemberFields(host->Uid(), "host", 0)).error);
    std::vector<std::unique_ptr<WsClient>> guests;
    // The host is player 1, so counting from 1 adds 19 guests and brings the room to exactly 20.
    // The failure message prints i + 1 for the same reason.
    for (std::size_t i = 1; i < cloud::kMaxRoomMembers; ++i) {
        guests.push_back(Player());
        auto& g = guests.back();
        auto r = g->Set(MemberPath(code, g->Uid()), MemberFields(g->Uid(), "g" + std::to_string(i), 10 + i));
        ASSERT_FALSE(r.error) << "player " << i + 1 << ": " << r.error->message;
    }

    auto late = Player();
    auto refused = late->Set(MemberPath(code, late->Uid()), MemberFields(late->Uid(), "late", 99));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, cloud::kRoomFullCode);
    // rfind with position 0 is a "starts with" test: the message may go on after the rule's text.
    EXPECT_EQ(refused.error->message.rfind(cloud::kRoomFullRule, 0), 0u) << refused.error->message;
    // Reading a document that is not there succeeds and reports exists as false, so the reply
    // itself has to be present.
    auto stored = cloud::ReplyDocument(late->Get(MemberPath(code, late->Uid())));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->exists) << "a refused entry stores nothing";

    // Members already in go on writing their own documents in a full room.
    EXPECT_FALSE(guests.front()->Set(MemberPath(code, guests.front()->Uid()), Map{{"ready", true}}).error);
    // One leaving makes room for one more.
    ASSERT_FALSE(guests.back()->Delete(MemberPath(code, guests.back()->Uid())).error);
    EXPECT_FALSE(late->Set(MemberPath(code, late->Uid()), MemberFields(late->Uid(), "late", 99)).error);
    auto last = Player();
    // The departure freed one place and the late player took it. The room is back at 20, and the
    // next newcomer is refused again.
    EXPECT_TRUE(last->Set(MemberPath(code, last->Uid()), MemberFields(last->Uid(), "last", 100)).error);
}

TEST_P(RoomLimitTest, PlayersEnteringTogetherNeverOverfillARoom) {
    auto host = Player();
    std::string code = NewCode();
    // The host writes no member document in this test, so the 20 places are all open to the 26
    // players and six must be turned away.
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    constexpr int kPlayers = 26;
    // The clients are connected before a thread starts, so the threads compete over entering and
    // not over signing in.
    std::vector<std::unique_ptr<WsClient>> players;
    for (int i = 0; i < kPlayers; ++i)
        players.push_back(Player());
    // One byte per thread: std::vector<bool> packs them into shared words, and its writes race.
    std::vector<char> admitted(kPlayers, 0);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on. The rest is captured by
    // reference, which holds because the threads are joined before those locals end.
    for (int i = 0; i < kPlayers; ++i)
        threads.emplace_back([&, i] {
            // Each thread touches only its own client and its own slot in admitted, so no lock is
            // needed.
            auto& p = players[i];
            // A conflict on PostgreSQL answers "aborted", and a slow (sanitizer) build can time a
            // write out: the client runs it again. Only the full room's refusal is final.
            for (int attempt = 0; attempt < 500; ++attempt) {
                // The path is the same at each attempt. If a write was stored but its answer timed
                // out, the next attempt rewrites that document and takes no second place.
                auto r = p->Set(MemberPath(code, p->Uid()), MemberFields(p->Uid(), "p", i));
                if (!r.error) {
                    admitted[i] = 1;
                    return;
                }
                if (r.error->code == "resource-exhausted")
                    return;
                // The pause runs from 1 to 5 ms and starts over: attempt 0 waits 1 ms, attempt 4
                // waits 5 ms, attempt 5 waits 1 ms again.
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 5));
            }
        });
    // Joining also makes the threads' writes to admitted visible here, so the count below must
    // come after it.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::count(admitted.begin(), admitted.end(), 1), static_cast<long>(cloud::kMaxRoomMembers));
    // The stored documents are counted separately from what the players were told. An entry
    // confirmed but not stored, or stored but refused, would make the two counts differ.
    auto members = host->RunQuery(cloud::Query{"salas/" + code + "/usuarios", {}, std::nullopt, std::nullopt});
    auto docs = cloud::ReplyDocuments(members);
    ASSERT_TRUE(docs.Ok());
    EXPECT_EQ(docs->size(), cloud::kMaxRoomMembers);
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomLimitTest, ::testing::Values("sqlite", "postgresql"), BackendName);

// The clean-up driven by hand: a store of its own and a clock the test moves.
class RoomCleanupTest : public ::testing::Test {
protected:
    using Clock = cloud::RoomCleanup::Clock;

    void SetUp() override {
        dir = MakeTempDir();
        auto s = cloud::OpenStore("sqlite:" + (dir / "cleanup.db").string());
        ASSERT_TRUE(s.Ok()) << s.Err().message;
        store = std::move(s).Value();
    }
    void TearDown() override {
        // The database is closed before its directory is removed.
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes straight to the store with no server between, so a test can set up states such as
    // members without a room.
    void Put(const std::string& path, Map fields) {
        auto r = store->Transact([&](cloud::TxnReader&) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            return std::vector<cloud::FinalWrite>{{path, fields}};
        });
        ASSERT_TRUE(r.Ok()) << r.Err().message;
    }
    // Makes a room with a chosen refresh stamp and members m0, m1 and so on. The stamp is a plain
    // number here and is unrelated to the clock passed to the sweep.
    void Room(const std::string& code, std::int64_t stamp, int members) {
        Map room = RoomFields(code, "creator");
        room["ultima_actualizacion"] = cloud::Timestamp{stamp};
        Put("salas/" + code, room);
        for (int i = 0; i < members; ++i)
            Put(MemberPath(code, "m" + std::to_string(i)), MemberFields("m" + std::to_string(i), "m", i));
    }
    bool Exists(const std::string& path) {
        auto d = store->Get(path);
        return d.Ok() && d->exists;
    }
    std::int64_t Members(const std::string& code) {
        std::int64_t seq = 0;
        auto l = store->ListCollection("salas/" + code + "/usuarios", seq);
        // A failed listing gives -1, so it cannot pass for an empty room where 0 is expected.
        return l.Ok() ? static_cast<std::int64_t>(l->size()) : -1;
    }
    // One sweep at `at`, its bodies committed; returns how many documents went.
    std::size_t SweepAt(Clock::duration at) {
        // Sweep deletes nothing itself; it returns transaction bodies for the caller to commit.
        // The cleanup object remembers what earlier sweeps saw, so a test calls this with rising
        // times.
        auto bodies = cleanup.Sweep(*store, start + at);
        EXPECT_TRUE(bodies.Ok());
        std::size_t removed = 0;
        if (bodies.Ok())
            for (const auto& body : *bodies) {
                auto r = store->Transact(body);
                EXPECT_TRUE(r.Ok());
                // The commit reports its writes, and a room counts along with its members: one
                // room with three members adds 4.
                if (r.Ok())
                    removed += r->size();
            }
        return removed;
    }

    std::filesystem::path dir;
    std::unique_ptr<cloud::Store> store;
    // The first time is how long a room may go unrefreshed, the second is the grace for members
    // whose room is missing.
    cloud::RoomCleanup cleanup{15min, 1min};
    // Taken once per test, so the offsets given to SweepAt share one origin and no test has to
    // sleep.
    Clock::time_point start = Clock::now();
};

TEST_F(RoomCleanupTest, ARoomLeftUnrefreshedForFifteenMinutesGoesWithItsMembers) {
    Room("aaaaaa", 100, 3);
    Room("bbbbbb", 100, 2);
    // Age counts from the sweep that first sees a room, so this call at zero starts the fifteen
    // minutes and removes nothing.
    EXPECT_EQ(SweepAt(0min), 0u);
    // "bbbbbb" is refreshed along the way; "aaaaaa" never is.
    Put("salas/bbbbbb", [] {
        Map m = RoomFields("bbbbbb", "creator");
        m["ultima_actualizacion"] = cloud::Timestamp{200};
        return m;
    }());
    // This sweep notices the new stamp on "bbbbbb" and restarts its age from ten minutes.
    EXPECT_EQ(SweepAt(10min), 0u);
    EXPECT_EQ(SweepAt(14min + 59s), 0u) << "not yet fifteen minutes";
    // Exactly fifteen minutes is already enough. The four documents are "aaaaaa" and its three
    // members.
    EXPECT_EQ(SweepAt(15min), 4u);
    EXPECT_FALSE(Exists("salas/aaaaaa"));
    EXPECT_EQ(Members("aaaaaa"), 0);
    EXPECT_TRUE(Exists("salas/bbbbbb")) << "refreshed at ten minutes: five minutes old";
    EXPECT_EQ(Members("bbbbbb"), 2);
    // Fifteen minutes after the refresh was seen at ten, "bbbbbb" goes with its two members, which
    // makes three.
    EXPECT_EQ(SweepAt(25min), 3u);
    EXPECT_FALSE(Exists("salas/bbbbbb"));
}

TEST_F(RoomCleanupTest, TheDevicesClockDoesNotDecide) {
    // A stamp far in the past (a device whose clock is behind) is fresh when first seen, and one
    // far in the future does not keep a room alive once it stops changing.
    Room("pastpa", 1, 0);
    // The shift needs the 64-bit type, as a plain int cannot be shifted by 60.
    Room("future", std::int64_t{1} << 60, 0);
    // A room with no stamp at all ages from first sight like the others.
    Put("salas/nostmp", Map{{"id", "nostmp"}, {"id_creador", "creator"}});
    EXPECT_EQ(SweepAt(0min), 0u);
    EXPECT_EQ(SweepAt(14min), 0u);
    EXPECT_EQ(SweepAt(15min), 3u);
}

TEST_F(RoomCleanupTest, ARoomRefreshedAfterTheSweepLookedIsKept) {
    Room("cccccc", 100, 1);
    EXPECT_EQ(SweepAt(0min), 0u);
    // Sweep is called directly, because SweepAt would commit at once and leave no gap for the
    // refresh.
    auto bodies = cleanup.Sweep(*store, start + 16min);
    ASSERT_TRUE(bodies.Ok());
    ASSERT_EQ(bodies->size(), 1u);
    Map refreshed = RoomFields("cccccc", "creator");
    refreshed["ultima_actualizacion"] = cloud::Timestamp{300};
    Put("salas/cccccc", refreshed);
    auto r = store->Transact(bodies->front());
    ASSERT_TRUE(r.Ok());
    // The body looks at the room again inside its transaction and, finding a new stamp, writes
    // nothing. The transaction still succeeds, with an empty result.
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(Exists("salas/cccccc"));
    EXPECT_EQ(Members("cccccc"), 1);
}

TEST_F(RoomCleanupTest, MembersOfADeletedRoomGoAfterTheGraceUnlessTheRoomComesBack) {
    Put(MemberPath("gone00", "m0"), MemberFields("m0", "m", 0));
    Put(MemberPath("gone00", "m1"), MemberFields("m1", "m", 1));
    Put(MemberPath("replay", "m0"), MemberFields("m0", "m", 0));
    // The first sight of the orphans starts their grace of one minute, as it does for the age of
    // rooms.
    EXPECT_EQ(SweepAt(0min), 0u) << "just seen without their rooms";
    // The replay's room is made again under its code within the grace.
    Room("replay", 500, 0);
    EXPECT_EQ(SweepAt(30s), 0u);
    // The two documents are the members of "gone00". The member of "replay" stays because its room
    // was back before the minute ended.
    EXPECT_EQ(SweepAt(1min), 2u);
    EXPECT_EQ(Members("gone00"), 0);
    EXPECT_EQ(Members("replay"), 1);
    EXPECT_TRUE(Exists("salas/replay"));
}

// The scheduler in a running server: listeners hear of the removal (the lobby's host-left).
class RoomCleanupServerTest : public ServerTest {
    void Configure(cloud::ServerOptions& o) override {
        // Times this short let the removal happen well within the snapshot reader's wait.
        o.roomStaleAfter = 300ms;
        o.roomSweepInterval = 100ms;
    }
};

TEST_P(RoomCleanupServerTest, AnAbandonedRoomDisappearsForItsListeners) {
    auto host = Player();
    auto guest = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    ASSERT_FALSE(guest->Set(MemberPath(code, guest->Uid()), MemberFields(guest->Uid(), "guest", 1)).error);
    std::int64_t l = guest->Listen(json{{"doc", "salas/" + code}});
    ASSERT_GE(l, 0);
    // The first snapshot carries the current state. It has to be taken off before the next one can
    // be read as the removal.
    auto first = guest->NextSnapshot(l);
    ASSERT_TRUE(first && first->doc && first->doc->exists);
    // The host's device stops; no refresh comes. The guest's snapshot reader waits up to 5 s.
    auto gone = guest->NextSnapshot(l);
    ASSERT_TRUE(gone && gone->doc);
    EXPECT_FALSE(gone->doc->exists);
    // No further wait is needed: a room and its members are removed in one transaction, so the
    // member is gone once the room's removal is heard.
    auto member = cloud::ReplyDocument(guest->Get(MemberPath(code, guest->Uid())));
    ASSERT_TRUE(member);
    EXPECT_FALSE(member->exists);
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomCleanupServerTest, ::testing::Values("sqlite", "postgresql"), BackendName);

TEST(InvitePageTest, OnlyRoomCodesAreAcceptedAndNothingElseIsEchoed) {
    struct Case {
        const char* query;
        std::optional<std::string> code;
    };
    // "../../" and "<b>x</" have the right length of six and fail on their characters alone.
    // "gamex" checks that the parameter name is matched whole.
    const Case cases[] = {
        {"game=ab12cd", "ab12cd"},      {"utm=x&game=0000zz&more=1", "0000zz"},
        {"game=AB12CD", std::nullopt},  {"game=ab12c", std::nullopt},
        {"game=ab12cde", std::nullopt}, {"game=../../", std::nullopt},
        {"game=ab%2Fcd", std::nullopt}, {"game=<b>x</", std::nullopt},
        {"game=", std::nullopt},        {"", std::nullopt},
        {"gamex=ab12cd", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cloud::InviteCode(c.query), c.code) << c.query;
        auto page = cloud::InvitePage(c.query, "example.org");
        EXPECT_EQ(page.status, c.code ? 200 : 400) << c.query;
        if (c.code) {
            // The closing quote is part of the search, so the link must end right after the code.
            EXPECT_NE(page.body.find("url=bingo://example.org?game=" + *c.code + "\""), std::string::npos);
        } else {
            // A refused query leaves neither a link nor the parameter in the page, so nothing the
            // caller sent can come back through it.
            EXPECT_EQ(page.body.find("game="), std::string::npos) << c.query;
            EXPECT_EQ(page.body.find("bingo://"), std::string::npos) << c.query;
        }
    }
}

TEST(InvitePageTest, AHostThatIsNotPlainIsNotWrittenIntoThePage) {
    // A bad host does not fail the request. The code is valid, so the page answers 200 and its
    // link falls back to localhost.
    for (const char* host : {"\"><script>alert(1)</script>", "a b", "", "evil.org/path"}) {
        auto page = cloud::InvitePage("game=abc123", host);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("bingo://localhost?game=abc123"), std::string::npos) << host;
        EXPECT_EQ(page.body.find("<script"), std::string::npos);
    }
    // A colon and port count as plain, so an address with a port is kept as given.
    EXPECT_NE(cloud::InvitePage("game=abc123", "127.0.0.1:47575").body.find("bingo://127.0.0.1:47575?game=abc123"),
              std::string::npos);
}

class InviteHttpTest : public ServerTest {};

TEST_P(InviteHttpTest, ThePageIsServedAsHtmlWithoutScripts) {
    auto ok = Http(port, http::verb::get, "/invite?game=k2x9q0");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.headers["Content-Type"], "text/html; charset=utf-8");
    // With this policy a browser runs no script on the page, even if one were to get into the
    // markup.
    EXPECT_NE(ok.headers["Content-Security-Policy"].find("default-src 'none'"), std::string::npos);
    EXPECT_NE(ok.body.find("?game=k2x9q0"), std::string::npos);
    // The same code in capitals is refused over HTTP too, and the page does not repeat it.
    auto bad = Http(port, http::verb::get, "/invite?game=K2X9Q0");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body.find("K2X9Q0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, InviteHttpTest, ::testing::Values("sqlite"), BackendName);
