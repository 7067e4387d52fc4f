// Documents: merge semantics, versions, queries with filters and ordering, listeners.

#include "ServerFixture.h"

#include <atomic>
#include <thread>

using namespace cloudtest;
using cloud::Map;
using cloud::Value;
using nlohmann::json;

namespace {

// A reply that does not decode records a non-fatal failure and yields a default Document. ASSERT
// macros need a void function, so this helper uses EXPECT and hands back a value that keeps the
// calling expression going.
cloud::Document DocOf(const cloud::Reply& r) {
    auto d = cloud::ReplyDocument(r);
    EXPECT_TRUE(d.Ok()) << (d.Ok() ? "" : d.Err().message);
    return d.Ok() ? *d : cloud::Document{};
}

// Reduces each path to its last segment, so "salas/AB/usuarios/u1" gives "u1". A path without a
// slash comes back whole, because npos + 1 wraps to 0. The order of the documents is kept, which
// lets tests compare result order directly.
std::vector<std::string> Ids(const std::vector<cloud::Document>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs)
        out.push_back(d.path.substr(d.path.rfind('/') + 1));
    return out;
}

} // namespace

// Adds nothing to the fixture; it gives the suite its own name, so each TEST_P below runs once per
// backend listed at the end.
class DocumentTest : public ServerTest {};

TEST_P(DocumentTest, MergeReplacesOnlyWrittenFieldsAndCreatesMissingDocument) {
    auto p = Player();
    std::string path = "ranking/" + p->Uid();
    // Set merges unless its third argument is false, so this first write also shows that a merge
    // creates a document that was absent.
    auto created = p->Set(path, Map{{"nombre", "Ana"}, {"exp", 10}, {"idUsuario", p->Uid()}});
    ASSERT_FALSE(created.error) << created.error->message;
    auto v1 = cloud::ReplyVersion(created);
    ASSERT_TRUE(v1.Ok());

    auto merged = p->Set(path, Map{{"exp", 25}});
    ASSERT_FALSE(merged.error);
    auto doc = DocOf(p->Get(path));
    EXPECT_TRUE(doc.exists);
    EXPECT_EQ(doc.fields.at("nombre"), Value("Ana"));
    EXPECT_EQ(doc.fields.at("exp"), Value(25));
    // The version in a write's reply and the version on a read document are compared directly, so
    // both must come from the same growing sequence.
    EXPECT_GT(doc.version, *v1);

    // Without merge the whole document is replaced.
    ASSERT_FALSE(p->Set(path, Map{{"exp", 1}}, false).error);
    doc = DocOf(p->Get(path));
    // A size of one shows that "nombre" and "idUsuario" went away along with the old "exp".
    EXPECT_EQ(doc.fields.size(), 1u);
    EXPECT_EQ(doc.fields.at("exp"), Value(1));
}

TEST_P(DocumentTest, ValuesKeepTheirTypes) {
    auto p = Player();
    std::string path = "ranking/" + p->Uid();
    // Each entry is easy to lose in a text encoding. 9007199254740993 is 2^53 + 1, the first
    // positive integer a double cannot hold, so a trip through double would end in 992. 3.0 could
    // return as an integer, "3" as a number, and the null or the empty inner map could be dropped.
    Map fields{{"i", std::int64_t{9007199254740993}},
               {"d", 3.0},
               {"s", "3"},
               {"t", cloud::Timestamp{1766445907123456}},
               {"n", nullptr},
               {"b", false},
               {"a", cloud::Array{1, "x", 2.5}},
               {"m", Map{{"k", Map{}}}}};
    ASSERT_FALSE(p->Set(path, fields, false).error);
    auto doc = DocOf(p->Get(path));
    EXPECT_EQ(doc.fields, fields);
    // Checks the stored kind itself, so the result does not depend on how Value compares an
    // integer with a double.
    EXPECT_TRUE(doc.fields.at("d").IsDouble());
    EXPECT_TRUE(doc.fields.at("i").IsInt());
}

TEST_P(DocumentTest, UpdateOfAbsentDocumentIsNotFound) {
    auto p = Player();
    auto r = p->Update("ranking/" + p->Uid(), Map{{"exp", 1}});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "not-found");
    // The refused update must leave nothing behind, unlike Set, which would have created the
    // document.
    EXPECT_FALSE(DocOf(p->Get("ranking/" + p->Uid())).exists);
}

