// wss:// and https:// end to end: a certificate authority made for the test with the openssl
// command, a server with its certificate, and clients that trust it or do not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "LiveServer.h"
#include "TestSupport.h"
#include "cloud/client/Client.h"
#include "cloud/protocol/Path.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A certificate authority, and server certificates it signs, in one folder.
class TestAuthority {
public:
    explicit TestAuthority(std::filesystem::path dir, std::string name)
        : m_dir(std::move(dir)), m_name(std::move(name)) {
        m_ok = Run(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" + m_name +
            "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " +
            Key().string() + " -out " + Cert().string());
    }
    bool Ok() const { return m_ok; }
    std::filesystem::path Cert() const { return m_dir / (m_name + ".pem"); }
    std::filesystem::path Key() const { return m_dir / (m_name + ".key"); }

    /// Signs a server certificate for `altNames` ("DNS:localhost,IP:127.0.0.1"); false on failure.
    bool Issue(const std::string& server, const std::string& altNames) {
        const auto dir = m_dir.string() + "/";
        std::ofstream(dir + server + ".ext") << "subjectAltName=" << altNames << "\nextendedKeyUsage=serverAuth\n";
        return Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + server +
                   "' -keyout " + dir + server + ".key -out " + dir + server + ".csr") &&
               Run("openssl x509 -req -days 2 -in " + dir + server + ".csr -CA " + Cert().string() + " -CAkey " +
                   Key().string() + " -CAcreateserial -extfile " + dir + server + ".ext -out " + dir + server + ".pem");
    }

private:
    std::filesystem::path m_dir;
    std::string m_name;
    bool m_ok = false;
};

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_ca.Ok()) << "the openssl command is needed (scripts/install-deps)";
        ASSERT_TRUE(m_stranger.Ok());
        ASSERT_TRUE(m_ca.Issue("here", "DNS:localhost,IP:127.0.0.1"));
        ASSERT_TRUE(m_ca.Issue("elsewhere", "DNS:cloud.example.invalid"));
    }
    void Serve(const std::string& server) {
        m_server.Stop();
        m_server.UseTls(m_certs.Path() / (server + ".pem"), m_certs.Path() / (server + ".key"));
        m_server.Start();
    }
    std::unique_ptr<Client> MakeClient(const std::string& url, const std::filesystem::path& ca) {
        ClientOptions o;
        o.url = url;
        o.tlsCaFile = ca;
        o.post = m_queue.Post();
        o.backoffInitial = 50ms;
        return std::make_unique<Client>(std::move(o));
    }
    Result<std::string> SignIn(Client& client) {
        std::optional<Result<std::string>> uid;
        client.SignInAnonymously([&](Result<std::string> r) { uid = std::move(r); });
        EXPECT_TRUE(m_queue.PumpUntil([&] { return uid.has_value(); }));
        return uid.value_or(MakeError("unavailable", "no answer"));
    }

    test::TempDir m_certs;
    TestAuthority m_ca{m_certs.Path(), "test-ca"};
    TestAuthority m_stranger{m_certs.Path(), "stranger-ca"};
    test::TempDir m_serverDir;
    test::LiveServer m_server{m_serverDir.Path()};
    test::MainQueue m_queue;
};

TEST_F(TlsTest, ATrustedCertificateCarriesSignInDocumentsAndFiles) {
    Serve("here");
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto client = MakeClient(m_server.Url(host), m_ca.Cert());
        auto uid = SignIn(*client);
        ASSERT_TRUE(uid.Ok()) << uid.Err().message;
        ASSERT_TRUE(m_queue.PumpUntil([&] { return client->GetConnectionState() == ConnectionState::Online; }));

        std::optional<Status> wrote;
        client->Set("ranking/" + *uid, {{"idUsuario", *uid}, {"exp", 12}}, SetMode::Replace,
                    [&](Status s) { wrote = s; });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return wrote.has_value(); }));
        ASSERT_TRUE(wrote->Ok()) << wrote->Err().message;

        const std::string photo = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
        std::optional<Result<ObjectInfo>> up;
        client->Upload(PhotoObjectName(*uid), photo, "image/png", [&](Result<ObjectInfo> r) { up = std::move(r); });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return up.has_value(); }));
        ASSERT_TRUE(up->Ok()) << up->Err().message;
        EXPECT_EQ(client->DownloadUrl(PhotoObjectName(*uid)).rfind("https://" + host + ":", 0), 0u);
        std::optional<Result<std::string>> down;
        client->Download(PhotoObjectName(*uid), [&](Result<std::string> r) { down = std::move(r); });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return down.has_value(); }));
        ASSERT_TRUE(down->Ok()) << down->Err().message;
        EXPECT_EQ(**down, photo);
    }
}

TEST_F(TlsTest, AServerThatCannotProveItsNameIsNeverTalkedTo) {
    struct Case {
        const char* what;
        const char* server;
        bool trustTestCa;
        bool trustStranger;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"only the system's trust store", "here", false, false, false},
        {"a CA that did not sign it", "here", false, true, false},
        {"a certificate for another name", "elsewhere", true, false, false},
        {"plain ws:// to a TLS port", "here", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(c.server);
        std::string url = m_server.Url();
        if (c.plain)
            url.replace(0, 3, "ws");
        auto client = MakeClient(url, c.trustTestCa     ? m_ca.Cert()
                                      : c.trustStranger ? m_stranger.Cert()
                                                        : std::filesystem::path());
        auto uid = SignIn(*client);
        ASSERT_FALSE(uid.Ok());
        EXPECT_EQ(uid.Err().code, "unavailable");
        EXPECT_NE(client->GetConnectionState(), ConnectionState::Online);
    }
}

TEST_F(TlsTest, AServerWithoutItsKeyOrWithAForeignKeyDoesNotStart) {
    ServerOptions o;
    o.port = 0;
    o.dataDir = m_serverDir.Path();
    const auto cert = m_certs.Path() / "here.pem";
    struct Case {
        const char* what;
        std::filesystem::path cert, key;
    };
    const std::vector<Case> cases = {
        {"no key", cert, {}},
        {"missing key file", cert, m_certs.Path() / "nothing.key"},
        {"the key of another certificate", cert, m_certs.Path() / "elsewhere.key"},
        {"a key given as the certificate", m_certs.Path() / "here.key", m_certs.Path() / "here.key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        o.tlsCertFile = c.cert;
        o.tlsKeyFile = c.key;
        Server server;
        auto started = server.Start(o);
        EXPECT_FALSE(started.Ok());
    }
}

} // namespace
} // namespace cloud
