// Fuzz target over the message parser and the live dispatcher: every input is parsed (the direct
// server-frame decoder must agree with the general parser), round-tripped, planned as a commit
// against a small in-memory state, and sent as a frame to a real server, which must still answer a
// ping afterwards.

#include "TestClient.h"
#include "cloud/protocol/DirectDecode.h"
#include "cloud/protocol/Messages.h"
#include "cloud/server/Rules.h"
#include "cloud/server/Server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

class MemoryReader final : public cloud::TxnReader {
public:
    MemoryReader() {
        cloud::Map room{{"id", "abc123"}, {"id_creador", "host"}, {"iniciado", false}, {"premio_line", cloud::Map{}}};
        m_docs["salas/abc123"] = cloud::Document{"salas/abc123", true, 3, room};
        m_docs["salas/abc123/usuarios/fuzzer"] =
            cloud::Document{"salas/abc123/usuarios/fuzzer", true, 2, {{"idUsuario", "fuzzer"}}};
    }
    cloud::Result<cloud::Document> Get(const std::string& path) override {
        auto it = m_docs.find(path);
        if (it != m_docs.end())
            return it->second;
        return cloud::Document{path, false, 0, {}};
    }
    cloud::Result<std::int64_t> Count(const std::string& collection) override {
        std::int64_t n = 0;
        for (const auto& [path, doc] : m_docs)
            if (path.rfind(collection + "/", 0) == 0 && path.find('/', collection.size() + 1) == std::string::npos)
                ++n;
        return n;
    }

private:
    std::map<std::string, cloud::Document> m_docs;
};

// The harness's own request ids, far from those the inputs carry.
constexpr std::int64_t kHarnessIds = 4'000'000'000'000'000'000;

struct Live {
    cloud::Server server;
    unsigned short port = 0;
    std::unique_ptr<cloudtest::WsClient> client;
    std::filesystem::path dir;
};

Live& GetLive() {
    static Live* live = [] {
        auto* l = new Live;
        std::string tmpl = (std::filesystem::temp_directory_path() / "bingo-cloud-fuzz-XXXXXX").string();
        l->dir = mkdtemp(tmpl.data());
        cloud::ServerOptions o;
        o.port = 0;
        o.dataDir = l->dir;
        o.requestsPerSecond = 1e9;
        o.requestBurst = 1e9;
        auto port = l->server.Start(o);
        if (!port)
            std::abort();
        l->port = *port;
        l->client = cloudtest::WsClient::SignedIn(*port);
        if (!l->client || l->client->Uid().empty())
            std::abort();
        l->client->SetNextId(kHarnessIds);
        std::atexit([] {
            auto& g = GetLive();
            g.client.reset();
            g.server.Stop();
            std::error_code ec;
            std::filesystem::remove_all(g.dir, ec);
        });
        return l;
    }();
    return *live;
}

// Whether two JSON trees have the same types throughout: their text cannot tell unsigned 5 from
// signed 5.
bool SameTypes(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_structured())
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k)
            if (!SameTypes(*i, *k))
                return false;
    return true;
}

// The direct decoder declines the input or gives the general parser's message, as the text
// written back from both shows (a double's sign of zero included).
void CheckDirectDecode(std::string_view text) {
    auto direct = cloud::DecodeServerMessageDirect(text);
    if (!direct)
        return;
    auto general = cloud::ParseServerMessageGeneral(text);
    if (!general || cloud::SerializeServerMessage(*direct) != cloud::SerializeServerMessage(*general))
        std::abort();
    if (const auto* reply = std::get_if<cloud::Reply>(&*direct))
        if (!SameTypes(reply->result, std::get<cloud::Reply>(*general).result))
            std::abort();
}

void CheckOffline(std::string_view text) {
    (void)cloud::PeekRequestId(text);
    (void)cloud::ParseServerMessage(text);
    CheckDirectDecode(text);
    auto request = cloud::ParseRequest(text);
    if (!request)
        return;
    // What was accepted must serialize to something accepted again, unchanged.
    std::string again = cloud::SerializeRequest(*request);
    auto back = cloud::ParseRequest(again);
    if (!back || cloud::SerializeRequest(*back) != again)
        std::abort();
    cloud::CommitRequest commit;
    if (auto* c = std::get_if<cloud::CommitRequest>(&request->body))
        commit = *c;
    else if (auto* s = std::get_if<cloud::SetRequest>(&request->body))
        commit.writes.push_back({cloud::Write::Kind::Set, s->path, s->fields, s->merge});
    else if (auto* u = std::get_if<cloud::UpdateRequest>(&request->body))
        commit.writes.push_back({cloud::Write::Kind::Update, u->path, u->fields, false});
    else
        return;
    MemoryReader reader;
    (void)cloud::PlanCommit("fuzzer", commit, cloud::Limits{})(reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckOffline(text);
    Live& live = GetLive();
    live.client->SendRaw(text);
    // The server must still be answering: a ping comes back (other messages are skipped). A
    // frame that breaks the WebSocket rules (invalid UTF-8) closes that connection, so then a
    // new connection must be served.
    auto reply = live.client->Call(nlohmann::json{{"op", "ping"}});
    for (int attempt = 0; reply.error && !live.client->Open() && attempt < 3; ++attempt) {
        live.client = cloudtest::WsClient::SignedIn(live.port);
        live.client->SetNextId(kHarnessIds);
        reply = live.client->Call(nlohmann::json{{"op", "ping"}});
    }
    if (reply.error) {
        auto health = cloudtest::Http(live.port, boost::beast::http::verb::get, "/healthz");
        std::fprintf(stderr, "server stopped answering: %s (healthz %d)\n", reply.error->message.c_str(),
                     health.status);
        std::abort();
    }
    return 0;
}