TEST_P(DocumentTest, DeletingARoomLeavesItsMemberDocuments) {
    auto p = Player();
    std::string code = NewCode();
    ASSERT_FALSE(p->Set("salas/" + code, RoomFields(code, p->Uid())).error);
    std::string member = "salas/" + code + "/usuarios/" + p->Uid();
    ASSERT_FALSE(p->Set(member, MemberFields(p->Uid(), "Ana", 1)).error);
    ASSERT_FALSE(p->Delete("salas/" + code).error);
    // Deletion does not cascade: the room reads as absent while the member document nested under
    // its path is still stored and readable.
    EXPECT_FALSE(DocOf(p->Get("salas/" + code)).exists);
    EXPECT_TRUE(DocOf(p->Get(member)).exists);
}

TEST_P(DocumentTest, VersionGrowsAcrossDeleteAndRecreate) {
    auto p = Player();
    std::string path = "ranking/" + p->Uid();
    ASSERT_FALSE(p->Set(path, Map{{"exp", 1}}).error);
    auto first = DocOf(p->Get(path)).version;
    ASSERT_FALSE(p->Delete(path).error);
    ASSERT_FALSE(p->Set(path, Map{{"exp", 1}}).error);
    // The recreated document has the same content as the first, so only the version tells them
    // apart. If numbering restarted after a delete, the two could compare equal.
    EXPECT_GT(DocOf(p->Get(path)).version, first);
}

TEST_P(DocumentTest, QueryCombinesAnyOfAndEqualityFilters) {
    // Four creators; the friends' rooms query takes two of them and only rooms not started.
    std::vector<std::unique_ptr<WsClient>> players;
    std::vector<std::string> codes;
    for (int i = 0; i < 4; ++i) {
        players.push_back(Player());
        codes.push_back(NewCode());
        Map room = RoomFields(codes[i], players[i]->Uid());
        // Only room 1 is started, so it passes the creator filter and must be dropped by the
        // equality filter.
        room["iniciado"] = (i == 1);
        ASSERT_FALSE(players[i]->Set("salas/" + codes[i], room).error);
    }
    cloud::Query q;
    q.collection = "salas";
    // Filters combine with AND. Creators 0, 1 and 2 are listed, which leaves out room 3; the
    // "iniciado" filter then removes room 1, leaving rooms 0 and 2.
    q.where.push_back({"id_creador", cloud::Filter::Op::In, {players[0]->Uid(), players[1]->Uid(), players[2]->Uid()}});
    q.where.push_back({"iniciado", cloud::Filter::Op::Equal, {false}});
    auto r = players[3]->RunQuery(q);
    ASSERT_FALSE(r.error) << r.error->message;
    auto docs = cloud::ReplyDocuments(r);
    ASSERT_TRUE(docs.Ok());
    auto ids = Ids(*docs);
    // The query asks for no order, so both lists are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected{codes[0], codes[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}

TEST_P(DocumentTest, QueryOrdersDescendingAndLimits) {
    std::vector<std::unique_ptr<WsClient>> players;
    // Descending order gives 50, 30, 20, 10, which are players 2, 0, 3, 1. The limit of three cuts
    // off player 1.
    const std::int64_t exps[] = {30, 10, 50, 20};
    std::vector<std::string> uids;
    for (std::int64_t exp : exps) {
        players.push_back(Player());
        auto& p = players.back();
        ASSERT_FALSE(p->Set("ranking/" + p->Uid(), Map{{"nombre", "x"}, {"exp", exp}, {"idUsuario", p->Uid()}}).error);
        uids.push_back(p->Uid());
    }
    cloud::Array ids(uids.begin(), uids.end());
    cloud::Query q;
    q.collection = "ranking";
    // Restricts the query to the players made here, so ranking documents from elsewhere cannot
    // take one of the three places.
    q.where.push_back({"idUsuario", cloud::Filter::Op::In, ids});
    q.orderBy = cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc};
    q.limit = 3;
    auto docs = cloud::ReplyDocuments(players[0]->RunQuery(q));
    ASSERT_TRUE(docs.Ok());
    ASSERT_EQ(docs->size(), 3u);
    EXPECT_EQ(Ids(*docs), (std::vector<std::string>{players[2]->Uid(), players[0]->Uid(), players[3]->Uid()}));
}

TEST_P(DocumentTest, QueryRefusesMoreThanThirtyAnyOfValues) {
    auto p = Player();
    // One value over the limit of thirty. All of them are equal, so the refusal has to count
    // entries and not distinct values.
    cloud::Array many(31, Value("x"));
    cloud::Query q{"ranking", {{"idUsuario", cloud::Filter::Op::In, many}}, std::nullopt, std::nullopt};
    auto r = p->RunQuery(q);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "resource-exhausted");
}

