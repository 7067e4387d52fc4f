// The browser transport against a real bingo-cloud, in WebAssembly under Node's WebSocket:
//   node --experimental-websocket browser_socket_check.js ws://127.0.0.1:PORT/v0/ws ws://127.0.0.1:DEADPORT/v0/ws
// A ping is answered on the same session; a refused address reports its close; a socket deleted
// before its close is never heard from again. Exits 0 when all held, 1 with a line otherwise.

#include "cloud/client/BrowserSocket.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The sockets are globals because the callbacks run after main has ended and capture nothing.
std::unique_ptr<cloud::BrowserSocket> live;
std::unique_ptr<cloud::BrowserSocket> refused;
std::unique_ptr<cloud::BrowserSocket> dropped;
bool pinged = false;
bool refusedReported = false;
// Counts calls from the deleted socket; the check passes only while this stays 0.
int droppedCalls = 0;

// The forced exit does not return, so the code after a failed check needs no return of its own.
void Fail(const std::string& why) {
    std::fprintf(stderr, "browser socket check: %s\n", why.c_str());
    emscripten_force_exit(1);
}

// The ping reply and the refusal can arrive in either order, so both handlers call this and the
// later one ends the run. The live socket is deleted first, so its closed handler can't report a
// failure during the exit.
void FinishWhenDone() {
    if (pinged && refusedReported) {
        live.reset();
        std::printf("browser socket check: ping answered, refusal reported, deleted socket silent\n");
        emscripten_force_exit(droppedCalls == 0 ? 0 : 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        Fail("usage: LIVE_URL REFUSED_URL");
    cloud::BrowserSocket::Handlers liveHandlers;
    liveHandlers.opened = [] {
        if (!live->Send(R"({"id":7,"op":"ping"})"))
            Fail("the open socket would not send");
    };
    liveHandlers.message = [](std::string text) {
        // Parsing without exceptions gives a discarded value for bad text. That is tested first,
        // and the defaults -1 and false make a missing field fail like a wrong one.
        auto reply = nlohmann::json::parse(text, nullptr, false);
        if (reply.is_discarded() || reply.value("id", -1) != 7 || !reply.value("ok", false))
            Fail("unexpected reply " + text);
        pinged = true;
        FinishWhenDone();
    };
    liveHandlers.closed = [](unsigned short code, std::string reason) {
        Fail("the live session closed: " + std::to_string(code) + " " + reason);
    };
    live = cloud::BrowserSocket::Open(argv[1], liveHandlers);
    if (!live)
        Fail("the browser refused the live address");
    // The browser opens sockets from its event loop, which can't run until main ends, so this
    // socket is still connecting and Send must return false.
    if (live->Send("early"))
        Fail("a socket still opening took a frame");

    cloud::BrowserSocket::Handlers refusedHandlers;
    refusedHandlers.closed = [](unsigned short code, std::string) {
        if (refused->IsOpen())
            Fail("a refused socket reads as open");
        // 1000 is the WebSocket code for a normal closure. A refused connection has to report
        // another, such as 1006.
        refusedReported = code != 1000;
        if (!refusedReported)
            Fail("a refused socket closed cleanly");
        FinishWhenDone();
    };
    refused = cloud::BrowserSocket::Open(argv[2], refusedHandlers);
    if (!refused)
        Fail("the browser refused the second address at once");

    cloud::BrowserSocket::Handlers droppedHandlers;
    droppedHandlers.opened = [] { ++droppedCalls; };
    droppedHandlers.closed = [](unsigned short, std::string) { ++droppedCalls; };
    // The live address is used so that this socket would really open if deleting it at once did
    // not silence it.
    dropped = cloud::BrowserSocket::Open(argv[1], droppedHandlers);
    dropped.reset();

    // Ends the run as failed after ten seconds if an expected event does not come.
    emscripten_set_timeout([](void*) { Fail("timed out"); }, 10000, nullptr);
    // Leaves main but keeps the runtime alive, without which the callbacks would not run.
    emscripten_exit_with_live_runtime();
}
