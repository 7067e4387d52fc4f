// Nothing acknowledged is lost when the bingo-cloud process is killed with SIGKILL.

#include "ServerFixture.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace cloudtest;
using cloud::Map;

namespace {

// Runs the real executable on a free port; reads its "listening on HOST:PORT" line.
struct Child {
    pid_t pid = -1;
    unsigned short port = 0;

    bool Start(const std::filesystem::path& dataDir) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(BINGO_CLOUD_EXE, BINGO_CLOUD_EXE, "--listen", "127.0.0.1:0", "--data-dir", dataDir.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[256] = {};
        bool ok = fgets(line, sizeof line, out) != nullptr;
        fclose(out);
        if (!ok) return false;
        std::string text(line);
        auto colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        port = static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
        return true;
    }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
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
        token = auth.refreshSecret;
        std::string code = NewCode();
        ASSERT_FALSE(p->Set("salas/" + code, RoomFields(code, p->Uid())).error);
        cloud::Array drawn;
        for (int ball = 1; ball <= 40; ++ball) {
            drawn.insert(drawn.begin(), cloud::Value(ball));
            auto r = p->Set("salas/" + code, Map{{"numeros_salidos", drawn}});
            ASSERT_FALSE(r.error);
        }
        uids.push_back(code);
        child.Kill(); // right after the last acknowledgement
    }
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
    ASSERT_EQ(drawn.size(), 40u);
    EXPECT_EQ(drawn.front(), cloud::Value(40));
    again.Kill();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