TEST_P(DocumentTest, DocumentListenerSeesCurrentStateThenEachChange) {
    auto p = Player();
    std::string code = NewCode();
    std::int64_t l = p->Listen(json{{"doc", "salas/" + code}});
    ASSERT_GE(l, 0);
    // A listener on an absent document still gets a first snapshot, with exists false. It has to
    // be read before the write below, or the next call would return it in place of the creation.
    auto first = p->NextSnapshot(l);
    ASSERT_TRUE(first && first->doc);
    EXPECT_FALSE(first->doc->exists);

    ASSERT_FALSE(p->Set("salas/" + code, RoomFields(code, p->Uid())).error);
    auto created = p->NextSnapshot(l);
    ASSERT_TRUE(created && created->doc);
    EXPECT_TRUE(created->doc->exists);
    EXPECT_EQ(created->doc->fields.at("iniciado"), Value(false));

    ASSERT_FALSE(p->Set("salas/" + code, Map{{"iniciado", true}}).error);
    auto started = p->NextSnapshot(l);
    ASSERT_TRUE(started && started->doc);
    EXPECT_EQ(started->doc->fields.at("iniciado"), Value(true));
    EXPECT_GT(started->doc->version, created->doc->version);

    ASSERT_FALSE(p->Delete("salas/" + code).error);
    // A deletion reaches the listener as an ordinary snapshot whose document does not exist.
    auto gone = p->NextSnapshot(l);
    ASSERT_TRUE(gone && gone->doc);
    EXPECT_FALSE(gone->doc->exists);
}

// Writers committing at once share group commits, whose fan-out and acknowledgements leave the
// storage thread: a writer still hears of its own change before its acknowledgement, and every
// listener gets each document's changes in commit order.
TEST_P(DocumentTest, GroupedCommitsReachListenersInOrderAndBeforeTheirAcknowledgement) {
    auto host = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    constexpr int kWriters = 8;
    constexpr std::int64_t kWrites = 12;
    std::vector<std::unique_ptr<WsClient>> writers;
    std::vector<std::string> paths;
    std::vector<std::int64_t> ownListens;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(Player());
        paths.push_back("salas/" + code + "/usuarios/" + writers.back()->Uid());
        ASSERT_FALSE(writers.back()->Set(paths.back(), MemberFields(writers.back()->Uid(), "w", i)).error);
        ownListens.push_back(writers.back()->Listen(json{{"doc", paths.back()}}));
        ASSERT_GE(ownListens.back(), 0);
        // Takes the initial snapshot off the connection, so the writer thread starts with only the
        // changes from its own writes ahead of it.
        ASSERT_TRUE(writers.back()->NextSnapshot(ownListens.back()));
    }
    auto watcher = Player();
    // Maps the watcher's listen ids back to writer indexes, since one connection carries the
    // snapshots of all eight documents.
    std::map<std::int64_t, int> writerOf;
    for (int i = 0; i < kWriters; ++i) {
        std::int64_t l = watcher->Listen(json{{"doc", paths[i]}});
        ASSERT_GE(l, 0);
        ASSERT_TRUE(watcher->NextSnapshot(l));
        writerOf[l] = i;
    }

    // For each writer, the writes whose acknowledgement came before the snapshot of their state.
    std::vector<std::vector<std::int64_t>> ackedFirst(kWriters);
    // Start barrier: each thread adds one and spins until all eight have arrived, so that their
    // writes overlap and can share a commit.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because the loop changes it. The rest can be captured by
        // reference since the threads are joined before these locals go away. Each thread uses
        // only its own client and its own ackedFirst entry, so no lock is needed.
        threads.emplace_back([&, i] {
            WsClient& w = *writers[i];
            ready.fetch_add(1);
            while (ready.load() < kWriters)
                std::this_thread::yield();
            for (std::int64_t n = 1; n <= kWrites; ++n) {
                std::int64_t id = 1000 + n;
                // Sent raw so that this loop reads every message itself, in arrival order; whether
                // the snapshot or the reply comes first is what is being tested.
                w.SendRaw(json{
                    {"op", "set"},
                    {"id", id},
                    {"path", paths[i]},
                    {"fields", cloud::MapToJson(Map{{"avance", n}})},
                    {"merge",
                     true}}.dump());
                bool heard = false;
                for (;;) {
                    auto m = w.Read();
                    if (!m) {
                        // Stored negative to tell a lost connection or timeout from a misplaced
                        // write: -3 means that write 3 got no reply. Returning ends the thread, so
                        // the join below still completes.
                        ackedFirst[i].push_back(-n); // no acknowledgement at all
                        return;
                    }
                    // Only a snapshot carrying exactly n counts. One that trails in after the
                    // acknowledgement of n is read in the next round, where n + 1 is expected, and
                    // so cannot hide the wrong order.
                    if (auto* s = std::get_if<cloud::Snapshot>(&*m); s && s->listen == ownListens[i] && s->doc)
                        heard = heard || s->doc->fields.at("avance") == Value(n);
                    if (auto* r = std::get_if<cloud::Reply>(&*m); r && r->id == id) {
                        // A refused write is recorded in the same way as an acknowledgement that
                        // overtook its snapshot.
                        if (r->error || !heard)
                            ackedFirst[i].push_back(n);
                        break;
                    }
                }
            }
        });
    }
    // Joining first makes it sound to read ackedFirst without a lock.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kWriters; ++i)
        EXPECT_TRUE(ackedFirst[i].empty()) << "writer " << i << " first write out of place: " << ackedFirst[i].front();

    // The watcher sees each document's writes in order, ending with the last.
    std::vector<std::int64_t> seen(kWriters, 0);
    int done = 0;
    while (done < kWriters) {
        auto m = watcher->Read();
        ASSERT_TRUE(m) << "a listener missed its document's last write";
        auto* s = std::get_if<cloud::Snapshot>(&*m);
        // The contains test also keeps operator[] below from inserting an unknown listen id, which
        // would map it to writer 0.
        if (!s || !s->doc || !writerOf.contains(s->listen))
            continue;
        int i = writerOf[s->listen];
        std::int64_t n = s->doc->fields.at("avance").AsInt();
        EXPECT_GT(n, seen[i]) << "writer " << i << ": a change arrived after a later one";
        seen[i] = n;
        if (n == kWrites)
            ++done;
    }
}

