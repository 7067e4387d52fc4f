// The client's pieces that need no server: addresses, backoff, cache arithmetic, files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TestSupport.h"
#include "cloud/client/AtomicFile.h"
#include "cloud/client/Backoff.h"
#include "cloud/client/DocumentCache.h"
#include "cloud/client/Endpoint.h"
#include "cloud/client/ImageLoader.h"
#include "cloud/client/SecretStore.h"

namespace cloud {
namespace {

// Checks the client's parts one by one without a server: address parsing from a table of cases,
// retry delays, result diffs, the document cache, picture decoding and the secrets file, and last
// a whole Client without an address. The first groups call the parts directly and look at what
// they return. The offline tests must pump the queue, because a Client reports through posted
// callbacks. Where data has to persist, a second object is made on the same file or folder. In a
// table row with ok false, the fields after it are fillers and are not compared.
struct EndpointCase {
    const char* url;
    bool ok;
    const char* host;
    unsigned port;
    bool tls;
    const char* httpBase;
};

class EndpointParse : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointParse, PlainAndTlsAddresses) {
    const auto& c = GetParam();
    auto e = Endpoint::Parse(c.url);
    // Fatal, so that an address wrongly refused never leads to reading an empty optional below.
    ASSERT_EQ(e.has_value(), c.ok) << c.url;
    if (c.ok) {
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
        EXPECT_EQ(e->tls, c.tls);
        EXPECT_EQ(e->HttpBase(), c.httpBase);
    }
}

// ws and http mean plain, wss and https mean TLS, and no scheme counts as plain. Only TLS
// addresses may omit the port, which then becomes 443. IPv6 brackets are taken off the host and
// put back in HttpBase. A lone trailing slash is accepted but a path is not, and port 0, 70000 or
// one with letters is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointParse,
    ::testing::Values(
        EndpointCase{"ws://127.0.0.1:47575", true, "127.0.0.1", 47575, false, "http://127.0.0.1:47575"},
        EndpointCase{"http://box.lan:80/", true, "box.lan", 80, false, "http://box.lan:80"},
        EndpointCase{"localhost:9000", true, "localhost", 9000, false, "http://localhost:9000"},
        EndpointCase{"ws://[::1]:5000", true, "::1", 5000, false, "http://[::1]:5000"},
        EndpointCase{"wss://cloud.example:8443", true, "cloud.example", 8443, true, "https://cloud.example:8443"},
        EndpointCase{"wss://cloud.example", true, "cloud.example", 443, true, "https://cloud.example:443"},
        EndpointCase{"https://[::1]", true, "::1", 443, true, "https://[::1]:443"},
        EndpointCase{"ws://host", false, "", 0, false, ""}, EndpointCase{"wss://host:", false, "", 0, false, ""},
        EndpointCase{"ftp://host:21", false, "", 0, false, ""}, EndpointCase{"ws://host:0", false, "", 0, false, ""},
        EndpointCase{"ws://host:70000", false, "", 0, false, ""},
        EndpointCase{"ws://host:12ab", false, "", 0, false, ""},
        EndpointCase{"ws://host:1/other/path", false, "", 0, false, ""}, EndpointCase{"", false, "", 0, false, ""}));

TEST(Backoff, GrowsToTheCapWithJitterAndResets) {
    // The ceiling starts at 100 ms and doubles up to 1000, and each delay falls between half the
    // ceiling and the ceiling. The fourth has 100 * 2 * 2 * 2 = 800, so it is at least 400.
    Backoff b(std::chrono::milliseconds(100), std::chrono::milliseconds(1000), 42);
    std::vector<long long> delays;
    for (int i = 0; i < 8; ++i)
        delays.push_back(b.Next().count());
    EXPECT_GE(delays[0], 50);
    EXPECT_LE(delays[0], 100);
    EXPECT_GE(delays[3], 400); // ceiling 800
    for (auto d : delays)
        EXPECT_LE(d, 1000);
    EXPECT_GE(delays[7], 500); // at the cap: never below half of it
    b.Reset();
    // After a reset the ceiling is 100 again, although the delay before it was at least 500.
    EXPECT_LE(b.Next().count(), 100);
}

// Builds a document that exists; deleted ones only come about through the cache.
Document Doc(const std::string& path, std::int64_t version, Map fields) {
    return Document{path, true, version, std::move(fields)};
}

