// HTTP side: sign-in, the photo store, remote configuration, health and metrics.

#include "ServerFixture.h"

#include "cloud/protocol/Path.h"
#include "cloud/server/Store.h"

#include <fstream>

using namespace cloudtest;
using boost::beast::http::verb;
using nlohmann::json;

// Adds nothing to ServerTest, but gives these tests a suite name of their own, so they can be
// instantiated with their own list of back ends.
class HttpTest : public ServerTest {};

TEST_P(HttpTest, RefreshSecretSignsInAsTheSamePlayer) {
    auto first = SignIn(port);
    ASSERT_FALSE(first.uid.empty());
    EXPECT_FALSE(first.refreshSecret.empty());
    EXPECT_GT(first.expiresIn, 0);
    auto again = Http(port, verb::post, "/v0/auth/refresh", json{{"refreshSecret", first.refreshSecret}}.dump());
    ASSERT_EQ(again.status, 200);
    auto reply = cloud::AuthReplyFromJson(again.Json());
    ASSERT_TRUE(reply.Ok());
    EXPECT_EQ(reply->uid, first.uid);

    // The new token opens a session as that player.
    WsClient c(port);
    auto r = c.Call(json{{"op", "auth"}, {"token", reply->token}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result["uid"], first.uid);

    // A sign-in without the secret makes a different player, so the equal ids above are owed to
    // the secret.
    EXPECT_NE(SignIn(port).uid, first.uid);
}

TEST_P(HttpTest, UnknownRefreshSecretAndBadTokensAreRefused) {
    // A readable request with an unknown secret is 401, and a body that is not JSON is 400.
    auto r = Http(port, verb::post, "/v0/auth/refresh", json{{"refreshSecret", "nope"}}.dump());
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(Http(port, verb::post, "/v0/auth/refresh", "{not json").status, 400);

    auto a = SignIn(port);
    WsClient c(port);
    // Flip a character in the middle of the signature.
    std::string forged = a.token;
    char& flipped = forged[forged.find('.') + 10];
    // The replacement differs from the original whatever it was: A becomes B, anything else
    // becomes A. The token keeps its length and shape.
    flipped = flipped == 'A' ? 'B' : 'A';
    auto bad = c.Call(json{{"op", "auth"}, {"token", forged}});
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->code, "unauthenticated");
    // The refused sign-in leaves the connection open but without a player, so even a read on it is
    // turned away.
    auto before = c.Call(json{{"op", "get"}, {"path", "ranking/x"}});
    ASSERT_TRUE(before.error);
    EXPECT_EQ(before.error->code, "unauthenticated");
}

TEST_P(HttpTest, SessionCannotSwitchToAnotherPlayer) {
    auto a = SignIn(port);
    auto b = SignIn(port);
    WsClient c(port);
    ASSERT_FALSE(c.Call(json{{"op", "auth"}, {"token", a.token}}).error);
    // The second token is valid in itself; it is refused because the session already has a player.
    auto r = c.Call(json{{"op", "auth"}, {"token", b.token}});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "unauthenticated");
    // Still the first player: writing the second one's ranking is refused.
    auto w = c.Call(json{{"op", "set"}, {"path", "ranking/" + b.uid}, {"fields", json::object()}});
    ASSERT_TRUE(w.error);
    // The message names the ranking rule, so the write was judged as coming from a signed-in
    // player who is not the owner.
    EXPECT_NE(w.error->message.find("rule ranking.write"), std::string::npos);
}