TEST_P(DocumentTest, MemberListenerTagsAddedModifiedAndRemovedInOrder) {
    auto host = Player();
    auto guest = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    std::string coll = "salas/" + code + "/usuarios";
    ASSERT_FALSE(host->Set(coll + "/" + host->Uid(), MemberFields(host->Uid(), "host", 100)).error);

    cloud::Query q{coll, {}, cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc}, std::nullopt};
    std::int64_t l = host->Listen(json{{"query", cloud::QueryToJson(q)}});
    ASSERT_GE(l, 0);
    auto first = host->NextSnapshot(l);
    ASSERT_TRUE(first);
    // The first snapshot reports documents that already matched as Added, so a client can build
    // its list from changes alone.
    EXPECT_TRUE(first->initial);
    ASSERT_EQ(first->docs.size(), 1u);
    ASSERT_EQ(first->changes.size(), 1u);
    EXPECT_EQ(first->changes[0].type, cloud::QueryChange::Type::Added);

    ASSERT_FALSE(guest->Set(coll + "/" + guest->Uid(), MemberFields(guest->Uid(), "guest", 200)).error);
    auto added = host->NextSnapshot(l);
    ASSERT_TRUE(added);
    // The snapshot carries the full ordered result in docs but only the difference in changes: two
    // documents here, one change.
    ASSERT_EQ(added->changes.size(), 1u);
    EXPECT_EQ(added->changes[0].type, cloud::QueryChange::Type::Added);
    EXPECT_EQ(Ids(added->docs), (std::vector<std::string>{host->Uid(), guest->Uid()}));

    // The merge leaves the ordering field alone, so the guest keeps its place and is reported as
    // Modified.
    ASSERT_FALSE(guest->Set(coll + "/" + guest->Uid(), Map{{"ready", true}}).error);
    auto modified = host->NextSnapshot(l);
    ASSERT_TRUE(modified);
    ASSERT_EQ(modified->changes.size(), 1u);
    EXPECT_EQ(modified->changes[0].type, cloud::QueryChange::Type::Modified);
    EXPECT_EQ(modified->changes[0].doc.fields.at("ready"), Value(true));

    ASSERT_FALSE(guest->Delete(coll + "/" + guest->Uid()).error);
    auto removed = host->NextSnapshot(l);
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->changes.size(), 1u);
    EXPECT_EQ(removed->changes[0].type, cloud::QueryChange::Type::Removed);
    EXPECT_EQ(Ids(removed->docs), (std::vector<std::string>{host->Uid()}));
}

