// Nothing acknowledged is lost when the bingo-cloud process is killed with SIGKILL.

#include "ServerFixture.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cloudtest;
using cloud::Map;

namespace {

// Runs the real executable on a free port; reads its "listening on HOST:PORT" line.
struct Child {
    // A value of -1 means there is no child to signal. Kill puts it back after reaping, so the
    // destructor does nothing after an explicit Kill and never signals a process number the system
    // may have reused.
    pid_t pid = -1;
    unsigned short port = 0;

    // Returns true only once the child has printed its first line and a port has been read from
    // it, so callers can connect at once without polling. After a failed start pid is still set,
    // which lets the destructor reap the child.
    bool Start(const std::filesystem::path& dataDir) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            // The server's standard output becomes the write end of the pipe. Both original
            // descriptors can then go, because the duplicate keeps the pipe open.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // Port 0 lets the kernel choose a free port, so test runs cannot collide; the number
            // chosen is known only from the line the server prints.
            execl(BINGO_CLOUD_EXE, BINGO_CLOUD_EXE, "--listen", "127.0.0.1:0", "--data-dir", dataDir.c_str(), nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // inherited from the test process, and the closing pipe makes the parent's fgets fail.
            _exit(127);
        }
        // The parent has to drop its own write end. While it stayed open, fgets would never see
        // end of file if the child died before printing anything.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[256] = {};
        bool ok = fgets(line, sizeof line, out) != nullptr;
        fclose(out);
        if (!ok)
            return false;
        std::string text(line);
        auto colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        port = static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
        return true;
    }
    void Kill() {
        if (pid > 0) {
            // SIGKILL cannot be caught, so the server gets no chance to flush or shut down in
            // order. Waiting for it leaves no zombie and ensures the old process is gone before
            // another opens the same data directory.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    // Covers the early returns made by ASSERT macros, which would otherwise leave a server running
    // after the test.
    ~Child() { Kill(); }
};

} // namespace

TEST(Durability, AcknowledgedWritesSurviveKillNine) {
    auto dir = MakeTempDir();
    std::vector<std::string> uids;
    std::string token;
    {
        Child child;
        ASSERT_TRUE(child.Start(dir));
        cloud::AuthReply auth;
        auto p = WsClient::SignedIn(child.port, &auth);
        ASSERT_FALSE(p->Uid().empty());
        // The secret is kept outside the child's scope because it is what proves, after the
        // restart, that the account itself was stored.
        token = auth.refreshSecret;
        std::string code = NewCode();
        ASSERT_FALSE(p->Set("salas/" + code, RoomFields(code, p->Uid())).error);
        cloud::Array drawn;
        for (int ball = 1; ball <= 40; ++ball) {
            // The newest ball goes to the front, so after forty rounds the list runs from 40 down
            // to 1.
            drawn.insert(drawn.begin(), cloud::Value(ball));
            // Set hands back the reply, so each write is acknowledged before the next is sent and
            // none is in flight at the kill.
            auto r = p->Set("salas/" + code, Map{{"numeros_salidos", drawn}});
            ASSERT_FALSE(r.error);
        }
        uids.push_back(code);
        child.Kill(); // right after the last acknowledgement
    }
    // The second server shares nothing with the first but the directory. It has its own port, so
    // later calls must use again.port.
    Child again;
    ASSERT_TRUE(again.Start(dir));
    // The account, the key and every write came back.
    auto refreshed = Http(again.port, boost::beast::http::verb::post, "/v0/auth/refresh",
                          nlohmann::json{{"refreshSecret", token}}.dump());
    ASSERT_EQ(refreshed.status, 200);
    auto auth = cloud::AuthReplyFromJson(refreshed.Json());
    ASSERT_TRUE(auth.Ok());
    WsClient c(again.port);
    ASSERT_FALSE(c.Call(nlohmann::json{{"op", "auth"}, {"token", auth->token}}).error);
    auto room = cloud::ReplyDocument(c.Get("salas/" + uids[0]));
    ASSERT_TRUE(room.Ok());
    ASSERT_TRUE(room->exists);
    const auto& drawn = room->fields.at("numeros_salidos").AsArray();
    // Size and front together identify the very last write: had only the 39th survived, the list
    // would hold 39 entries and start with 39.
    ASSERT_EQ(drawn.size(), 40u);
    EXPECT_EQ(drawn.front(), cloud::Value(40));
    again.Kill();
    // The error_code overload does not throw, so a failed cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

namespace {

// Writes the growing list of balls until told to stop or refused; counts what was acknowledged.
void WriteBalls(std::shared_ptr<WsClient> p, std::string path, std::atomic<bool>& stop, std::atomic<int>& acked,
                std::atomic<int>& total) {
    cloud::Array drawn;
    for (int ball = 1; ball <= 75 && !stop; ++ball) {
        const cloud::Value v(ball);
        drawn.insert(drawn.begin(), v);
        Map fields;
        fields["numeros_salidos"] = drawn;
        // An error is how a writer notices that the server has been killed; the ball it was
        // sending stays uncounted.
        if (p->Set(path, fields).error)
            return;
        // Stored only after a reply without error, so it is a lower bound on what the disk must
        // hold. If the kill comes while ball 20 is being sent, this stays at 19.
        acked = ball;
        ++total;
    }
}

// The leading newline ties the name to the start of a line, so comment lines that mention it do
// not match. A line "name 12" gives 12; a metric that is absent, or on the very first line, gives
// -1.
std::int64_t MetricValue(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\n" + name + " ([0-9]+)")))
        return -1;
    return std::stoll(m[1]);
}

} // namespace

TEST(Durability, GroupCommitsLoseNothingAcknowledgedOnKillNine) {
    // Writers on several connections at once, so commits share transactions; the process is
    // killed while they are still writing.
    constexpr int kWriters = 8;
    auto dir = MakeTempDir();
    std::vector<std::string> rooms(kWriters);
    std::vector<std::string> secrets(kWriters);
    // Sized once and never grown: atomics cannot be moved, and the writers hold references to the
    // elements.
    std::vector<std::atomic<int>> acked(kWriters);
    {
        Child child;
        ASSERT_TRUE(child.Start(dir));
        std::atomic<bool> stop = false;
        std::atomic<int> total = 0;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            cloud::AuthReply auth;
            auto p = WsClient::SignedIn(child.port, &auth);
            ASSERT_FALSE(p->Uid().empty());
            secrets[w] = auth.refreshSecret;
            rooms[w] = NewCode();
            ASSERT_FALSE(p->Set("salas/" + rooms[w], RoomFields(rooms[w], p->Uid())).error);
            // The thread takes over the connection through the shared pointer. std::ref is needed
            // because std::thread copies its arguments, and a copied flag or counter would not be
            // shared.
            writers.emplace_back(WriteBalls, std::shared_ptr<WsClient>(std::move(p)), "salas/" + rooms[w],
                                 std::ref(stop), std::ref(acked[w]), std::ref(total));
        }
        // Eight writers of 75 balls could make 600 writes, so stopping at 150 leaves plenty unsent
        // when the kill comes. The deadline keeps a stalled server from hanging the test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (total < 150 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Has to be fetched before the kill, while there is still a process to answer.
        auto metrics = Http(child.port, boost::beast::http::verb::get, "/metrics");
        child.Kill(); // writes still in flight
        // Set after the kill on purpose: set earlier, it would let the writers finish their
        // current write and go quiet before the process died.
        stop = true;
        for (auto& t : writers)
            t.join();
        // Checked after the joins, since a failed ASSERT leaves the function and destroying a
        // joinable thread ends the program.
        ASSERT_GE(total.load(), 150) << "the writers did not get going";
        // Some transactions carried more than one commit, or this test proves nothing about groups.
        EXPECT_LT(MetricValue(metrics.body, "bingo_commit_batches_total"),
                  MetricValue(metrics.body, "bingo_batched_commits_total"))
            << metrics.body;
    }
    Child again;
    ASSERT_TRUE(again.Start(dir));
    auto refreshed = Http(again.port, boost::beast::http::verb::post, "/v0/auth/refresh",
                          nlohmann::json{{"refreshSecret", secrets[0]}}.dump());
    ASSERT_EQ(refreshed.status, 200);
    auto auth = cloud::AuthReplyFromJson(refreshed.Json());
    ASSERT_TRUE(auth.Ok());
    WsClient c(again.port);
    ASSERT_FALSE(c.Call(nlohmann::json{{"op", "auth"}, {"token", auth->token}}).error);
    for (int w = 0; w < kWriters; ++w) {
        auto room = cloud::ReplyDocument(c.Get("salas/" + rooms[w]));
        ASSERT_TRUE(room.Ok() && room->exists) << w;
        auto n = static_cast<int>(room->fields.at("numeros_salidos").AsArray().size());
        // Every acknowledged ball is there; one more may have committed with its answer lost.
        EXPECT_GE(n, acked[w].load()) << "writer " << w;
        // A writer has at most one write outstanding, so with 19 acknowledged the stored list may
        // hold 19 or 20 balls, never 21.
        EXPECT_LE(n, acked[w].load() + 1) << "writer " << w;
    }
    again.Kill();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(Durability, GroupedSignInsLoseNoAcknowledgedAccountOnKillNine) {
    // Players signing in at the same instant share storage transactions; each one answered must
    // still sign in again after SIGKILL.
    constexpr int kPlayers = 16; // within one address's sign-in burst
    auto dir = MakeTempDir();
    std::vector<cloud::AuthReply> accounts(kPlayers);
    {
        Child child;
        ASSERT_TRUE(child.Start(dir));
        // Holds the threads back until all of them exist. Without it the first sign-ins could be
        // over before the last thread started, and none would share a transaction.
        std::atomic<bool> go = false;
        std::vector<std::thread> players;
        for (int i = 0; i < kPlayers; ++i)
            players.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                // Each thread writes only its own slot of a vector that is not resized, so no lock
                // is needed; the joins come before any slot is read.
                accounts[i] = SignIn(child.port);
            });
        go = true;
        for (auto& t : players)
            t.join();
        auto metrics = Http(child.port, boost::beast::http::verb::get, "/metrics");
        child.Kill();
        for (const auto& a : accounts)
            ASSERT_FALSE(a.uid.empty()) << "a sign-in failed";
        // The directory is new and nothing else signs in, so the count must be exactly the sixteen
        // players.
        EXPECT_EQ(MetricValue(metrics.body, "bingo_batched_accounts_total"), kPlayers) << metrics.body;
        // Sixteen accounts in fewer than sixteen batches means at least one batch carried two or
        // more.
        EXPECT_LT(MetricValue(metrics.body, "bingo_account_batches_total"), kPlayers)
            << "no two sign-ins shared a transaction\n"
            << metrics.body;
    }
    Child again;
    ASSERT_TRUE(again.Start(dir));
    for (const auto& a : accounts) {
        auto refreshed = Http(again.port, boost::beast::http::verb::post, "/v0/auth/refresh",
                              nlohmann::json{{"refreshSecret", a.refreshSecret}}.dump());
        ASSERT_EQ(refreshed.status, 200) << refreshed.body;
        auto auth = cloud::AuthReplyFromJson(refreshed.Json());
        ASSERT_TRUE(auth.Ok());
        // The same uid shows that the stored account was found again, not that a new one was made
        // for the secret.
        EXPECT_EQ(auth->uid, a.uid);
    }
    again.Kill();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