TEST_P(HttpTest, PhotoUploadIsOwnerOnlyAndDownloadIsPublic) {
    auto a = SignIn(port);
    auto b = SignIn(port);
    std::string name = cloud::PhotoObjectName(a.uid);
    std::string target = "/v0/b/bingo/o/" + cloud::EncodeObjectName(name);
    std::string bytes = "\x89PNG\r\n\x1a\nfake";
    // A thousand zero bytes check that the photo is handled by length and not cut at the first
    // zero.
    bytes += std::string(1000, '\0');

    // The claimed type is JPEG although the bytes start as a PNG, which sets up the check of the
    // served type below.
    auto up =
        Http(port, verb::post, target, bytes, {{"Authorization", "Bearer " + a.token}, {"Content-Type", "image/jpeg"}});
    ASSERT_EQ(up.status, 200) << up.body;
    auto info = cloud::ObjectInfoFromJson(up.Json());
    ASSERT_TRUE(info.Ok());
    EXPECT_EQ(info->size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(info->md5Hex.size(), 32u);

    auto down = Http(port, verb::get, cloud::ObjectDownloadTarget(name));
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(down.body, bytes);
    EXPECT_EQ(down.headers["Content-Type"], "image/png"); // what the bytes are, not what was claimed
    EXPECT_EQ(down.headers["ETag"], "\"" + info->md5Hex + "\"");
    auto cached =
        Http(port, verb::get, cloud::ObjectDownloadTarget(name), "", {{"If-None-Match", down.headers["ETag"]}});
    EXPECT_EQ(cached.status, 304);

    // Someone else's photo, an unsigned upload, an oversized one: refused, the stored photo unchanged.
    auto other = Http(port, verb::post, target, "evil",
                      {{"Authorization", "Bearer " + b.token}, {"Content-Type", "image/jpeg"}});
    // A valid token of the wrong player is 403, and no token at all is 401.
    EXPECT_EQ(other.status, 403);
    EXPECT_NE(other.body.find("rule fotos.write"), std::string::npos);
    EXPECT_EQ(Http(port, verb::post, target, "evil").status, 401);
    // One byte over 1 MiB, sent with the owner's token so that only the size can be the reason for
    // refusal.
    auto big =
        Http(port, verb::post, target, std::string((1u << 20) + 1, 'x'), {{"Authorization", "Bearer " + a.token}});
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(Http(port, verb::get, cloud::ObjectDownloadTarget(name)).body, bytes);

    // The second player never stored a photo, so there is nothing to download.
    EXPECT_EQ(Http(port, verb::get, cloud::ObjectDownloadTarget(cloud::PhotoObjectName(b.uid))).status, 404);
}

TEST_P(HttpTest, RemoteConfigCarriesAVersionThatGrowsOnChange) {
    auto first = Http(port, verb::get, "/v0/config");
    ASSERT_EQ(first.status, 200);
    auto c1 = cloud::ConfigSnapshotFromJson(first.Json());
    ASSERT_TRUE(c1.Ok());

    // The operator command writes the same storage.
    auto store = cloud::OpenStore(cloud::ResolveDbUrl(options));
    ASSERT_TRUE(store.Ok());
    // A key of its own: tests on one PostgreSQL database share the configuration.
    std::string key = "chat_multi_" + NewCode();
    ASSERT_TRUE((*store)->SetConfig({{key, std::string("1")}}).Ok());

    auto second = cloud::ConfigSnapshotFromJson(Http(port, verb::get, "/v0/config").Json());
    ASSERT_TRUE(second.Ok());
    // Greater, not one more: other tests on a shared database may change the configuration in
    // between.
    EXPECT_GT(second->version, c1->version);
    EXPECT_EQ(second->values[key], "1");
    // Setting the same value again is no change.
    auto v = (*store)->SetConfig({{key, std::string("1")}});
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(*v, second->version);
    // The version in quotes serves as the entity tag, so a client that already has this version
    // gets 304.
    auto same =
        Http(port, verb::get, "/v0/config", "", {{"If-None-Match", "\"" + std::to_string(second->version) + "\""}});
    EXPECT_EQ(same.status, 304);
}

TEST_P(HttpTest, HealthAndMetrics) {
    auto h = Http(port, verb::get, "/healthz");
    EXPECT_EQ(h.status, 200);
    // The player stays connected until the end of the test, which is why one connection is
    // expected. Its single write accounts for the one operation and the one commit, and it listens
    // to nothing.
    auto p = Player();
    ASSERT_FALSE(p->Set("ranking/" + p->Uid(), cloud::Map{{"exp", 1}}).error);
    auto m = Http(port, verb::get, "/metrics");
    ASSERT_EQ(m.status, 200);
    for (const char* name :
         {"bingo_connections 1", "bingo_operations_total{op=\"set\"} 1", "bingo_listeners 0",
          "bingo_commit_latency_seconds_count 1", "bingo_commit_latency_seconds_bucket{le=\"+Inf\"} 1"})
        EXPECT_NE(m.body.find(name), std::string::npos) << name << "\n" << m.body;
    EXPECT_EQ(Http(port, verb::get, "/nothing").status, 404);
}

TEST_P(HttpTest, ServerKeyIsKeptAcrossRestarts) {
    if (GetParam() != "sqlite")
        GTEST_SKIP() << "the key file belongs to the SQLite setup";
    auto a = SignIn(port);
    // The first server is stopped before another starts on the same data directory.
    server.Stop();
    cloud::Server again;
    // Port 0 lets the system pick a free port; Start returns the one to connect to.
    options.port = 0;
    auto p = again.Start(options);
    ASSERT_TRUE(p.Ok());
    WsClient c(*p);
    auto r = c.Call(json{{"op", "auth"}, {"token", a.token}});
    // The token was signed by the first server, so the second can accept it only if it uses the
    // same key.
    EXPECT_FALSE(r.error);
    again.Stop();
}

class ConfigFileTest : public ServerTest {
    void Configure(cloud::ServerOptions& o) override {
        o.configFile = dir / "config.json";
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before the server reads it. The three values are a string, a number and an object, one
        // for each check in the test.
        std::ofstream(o.configFile)
            << R"({"url_android":"https://example.invalid/app","chat_multi":1,"AdSettings":{"fill":0.5}})";
    }
};

TEST_P(ConfigFileTest, ConfigFileKeysAreServedAsText) {
    auto c = cloud::ConfigSnapshotFromJson(Http(port, verb::get, "/v0/config").Json());
    ASSERT_TRUE(c.Ok());
    EXPECT_EQ(c->values["url_android"], "https://example.invalid/app");
    // Values are served as text whatever their type in the file: the number 1 becomes "1", and an
    // object becomes JSON text that the client parses itself.
    EXPECT_EQ(c->values["chat_multi"], "1");
    EXPECT_EQ(json::parse(c->values["AdSettings"])["fill"], 0.5);
}

TEST(ConfigFile, BadConfigFileStopsTheStart) {
    auto dir = MakeTempDir();
    // An array cut short, so it is not valid JSON.
    std::ofstream(dir / "config.json") << "[1,2";
    cloud::ServerOptions o;
    o.port = 0;
    o.dataDir = dir;
    o.configFile = dir / "config.json";
    cloud::Server server;
    auto r = server.Start(o);
    ASSERT_FALSE(r.Ok());
    // The message has to name the file, so the operator knows which one to look at.
    EXPECT_NE(r.Err().message.find("config.json"), std::string::npos);
    std::error_code ec;
    // With an error code passed in, a failed clean-up does not throw and so does not fail the
    // test.
    std::filesystem::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConfigFileTest, ::testing::Values("sqlite"), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, HttpTest, ::testing::Values("sqlite", "postgresql"), BackendName);