TEST_P(DocumentTest, DocumentThatStopsMatchingLeavesTheQuery) {
    auto host = Player();
    auto watcher = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    cloud::Query q{
        "salas",
        {{"id_creador", cloud::Filter::Op::In, {host->Uid()}}, {"iniciado", cloud::Filter::Op::Equal, {false}}},
        std::nullopt,
        std::nullopt};
    std::int64_t l = watcher->Listen(json{{"query", cloud::QueryToJson(q)}});
    ASSERT_GE(l, 0);
    auto first = watcher->NextSnapshot(l);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->docs.size(), 1u);

    // The room still exists after this write but no longer meets the "iniciado" filter. Removed
    // therefore means that a document left the result, not that it was deleted.
    ASSERT_FALSE(host->Set("salas/" + code, Map{{"iniciado", true}}).error);
    auto left = watcher->NextSnapshot(l);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->changes.size(), 1u);
    EXPECT_EQ(left->changes[0].type, cloud::QueryChange::Type::Removed);
    EXPECT_TRUE(left->docs.empty());
}

TEST_P(DocumentTest, LimitedListenerRefillsWhenADocumentFallsOutOfTheTop) {
    std::vector<std::unique_ptr<WsClient>> players;
    std::vector<std::string> uids;
    for (std::int64_t exp : {30, 20, 10}) {
        players.push_back(Player());
        auto& p = players.back();
        ASSERT_FALSE(p->Set("ranking/" + p->Uid(), Map{{"exp", exp}, {"idUsuario", p->Uid()}}).error);
        uids.push_back(p->Uid());
    }
    cloud::Query q{"ranking",
                   {{"idUsuario", cloud::Filter::Op::In, cloud::Array(uids.begin(), uids.end())}},
                   cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc},
                   2};
    auto& watcher = players[2];
    std::int64_t l = watcher->Listen(json{{"query", cloud::QueryToJson(q)}});
    auto first = watcher->NextSnapshot(l);
    ASSERT_TRUE(first);
    EXPECT_EQ(Ids(first->docs), (std::vector<std::string>{uids[0], uids[1]}));

    // Dropping from 30 to 5 changes the order to 20, 10, 5, so the top two become players 1 and 2.
    // Player 2's document was not written, so the server has to find it beyond the two it had
    // already delivered.
    ASSERT_FALSE(players[0]->Set("ranking/" + uids[0], Map{{"exp", 5}}).error);
    auto next = watcher->NextSnapshot(l);
    ASSERT_TRUE(next);
    EXPECT_EQ(Ids(next->docs), (std::vector<std::string>{uids[1], uids[2]}));
    // Keyed by path so that the order of the changes does not matter. A size of two also shows
    // that player 1, who moved from second to first with unchanged content, is not reported.
    std::map<std::string, cloud::QueryChange::Type> tags;
    for (const auto& c : next->changes)
        tags[c.doc.path] = c.type;
    EXPECT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags["ranking/" + uids[0]], cloud::QueryChange::Type::Removed);
    EXPECT_EQ(tags["ranking/" + uids[2]], cloud::QueryChange::Type::Added);
}

TEST_P(DocumentTest, UnlistenStopsSnapshots) {
    auto p = Player();
    std::string path = "ranking/" + p->Uid();
    std::int64_t l = p->Listen(json{{"doc", path}});
    ASSERT_TRUE(p->NextSnapshot(l));
    // Call returns the reply, so the listener has been stopped before the write below is sent.
    ASSERT_FALSE(p->Call(json{{"op", "unlisten"}, {"listen", l}}).error);
    ASSERT_FALSE(p->Set(path, Map{{"exp", 1}}).error);
    // A later listener gets its snapshot while the stopped one got nothing in between.
    std::int64_t l2 = p->Listen(json{{"doc", path}});
    // Takes the next message of any kind instead of waiting on l2, so a stray snapshot for the
    // stopped listener would arrive first and fail the checks below.
    auto msg = p->Read();
    ASSERT_TRUE(msg);
    auto* snap = std::get_if<cloud::Snapshot>(&*msg);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->listen, l2);
}

// Runs every test above against both backends; the last argument builds the readable suffix of
// each test's name from its parameter.
INSTANTIATE_TEST_SUITE_P(Backends, DocumentTest, ::testing::Values("sqlite", "postgresql"), BackendName);
