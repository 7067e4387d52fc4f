// The embedded default: the first game on the machine runs the server, the next one uses it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "cloud/embedded/CloudConnection.h"

namespace cloud {
namespace {

// Opens CloudConnection objects in each mode on loopback and checks which of them runs the
// embedded server, then works through their clients to prove that they share data. Connections
// meet by being given the same port, so every game in a multi-game test gets the one FreePort
// number. Callbacks go to one MainQueue per test and each step waits for its result with
// PumpUntil. The order matters: sign-in yields the user id, the id names the ranking document, and
// the write must be acknowledged before another client reads it.
CloudSettings Settings(CloudMode mode, std::string url, std::filesystem::path dir, Poster post, std::uint16_t port) {
    CloudSettings s;
    s.mode = mode;
    s.url = std::move(url);
    s.dataDir = std::move(dir);
    s.post = std::move(post);
    s.embeddedPort = port;
    return s;
}

TEST(CloudConnection, FirstOpenerStartsTheServerAndTheSecondConnectsToIt) {
    test::MainQueue queue;
    test::TempDir dirA, dirB;
    const auto port = test::FreePort();
    // The two games share nothing but the port: each has its own data folder, so whatever the
    // second reads of the first's data came through the server.
    CloudSettings a = Settings(CloudMode::Embedded, "", dirA.Path(), queue.Post(), port);
    CloudSettings b = Settings(CloudMode::Embedded, "", dirB.Path(), queue.Post(), port);
    auto first = CloudConnection::Open(a);
    ASSERT_TRUE(first.Ok()) << first.Err().message;
    auto second = CloudConnection::Open(b);
    ASSERT_TRUE(second.Ok()) << second.Err().message;
    EXPECT_TRUE((*first)->OwnsServer());
    EXPECT_FALSE((*second)->OwnsServer());
    EXPECT_EQ((*second)->Url(), "ws://127.0.0.1:" + std::to_string(port));
    // serverDataDir is left unset in this test, and the server's folder then appears inside the
    // opener's own data folder.
    EXPECT_TRUE(std::filesystem::exists(dirA.Path() / "cloud-server"));

    std::optional<Result<std::string>> ua, ub;
    (*first)->GetClient().SignInAnonymously([&](Result<std::string> r) { ua = std::move(r); });
    (*second)->GetClient().SignInAnonymously([&](Result<std::string> r) { ub = std::move(r); });
    // Both sign-ins run side by side. The write below needs the first id, and the read needs the
    // second client signed in.
    ASSERT_TRUE(queue.PumpUntil([&] { return ua && ub; }));
    ASSERT_TRUE(ua->Ok() && ub->Ok());
    std::optional<Status> wrote;
    (*first)->GetClient().Set("ranking/" + ua->Value(), {{"idUsuario", ua->Value()}, {"exp", 77}}, SetMode::Merge,
                              [&](Status s) { wrote = s; });
    ASSERT_TRUE(queue.PumpUntil([&] { return wrote.has_value(); }));
    ASSERT_TRUE(wrote->Ok());
    std::optional<Result<DocumentSnapshot>> read;
    // Without this wait the second client could answer from its own cache, which has never held
    // this document.
    ASSERT_TRUE(
        queue.PumpUntil([&] { return (*second)->GetClient().GetConnectionState() == ConnectionState::Online; }));
    (*second)->GetClient().Get("ranking/" + ua->Value(), [&](Result<DocumentSnapshot> r) { read = std::move(r); });
    ASSERT_TRUE(queue.PumpUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(read->Ok());
    EXPECT_EQ((*read)->doc.fields.at("exp"), Value(77));
}

TEST(CloudConnection, OfflineAndBadAddresses) {
    test::MainQueue queue;
    test::TempDir dir;
    auto offline = CloudConnection::Open(Settings(CloudMode::Offline, "", dir.Path(), queue.Post(), 1));
    ASSERT_TRUE(offline.Ok());
    EXPECT_FALSE((*offline)->OwnsServer());
    EXPECT_TRUE((*offline)->Url().empty());
    // A scheme the client cannot speak fails at Open, not later on the first request.
    auto bad = CloudConnection::Open(Settings(CloudMode::Remote, "ftp://x", dir.Path(), queue.Post(), 1));
    EXPECT_FALSE(bad.Ok());
    // An embedded connection needs a folder for its data, so an empty path is refused.
    auto noDir = CloudConnection::Open(Settings(CloudMode::Embedded, "", {}, queue.Post(), 1));
    EXPECT_FALSE(noDir.Ok());
}

TEST(CloudConnection, WhenTheServingGameQuitsAnotherTakesOverWithItsQueuedWrites) {
    using namespace std::chrono_literals;
    test::MainQueue queue;
    test::TempDir dirA, dirB, dirC, serverDir;
    const auto port = test::FreePort();
    auto settings = [&](const test::TempDir& dir) {
        CloudSettings s = Settings(CloudMode::Embedded, "", dir.Path(), queue.Post(), port);
        s.serverDataDir = serverDir.Path(); // one player's games share the server's folder
        // A short interval lets the takeover happen well within the 20 s wait below.
        s.takeOverCheck = 200ms;
        return s;
    };
    auto a = CloudConnection::Open(settings(dirA));
    ASSERT_TRUE(a.Ok());
    ASSERT_TRUE((*a)->OwnsServer());
    auto b = CloudConnection::Open(settings(dirB));
    ASSERT_TRUE(b.Ok());
    ASSERT_FALSE((*b)->OwnsServer());
    // This reference stays in use across the takeover, so the connection must keep the same Client
    // object when it becomes the server.
    Client& client = (*b)->GetClient();

    std::optional<Result<std::string>> uid;
    client.SignInAnonymously([&](Result<std::string> r) { uid = std::move(r); });
    ASSERT_TRUE(queue.PumpUntil([&] { return uid.has_value(); }));
    ASSERT_TRUE(uid->Ok()) << uid->Err().message;
    const std::string path = "ranking/" + uid->Value();
    std::vector<Status> acks;
    auto write = [&](int exp) {
        client.Set(path, {{"idUsuario", uid->Value()}, {"exp", exp}}, SetMode::Merge,
                   [&](Status s) { acks.push_back(s); });
    };
    write(1);
    // The first write is confirmed while the old server lives, so exactly the five later ones are
    // left to queue.
    ASSERT_TRUE(queue.PumpUntil([&] { return acks.size() == 1; }));

    // The serving game quits; this one goes on writing while nobody serves.
    a->reset();
    for (int exp = 2; exp <= 6; ++exp)
        write(exp);
    // All five writes touch the same document, yet each counts separately: they are not folded
    // into one.
    ASSERT_TRUE(queue.PumpUntil([&] { return client.PendingWrites() == 5; }, 2s)) << "queued, not yet sent";

    // Ownership alone is not enough: the queue must also drain into the new server, giving 1 + 5 =
    // 6 acknowledgements.
    ASSERT_TRUE(queue.PumpUntil([&] { return (*b)->OwnsServer() && acks.size() == 6; }, 20s));
    for (const auto& s : acks)
        EXPECT_TRUE(s.Ok()) << s.Err().message;
    EXPECT_EQ(client.PendingWrites(), 0u);
    EXPECT_EQ(client.CurrentUserId(), uid->Value()) << "the same account on the same data";

    // A game started now finds the new server and reads the last write.
    auto c = CloudConnection::Open(settings(dirC));
    ASSERT_TRUE(c.Ok());
    EXPECT_FALSE((*c)->OwnsServer());
    std::optional<Result<std::string>> uidC;
    (*c)->GetClient().SignInAnonymously([&](Result<std::string> r) { uidC = std::move(r); });
    ASSERT_TRUE(queue.PumpUntil([&] { return uidC.has_value(); }));
    // The read has to reach the server, which the fromCache check below confirms, so the client
    // must be online first.
    ASSERT_TRUE(queue.PumpUntil([&] { return (*c)->GetClient().GetConnectionState() == ConnectionState::Online; }));
    std::optional<Result<DocumentSnapshot>> read;
    (*c)->GetClient().Get(path, [&](Result<DocumentSnapshot> r) { read = std::move(r); });
    ASSERT_TRUE(queue.PumpUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(read->Ok()) << read->Err().message;
    EXPECT_FALSE((*read)->fromCache);
    // 6 is the last value written. Had the queued writes been replayed out of order, another
    // number could have remained.
    EXPECT_EQ((*read)->doc.fields.at("exp"), Value(6));
}

} // namespace
} // namespace cloud