TEST(DiffResults, TagsAddedModifiedAndRemoved) {
    // From before to after, a disappears, b gets a new version and value, c stays the same and d
    // is new.
    std::vector<Document> before{Doc("c/a", 1, {{"n", 1}}), Doc("c/b", 2, {{"n", 2}}), Doc("c/c", 3, {{"n", 3}})};
    std::vector<Document> after{Doc("c/b", 5, {{"n", 20}}), Doc("c/c", 3, {{"n", 3}}), Doc("c/d", 6, {{"n", 4}})};
    auto changes = DiffResults(before, after);
    // Three and not four, because the unchanged c/c produces no entry.
    ASSERT_EQ(changes.size(), 3u);
    // Changes come in the order of the new list, with removals at the end: b, d, then a.
    EXPECT_EQ(changes[0].type, QueryChange::Type::Modified);
    EXPECT_EQ(changes[0].doc.path, "c/b");
    EXPECT_EQ(changes[1].type, QueryChange::Type::Added);
    EXPECT_EQ(changes[1].doc.path, "c/d");
    EXPECT_EQ(changes[2].type, QueryChange::Type::Removed);
    EXPECT_EQ(changes[2].doc.path, "c/a");
    EXPECT_TRUE(DiffResults(after, after).empty());
}

TEST(DocumentCache, EvaluatesQueriesOverKnownDocumentsAndOwnWrites) {
    DocumentCache cache;
    Query q;
    q.collection = "ranking";
    q.orderBy = OrderBy{"exp", OrderBy::Direction::Desc};
    // An empty list would tell the game that the ranking has no players, when in truth nothing has
    // been read yet.
    EXPECT_FALSE(cache.Evaluate(q).has_value()) << "never read: unknown, not empty";

    // The result gives a = 10 and b = 30. Own writes then add c = 20 and delete b, so the query
    // must yield c, then a, in descending order.
    cache.ApplyQueryResult(q, {Doc("ranking/a", 1, {{"exp", 10}}), Doc("ranking/b", 2, {{"exp", 30}})}, {});
    cache.ApplySet("ranking/c", {{"exp", 20}}, true);
    cache.ApplyDelete("ranking/b");
    auto docs = cache.Evaluate(q);
    ASSERT_TRUE(docs.has_value());
    ASSERT_EQ(docs->size(), 2u);
    EXPECT_EQ((*docs)[0].path, "ranking/c");
    EXPECT_EQ((*docs)[1].path, "ranking/a");
    auto gone = cache.Find("ranking/b");
    // A deleted document is remembered as not existing, which keeps it distinct from one never
    // heard of.
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->exists);
}

TEST(DocumentCache, AFullResultForgetsMatchingDocumentsThatLeftIt) {
    DocumentCache cache;
    Query q;
    q.collection = "salas/r/usuarios";
    cache.ApplyQueryResult(q, {Doc("salas/r/usuarios/a", 1, {}), Doc("salas/r/usuarios/b", 2, {})}, {});
    // This query has no filter or limit, so a document missing from its newer result is no longer
    // in the collection as last known.
    cache.ApplyQueryResult(q, {Doc("salas/r/usuarios/a", 1, {})}, {});
    // Forgotten altogether, unlike an own delete, which leaves an entry with exists false.
    EXPECT_FALSE(cache.Find("salas/r/usuarios/b").has_value());
    EXPECT_EQ(cache.Evaluate(q)->size(), 1u);
}

TEST(DocumentCache, MergeKeepsOtherFieldsAndUpdateNeedsADocument) {
    DocumentCache cache;
    cache.Put(Doc("salas/x", 4, {{"a", 1}, {"b", 2}}));
    // The last argument chooses merging: b becomes 3 and a keeps its 1.
    cache.ApplySet("salas/x", {{"b", 3}}, true);
    // An update changes a known document and does not create one, so y stays unknown.
    cache.ApplyUpdate("salas/y", {{"a", 1}});
    EXPECT_EQ(cache.Find("salas/x")->fields, (Map{{"a", 1}, {"b", 3}}));
    EXPECT_FALSE(cache.Find("salas/y").has_value());
    // Without merging the new fields replace the old ones, and a and b are gone.
    cache.ApplySet("salas/x", {{"c", 5}}, false);
    EXPECT_EQ(cache.Find("salas/x")->fields, (Map{{"c", 5}}));
}

