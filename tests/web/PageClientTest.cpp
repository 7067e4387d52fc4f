// The page's cloud client (web build): it never connects, answers through the poster only, and
// shows this device's own writes from its cache, as a desktop client without an address does.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "cloud/client/Client.h"

namespace {

struct PageClientTest : ::testing::Test {
    std::deque<std::function<void()>> posted;
    cloud::Client client{[this] {
        cloud::ClientOptions options;
        options.post = [this](std::function<void()> fn) { posted.push_back(std::move(fn)); };
        return options;
    }()};

    // Runs what was posted, including what those callbacks post in turn.
    void RunPosted() {
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.pop_front();
            fn();
        }
    }
};

TEST_F(PageClientTest, FailsWhatNeedsTheServerAsUnavailable) {
    std::vector<std::string> codes;
    client.SignInAnonymously([&](cloud::Result<std::string> r) { codes.push_back(r ? "ok" : r.Err().code); });
    client.RunTransaction([](cloud::Transaction&) -> cloud::Result<cloud::Value> { return cloud::Value(1); },
                          [&](cloud::Result<cloud::Value> r) { codes.push_back(r ? "ok" : r.Err().code); });
    client.Download("photos/a", [&](cloud::Result<std::string> r) { codes.push_back(r ? "ok" : r.Err().code); });
    client.GetToken([&](cloud::Result<std::string> r) { codes.push_back(r ? "ok" : r.Err().code); });
    client.Get("users/nobody",
               [&](cloud::Result<cloud::DocumentSnapshot> r) { codes.push_back(r ? "ok" : r.Err().code); });
    // Pictures load by address whatever the client's (the live check loads them); one that is
    // not a web address is refused.
    client.Images().Load("photos/a.png",
                         [&](cloud::Result<cloud::ImagePtr> r) { codes.push_back(r ? "ok" : r.Err().code); });
    // Nothing answers inline: every result waits for the main thread's turn.
    EXPECT_TRUE(codes.empty());
    RunPosted();
    EXPECT_EQ(codes, (std::vector<std::string>{"unavailable", "unavailable", "unavailable", "unavailable",
                                               "unavailable", "invalid-argument"}));
    EXPECT_EQ(client.GetConnectionState(), cloud::ConnectionState::Offline);
    EXPECT_EQ(client.DownloadUrl("photos/a"), "");
    cloud::FetchResult fetched;
    client.FetchAndActivate([&](cloud::FetchResult r) { fetched = r; });
    RunPosted();
    EXPECT_EQ(fetched.status, cloud::FetchStatus::Failure);
    EXPECT_FALSE(client.GetValue("anything").exists);
}

TEST_F(PageClientTest, OwnWritesShowInReadsAndListenersAndStayPending) {
    client.Set("users/me", {{"name", "Ana"}, {"level", 3}}, cloud::SetMode::Replace);
    client.Update("users/me", {{"level", 4}});
    EXPECT_EQ(client.PendingWrites(), 2u);

    std::optional<cloud::DocumentSnapshot> got;
    client.Get("users/me", [&](cloud::Result<cloud::DocumentSnapshot> r) {
        ASSERT_TRUE(r);
        got = *r;
    });
    RunPosted();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->fromCache);
    EXPECT_TRUE(got->doc.exists);
    EXPECT_EQ(got->doc.fields.at("name").AsString(), "Ana");
    EXPECT_EQ(got->doc.fields.at("level").AsInt(), 4);

    std::vector<std::int64_t> levels;
    const auto id = client.ListenDocument("users/me", [&](cloud::Result<cloud::DocumentSnapshot> r) {
        ASSERT_TRUE(r);
        levels.push_back(r->doc.exists ? r->doc.fields.at("level").AsInt() : -1);
    });
    RunPosted(); // the last known state first
    client.Update("users/me", {{"level", 5}});
    client.Set("users/other", {{"level", 9}}, cloud::SetMode::Replace); // another document: not seen
    RunPosted();
    client.Delete("users/me");
    RunPosted();
    EXPECT_EQ(levels, (std::vector<std::int64_t>{4, 5, -1}));

    // A snapshot already posted when the listener stops does not run.
    client.Set("users/me", {{"level", 6}}, cloud::SetMode::Replace);
    client.StopListening(id);
    RunPosted();
    EXPECT_EQ(levels.size(), 3u);
}

TEST_F(PageClientTest, RefusesBadPathsWithoutTouchingTheCache) {
    std::vector<std::string> codes;
    auto status = [&](cloud::Status s) { codes.push_back(s ? "ok" : s.Err().code); };
    client.Set("", {{"a", 1}}, cloud::SetMode::Replace, status);
    client.Update("users", {{"a", 1}}, status); // a collection, not a document
    client.Delete("users//x", status);
    client.ListenDocument("",
                          [&](cloud::Result<cloud::DocumentSnapshot> r) { codes.push_back(r ? "ok" : r.Err().code); });
    client.RunQuery(cloud::Query{"users/me", {}, {}, {}},
                    [&](cloud::Result<cloud::QuerySnapshot> r) { codes.push_back(r ? "ok" : r.Err().code); });
    RunPosted();
    EXPECT_EQ(codes, std::vector<std::string>(5, "invalid-argument"));
    EXPECT_EQ(client.PendingWrites(), 0u);
}

// What a page queued and could not send is still queued on its next visit, in order; a damaged
// queue file gives what could be read and is kept aside.
TEST(PageClientQueueTest, QueuedWritesAndEventsOutliveThePage) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("page_queue_" + std::to_string(std::random_device{}()));
    std::deque<std::function<void()>> posted;
    auto options = [&] {
        cloud::ClientOptions o;
        o.dataDir = dir;
        o.post = [&posted](std::function<void()> fn) { posted.push_back(std::move(fn)); };
        return o;
    };
    {
        cloud::Client first(options());
        first.Set("users/me", {{"level", 3}}, cloud::SetMode::Replace);
        first.LogEvent("level_up", {{"level", 3}}, "analytics");
        first.Delete("users/old");
        EXPECT_EQ(first.PendingWrites(), 3u);
    }
    {
        cloud::Client next(options());
        EXPECT_EQ(next.PendingWrites(), 3u);
        next.Update("users/me", {{"level", 4}});
        EXPECT_EQ(next.PendingWrites(), 4u);
    }
    // One entry of the four made unreadable: the other three stay, the file is kept aside.
    const fs::path file = dir / "cloud" / "outbox.json";
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("\"users/old\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "\"users//x\"");
    std::ofstream(file) << text;
    {
        cloud::Client damaged(options());
        EXPECT_EQ(damaged.PendingWrites(), 3u);
    }
    EXPECT_TRUE(fs::exists(dir / "cloud" / "outbox.json.damaged"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
