// The page's cloud client against a real bingo-cloud, in WebAssembly under Node's fetch and
// WebSocket:
//   node --experimental-websocket page_client_check.js ws://127.0.0.1:PORT/v0/ws ws://127.0.0.1:DEADPORT/v0/ws
// Sign-in, then set, get, update, delete of the player's own document, each confirmed by the
// server's copy; a refused write reports the server's error and is not kept; a write made while
// the session is cut is sent on the next one; a client whose cloud is unreachable fails its
// sign-in as unavailable. Exits 0 when all held, 1 with a line otherwise.

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/client/Client.h"

namespace {

using cloud::Result;
using cloud::Status;

std::unique_ptr<cloud::Client> client;
std::unique_ptr<cloud::Client> unreachable;
std::string uid;

void Fail(const std::string& why) {
    std::fprintf(stderr, "page client check: %s\n", why.c_str());
    emscripten_force_exit(1);
}

// The page's poster: each callback runs from the browser's event loop, never inline.
void Post(std::function<void()> fn) {
    emscripten_set_timeout(
        [](void* data) {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
            (*f)();
        },
        0, new std::function<void()>(std::move(fn)));
}

cloud::ClientOptions Options(const std::string& sessionUrl) {
    cloud::ClientOptions options;
    // The client takes the cloud's address; the session's path is its own.
    options.url = sessionUrl.substr(0, sessionUrl.rfind("/v0/ws"));
    options.post = Post;
    options.backoffInitial = std::chrono::milliseconds(20);
    options.backoffMax = std::chrono::milliseconds(100);
    return options;
}

std::string Own() { return "ranking/" + uid; }

// Steps run one after another, each started by the previous one's answer.
std::vector<std::function<void()>> steps;
std::size_t nextStep = 0;
void Next() {
    if (nextStep == steps.size()) {
        std::printf("page client check: signed in as %s; set, get, update, delete, refusal, resend after a cut "
                    "and an unreachable cloud all held\n",
                    uid.c_str());
        client.reset();
        unreachable.reset();
        emscripten_force_exit(0);
    }
    steps[nextStep++]();
}

std::function<void(Status)> Expect(const std::string& what, const std::string& code = "") {
    return [what, code](Status s) {
        const std::string got = s ? "" : s.Err().code;
        if (got != code)
            Fail(what + ": expected '" + code + "', got '" + got + "'" + (s ? "" : " " + s.Err().message));
        Next();
    };
}

// Reads the player's document from the server and checks its "exp" (-1: absent).
void ExpectServerExp(std::int64_t exp) {
    client->Get(Own(), [exp](Result<cloud::DocumentSnapshot> r) {
        if (!r)
            Fail("get failed: " + r.Err().code);
        if (r->fromCache)
            Fail("a signed-in get answered from the cache");
        const auto it = r->doc.fields.find("exp");
        const std::int64_t got = !r->doc.exists ? -1 : it == r->doc.fields.end() ? -2 : it->second.AsInt();
        if (got != exp)
            Fail("the server's exp is " + std::to_string(got) + ", expected " + std::to_string(exp));
        Next();
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        Fail("usage: LIVE_URL REFUSED_URL");
    client = std::make_unique<cloud::Client>(Options(argv[1]));
    unreachable = std::make_unique<cloud::Client>(Options(argv[2]));
    steps = {
        [] {
            unreachable->SignInAnonymously([](Result<std::string> r) {
                if (r || r.Err().code != "unavailable")
                    Fail("an unreachable cloud's sign-in did not fail as unavailable");
                Next();
            });
        },
        [] {
            client->SignInAnonymously([](Result<std::string> r) {
                if (!r || r->empty())
                    Fail("sign-in failed: " + (r ? std::string("no id") : r.Err().message));
                uid = *r;
                if (client->CurrentUserId() != uid)
                    Fail("CurrentUserId is not the signed-in player");
                Next();
            });
        },
        // The session opens after sign-in; the first write waits for it rather than fail.
        [] { client->Set(Own(), {{"idUsuario", uid}, {"exp", 77}}, cloud::SetMode::Replace, Expect("set")); },
        [] { ExpectServerExp(77); },
        [] { client->Update(Own(), {{"exp", 78}}, Expect("update")); },
        [] { ExpectServerExp(78); },
        [] {
            client->Set("ranking/someone-else", {{"idUsuario", "someone-else"}, {"exp", 1}}, cloud::SetMode::Replace,
                        Expect("another player's document", "permission-denied"));
        },
        [] {
            client->Get("ranking/someone-else", [](Result<cloud::DocumentSnapshot> r) {
                if (!r || r->doc.exists)
                    Fail("the refused write shows as stored");
                Next();
            });
        },
        [] {
            client->DropConnection();
            if (client->GetConnectionState() == cloud::ConnectionState::Online)
                Fail("still online after the cut");
            client->Update(Own(), {{"exp", 79}}, Expect("update across a cut"));
        },
        [] { ExpectServerExp(79); },
        [] { client->Delete(Own(), Expect("delete")); },
        [] { ExpectServerExp(-1); },
        [] {
            if (client->PendingWrites() != 0)
                Fail(std::to_string(client->PendingWrites()) + " writes still pending");
            Next();
        },
    };
    Next();
    emscripten_set_timeout([](void*) { Fail("timed out at step " + std::to_string(nextStep)); }, 20000, nullptr);
    emscripten_exit_with_live_runtime();
}