TEST(DocumentCache, OwnWritesLeaveASharedSnapshotAsItWas) {
    // A listener's state is held by the cache and by the transactions that read it.
    DocumentCache cache;
    auto snapshot = std::make_shared<const Document>(Doc("salas/x", 4, {{"a", 1}}));
    cache.Put(snapshot);
    // The cache and this test hold the same object, so the cache has to change a copy. Editing in
    // place would alter what the other holder sees.
    cache.ApplyUpdate("salas/x", {{"a", 2}});
    cache.ApplySet("salas/x", {{"b", 3}}, true);
    EXPECT_EQ(snapshot->fields, (Map{{"a", 1}}));
    EXPECT_EQ(cache.Find("salas/x")->fields, (Map{{"a", 2}, {"b", 3}}));
    // Own writes do not advance the version, which stays at the 4 it was put in with.
    EXPECT_EQ(cache.Find("salas/x")->version, 4);
    cache.ApplyDelete("salas/x");
    // A delete, too, marks only the cache's entry.
    EXPECT_TRUE(snapshot->exists);
    EXPECT_FALSE(cache.Find("salas/x")->exists);
}

TEST(DecodeImage, RefusesBytesThatAreNoPicture) {
    // No bytes at all give an error result, just as bytes of the wrong kind do.
    EXPECT_FALSE(DecodeImage("").Ok());
    auto bad = DecodeImage("definitely not a png");
    ASSERT_FALSE(bad.Ok());
    EXPECT_EQ(bad.Err().code, "invalid-argument");
}

TEST(FileSecretStore, KeepsValuesInAnOwnerOnlyFile) {
    test::TempDir dir;
    // The test does not create the cloud folder, so the store has to make it on the first write.
    auto file = dir.Path() / "cloud" / "account.json";
    auto store = MakeFileSecretStore(file);
    ASSERT_TRUE(store.set("cloud.refresh_secret", "s3cret"));
    ASSERT_TRUE(store.set("cloud.player_id", "p1"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps only the permission bits: the owner may read and write, group and others may
    // do nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second store on the same file has nothing in memory, so these values come from disk. The
    // first must also have survived the second set.
    auto again = MakeFileSecretStore(file);
    EXPECT_EQ(again.get("cloud.refresh_secret").value_or(""), "s3cret");
    EXPECT_EQ(again.get("cloud.player_id").value_or(""), "p1");
    EXPECT_FALSE(again.get("missing").has_value());
}

TEST(FileSecretStore, ADamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
    test::TempDir dir;
    auto file = dir.Path() / "account.json";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the store reads it.
    std::ofstream(file) << "{ not json";
    // Set up before the store exists, to catch the message whether the file is read on creation or
    // on the first get.
    test::LogCapture logs;
    auto store = MakeFileSecretStore(file);
    EXPECT_FALSE(store.get("cloud.player_id").has_value());
    EXPECT_TRUE(logs.Contains("damaged"));
    // Damage must not block later writes: the next set succeeds and its value can be read back.
    ASSERT_TRUE(store.set("cloud.player_id", "p2"));
    EXPECT_EQ(store.get("cloud.player_id").value_or(""), "p2");
}

// An offline client (no address) keeps every promise of the offline mode.
class OfflineClient : public ::testing::Test {
protected:
    std::unique_ptr<Client> Make() {
        ClientOptions o;
        o.dataDir = m_dir.Path();
        o.post = m_queue.Post();
        return std::make_unique<Client>(std::move(o));
    }
    test::TempDir m_dir;
    test::MainQueue m_queue;
};

TEST_F(OfflineClient, TransactionFailsAtOnceWithoutRunningTheFunction) {
    auto client = Make();
    bool ran = false;
    std::optional<Result<Value>> result;
    client->RunTransaction(
        [&](Transaction&) -> Result<Value> {
            ran = true;
            return Value(true);
        },
        [&](Result<Value> r) { result = std::move(r); });
    // Failing at once still means failing through the queue, so the callback has to be pumped for.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->Ok());
    EXPECT_EQ(result->Err().code, "unavailable");
    EXPECT_FALSE(ran);
}

TEST_F(OfflineClient, UnknownReadsFailAndOwnWritesAreReadBack) {
    auto client = Make();
    std::optional<Result<DocumentSnapshot>> unknown, known;
    // The order of these three calls is the test. The first read fails though the write follows
    // before any pumping, so its answer reflects what was known when it was asked.
    client->Get("salas/abc123", [&](Result<DocumentSnapshot> r) { unknown = std::move(r); });
    client->Set("salas/abc123", {{"iniciado", false}}, SetMode::Merge);
    client->Get("salas/abc123", [&](Result<DocumentSnapshot> r) { known = std::move(r); });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return unknown && known; }));
    ASSERT_FALSE(unknown->Ok());
    EXPECT_EQ(unknown->Err().code, "unavailable");
    ASSERT_TRUE(known->Ok());
    // The game gets its own unsent write back, marked as not confirmed by a server.
    EXPECT_TRUE((*known)->fromCache);
    EXPECT_EQ((*known)->doc.fields.at("iniciado"), Value(false));
}

