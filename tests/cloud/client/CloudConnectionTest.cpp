// The embedded default: the first game on the machine runs the server, the next one uses it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "cloud/embedded/CloudConnection.h"

namespace cloud {
namespace {

TEST(CloudConnection, FirstOpenerStartsTheServerAndTheSecondConnectsToIt) {
  test::MainQueue queue;
  test::TempDir dirA, dirB;
  const auto port = test::FreePort();
  CloudSettings a{CloudMode::Embedded, "", dirA.Path(), queue.Post(), {}, port};
  CloudSettings b{CloudMode::Embedded, "", dirB.Path(), queue.Post(), {}, port};
  auto first = CloudConnection::Open(a);
  ASSERT_TRUE(first.Ok()) << first.Err().message;
  auto second = CloudConnection::Open(b);
  ASSERT_TRUE(second.Ok()) << second.Err().message;
  EXPECT_TRUE((*first)->OwnsServer());
  EXPECT_FALSE((*second)->OwnsServer());
  EXPECT_EQ((*second)->Url(), "ws://127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(std::filesystem::exists(dirA.Path() / "cloud-server"));

  std::optional<Result<std::string>> ua, ub;
  (*first)->GetClient().SignInAnonymously([&](Result<std::string> r) { ua = std::move(r); });
  (*second)->GetClient().SignInAnonymously([&](Result<std::string> r) { ub = std::move(r); });
  ASSERT_TRUE(queue.PumpUntil([&] { return ua && ub; }));
  ASSERT_TRUE(ua->Ok() && ub->Ok());
  std::optional<Status> wrote;
  (*first)->GetClient().Set("ranking/" + ua->Value(), {{"idUsuario", ua->Value()}, {"exp", 77}}, SetMode::Merge,
                            [&](Status s) { wrote = s; });
  ASSERT_TRUE(queue.PumpUntil([&] { return wrote.has_value(); }));
  ASSERT_TRUE(wrote->Ok());
  std::optional<Result<DocumentSnapshot>> read;
  ASSERT_TRUE(queue.PumpUntil([&] { return (*second)->GetClient().GetConnectionState() == ConnectionState::Online; }));
  (*second)->GetClient().Get("ranking/" + ua->Value(), [&](Result<DocumentSnapshot> r) { read = std::move(r); });
  ASSERT_TRUE(queue.PumpUntil([&] { return read.has_value(); }));
  ASSERT_TRUE(read->Ok());
  EXPECT_EQ((*read)->doc.fields.at("exp"), Value(77));
}

TEST(CloudConnection, OfflineAndBadAddresses) {
  test::MainQueue queue;
  test::TempDir dir;
  auto offline = CloudConnection::Open(CloudSettings{CloudMode::Offline, "", dir.Path(), queue.Post(), {}, 1});
  ASSERT_TRUE(offline.Ok());
  EXPECT_FALSE((*offline)->OwnsServer());
  EXPECT_TRUE((*offline)->Url().empty());
  auto bad = CloudConnection::Open(CloudSettings{CloudMode::Remote, "ftp://x", dir.Path(), queue.Post(), {}, 1});
  EXPECT_FALSE(bad.Ok());
  auto noDir = CloudConnection::Open(CloudSettings{CloudMode::Embedded, "", {}, queue.Post(), {}, 1});
  EXPECT_FALSE(noDir.Ok());
}

}  // namespace
}  // namespace cloud
