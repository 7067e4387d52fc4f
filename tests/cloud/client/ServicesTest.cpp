// Remote configuration fetch-and-activate, analytics events and the push token against a real server.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "LiveServer.h"
#include "TestSupport.h"
#include "cloud/client/Client.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

// Server and client get separate temporary directories. A second client made in the same test
// opens the first one's directory, so it stands for a later launch of the same installation. The
// tests close the first client by scope before they make the next.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the server starts.
        std::ofstream(m_configFile)
            << R"({"chat_multi":"1","url_android":"https://example.invalid/app","AdSettings":{"a":1}})";
        m_server.Start();
    }
    std::unique_ptr<Client> MakeClient(std::string url) {
        ClientOptions o;
        o.url = std::move(url);
        o.dataDir = m_dir.Path();
        o.post = m_queue.Post();
        o.backoffInitial = 50ms;
        return std::make_unique<Client>(std::move(o));
    }

    // The order of these members matters: the configuration path and the server are both built
    // from this directory, so it has to come first.
    test::TempDir m_serverDir;
    std::filesystem::path m_configFile = m_serverDir.Path() / "config.json";
    test::LiveServer m_server{m_serverDir.Path(), m_configFile};
    test::TempDir m_dir;
    test::MainQueue m_queue;
};

TEST_F(ServicesTest, FetchAndActivateGivesTextAndNumberFormsAndIsKeptForTheNextLaunch) {
    {
        auto c = MakeClient(m_server.Url());
        EXPECT_FALSE(c->GetValue("chat_multi").exists) << "nothing before the first fetch";
        std::optional<FetchResult> first, second;
        c->FetchAndActivate([&](FetchResult r) { first = r; });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return first.has_value(); }));
        EXPECT_EQ(first->status, FetchStatus::Success);
        EXPECT_TRUE(first->changed);
        EXPECT_EQ(c->GetValue("chat_multi").Number(), 1.0);
        EXPECT_EQ(c->GetValue("url_android").text, "https://example.invalid/app");
        // Text that is not a number reads as 0.0 rather than as an error.
        EXPECT_EQ(c->GetValue("url_android").Number(), 0.0);
        // An object in the configuration arrives as JSON text, so it is parsed before comparing.
        EXPECT_EQ(nlohmann::json::parse(c->GetValue("AdSettings").text).at("a"), 1);
        EXPECT_FALSE(c->GetValue("missing").exists);
        c->FetchAndActivate([&](FetchResult r) { second = r; });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return second.has_value(); }));
        EXPECT_EQ(second->status, FetchStatus::Success);
        EXPECT_FALSE(second->changed) << "same version: nothing new";
    }
    // The first client is gone by now, so what the next one knows can come only from the directory
    // they share.
    m_server.Stop();
    auto offline = MakeClient(m_server.Url());
    EXPECT_EQ(offline->GetValue("chat_multi").text, "1") << "the activated values of the last run";
    std::optional<FetchResult> failed;
    offline->FetchAndActivate([&](FetchResult r) { failed = r; });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->status, FetchStatus::Failure);
    EXPECT_EQ(failed->failureReason, "error");
    EXPECT_EQ(offline->GetValue("chat_multi").text, "1") << "a failed fetch keeps what was active";
}

TEST_F(ServicesTest, EventsAreAcknowledgedAndThePushTokenIsStablePerInstallation) {
    std::string token;
    {
        auto c = MakeClient(m_server.Url());
        std::optional<Result<std::string>> uid, tok;
        c->SignInAnonymously([&](Result<std::string> r) { uid = std::move(r); });
        c->GetToken([&](Result<std::string> r) { tok = std::move(r); });
        c->LogEvent("button_tap", {{"button_name", "play_btn"}, {"screen_name", "home_screen"}});
        c->LogEvent("start_game", {{"cards_number_start", std::int64_t{5}}}, "attribution");
        // LogEvent gets no callback here. An empty write queue is how the test sees that both
        // events were acknowledged.
        ASSERT_TRUE(m_queue.PumpUntil([&] { return uid && tok && c->PendingWrites() == 0; }));
        ASSERT_TRUE(tok->Ok());
        token = tok->Value();
        EXPECT_FALSE(token.empty());
    }
    // Same directory, new client: the token has to match the one from the block above.
    auto again = MakeClient(m_server.Url());
    std::optional<Result<std::string>> uid, tok;
    again->SignInAnonymously([&](Result<std::string> r) { uid = std::move(r); });
    again->GetToken([&](Result<std::string> r) { tok = std::move(r); });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return uid && tok; }));
    EXPECT_EQ(tok->Value(), token);
}

#ifdef BINGO_CLOUD_BINARY
extern "C" char** environ;

// The operator's command, as a separate process on the same database.
int RunCloudCommand(std::vector<std::string> args) {
    // The program's own name goes in as argv[0]. It must be inserted before the pointers below are
    // taken, because they point into these strings.
    args.insert(args.begin(), BINGO_CLOUD_BINARY);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, BINGO_CLOUD_BINARY, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A command ended by a signal gives -1, like one that could not be started, so neither passes
    // for exit code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServicesTest, APushMessageFromTheOperatorReachesTheHandlerOnce) {
    auto c = MakeClient(m_server.Url());
    std::vector<PushMessage> received;
    c->SetMessageHandler([&](PushMessage m) { received.push_back(std::move(m)); });
    std::optional<Result<std::string>> uid, tok;
    c->SignInAnonymously([&](Result<std::string> r) { uid = std::move(r); });
    c->GetToken([&](Result<std::string> r) { tok = std::move(r); });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return uid && tok; }));
    ASSERT_TRUE(tok->Ok());
    ASSERT_EQ(
        RunCloudCommand({"--data-dir", m_serverDir.Path().string(), "push", "--token", tok->Value(), "--text", "hola"}),
        0);
    ASSERT_TRUE(m_queue.PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].text, "hola");
    EXPECT_EQ(received[0].from, "bingo-cloud");
    c->DropConnection(); // acknowledged: not delivered again on the next session
    // Wait for the loss first. Otherwise the next wait could be met by the old session, still
    // shown as Online.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return c->GetConnectionState() != ConnectionState::Online; }));
    ASSERT_TRUE(m_queue.PumpUntil([&] { return c->GetConnectionState() == ConnectionState::Online; }));
    // Leaves time for a second delivery to arrive, which the count below would show.
    m_queue.PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(received.size(), 1u);
}
#endif

} // namespace
} // namespace cloud