TEST_F(OfflineClient, QueuedWritesSurviveARestartAndABadPathIsRefusedAtOnce) {
    {
        auto client = Make();
        std::optional<Status> bad;
        // A single segment names a collection, not a document. The write is refused and never
        // enters the queue.
        client->Set("salas", {{"a", 1}}, SetMode::Merge, [&](Status s) { bad = s; });
        client->Set("ranking/p1", {{"exp", 1}}, SetMode::Merge);
        client->Delete("salas/abc123");
        client->LogEvent("start_game", {{"cards_number_start", "5"}});
        // The set, the delete and the logged event share one queue and make three, with the
        // refused write left out.
        ASSERT_TRUE(m_queue.PumpUntil([&] { return bad.has_value() && client->PendingWrites() == 3; }));
        EXPECT_EQ(bad->Err().code, "invalid-argument");
    }
    // The first client is gone, so this one can know the three entries only from the files in the
    // shared folder.
    auto again = Make();
    EXPECT_EQ(again->PendingWrites(), 3u);
}

TEST_F(OfflineClient, ADamagedQueueFileKeepsTheReadableEntries) {
    std::filesystem::create_directories(m_dir.Path() / "cloud");
    // The JSON itself is well formed, but only the entry with seq 1 is usable. The others have a
    // path of three segments, a seq that is text, a kind or path that is a number, or are no
    // object at all.
    std::ofstream(m_dir.Path() / "cloud" / "outbox.json")
        << R"({"entries":[{"seq":1,"kind":"set","path":"ranking/p","merge":true,"fields":{"exp":{"int":"3"}}},)"
        << R"({"seq":2,"kind":"set","path":"no/good/x","fields":{}},{"seq":"x"},{"seq":3,"kind":5},)"
        << R"({"seq":4,"kind":"set","path":7,"merge":"yes","fields":[]},"junk"]})";
    test::LogCapture logs;
    auto client = Make();
    // One bad entry costs only itself: the readable write is still waiting to be sent.
    EXPECT_EQ(client->PendingWrites(), 1u);
    EXPECT_TRUE(logs.Contains("damaged"));
    // The damaged file is kept under another name, so the entries that were skipped are not lost.
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "cloud" / "outbox.json.damaged"));
}

TEST_F(OfflineClient, EverythingNetworkedReportsOffline) {
    auto client = Make();
    std::optional<Result<std::string>> signIn;
    std::optional<Result<ObjectInfo>> upload;
    std::optional<FetchResult> fetch;
    client->SignInAnonymously([&](Result<std::string> r) { signIn = std::move(r); });
    client->Upload("usuarios_fotos/x.jpg", "bytes", "image/jpeg", [&](Result<ObjectInfo> r) { upload = std::move(r); });
    client->FetchAndActivate([&](FetchResult r) { fetch = r; });
    // Each of the three calls answers even with no server to ask, so a game waiting on a callback
    // does not hang.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return signIn && upload && fetch; }));
    EXPECT_FALSE(signIn->Ok());
    EXPECT_FALSE(upload->Ok());
    EXPECT_EQ(fetch->status, FetchStatus::Failure);
    // Without a server address there is nothing to build a download address from, and the result
    // is empty.
    EXPECT_EQ(client->DownloadUrl("usuarios_fotos/x.jpg"), "");
    EXPECT_EQ(client->GetConnectionState(), ConnectionState::Offline);
}

} // namespace
} // namespace cloud
