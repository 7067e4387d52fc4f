// The page's cloud client against a real bingo-cloud, in WebAssembly under Node's fetch and
// WebSocket:
//   node --experimental-websocket page_client_check.js ws://127.0.0.1:PORT/v0/ws ws://127.0.0.1:DEADPORT/v0/ws
// Sign-in, then set, get, update, delete of the player's own document, each confirmed by the
// server's copy and seen by a document and a query listener; a refused write reports the
// server's error and is not kept; a write made while the session is cut is sent on the next one
// and the listeners pick up again; a stopped listener hears nothing more; a client whose cloud
// is unreachable fails its sign-in as unavailable; a listener on an unknown collection is refused;
// two transactions at once, each reading two documents, both count (one after a conflict), and a
// transaction's own error comes back with nothing committed; a transaction reads a listened
// document from its snapshot, and one with nothing to commit asks the server again; the remote configuration is
// fetched, then found unchanged; an analytics event is answered by the server (the script then finds it stored); a
// second client on the first one's kept account signs in as the same player, and one whose kept account the server does
// not know becomes a new player; house ads come with their pictures (an animated banner, a native ad with its icon; an
// impression reported), an unknown unit is not found; a picture loads once and then comes from memory, a missing one is
// not found; a write queued while the cloud is unreachable is sent by the next client on the same data folder. Exits 0
// when all held, 1 with a line otherwise.

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/client/Client.h"
#include "cloud/client/HouseAds.h"
#include "cloud/client/ImageLoader.h"

namespace {

using cloud::Result;
using cloud::Status;

std::unique_ptr<cloud::Client> client;
std::unique_ptr<cloud::Client> unreachable;
std::unique_ptr<cloud::Client> again;
std::string uid;
std::string sessionAddress;
std::string unreachableAddress;
std::string httpBase; ///< "http://127.0.0.1:PORT" of the live cloud
std::unique_ptr<cloud::HouseAds> ads;
cloud::SecretStore kept = cloud::MakeMemorySecretStore(); ///< the first client's account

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
        std::printf(
            "page client check: signed in as %s; set, get, update, delete, listeners, transactions, configuration, "
            "refusal, resend after a cut, an unreachable cloud, an event, the kept account, house ads and pictures "
            "all held\n",
            uid.c_str());
        client.reset();
        unreachable.reset();
        again.reset();
        ads.reset();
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

// Polls until that client has nothing pending (every write and event answered).
void WaitForNoPendingWrites(std::unique_ptr<cloud::Client>& which) {
    emscripten_set_timeout(
        [](void* data) {
            auto& c = *static_cast<std::unique_ptr<cloud::Client>*>(data);
            if (c->PendingWrites() == 0)
                Next();
            else
                WaitForNoPendingWrites(c);
        },
        20, &which);
}

std::int64_t ExpOf(const cloud::Document& doc) {
    const auto it = doc.fields.find("exp");
    return !doc.exists ? -1 : it == doc.fields.end() ? -2 : it->second.AsInt();
}

// Reads the player's document from the server and checks its "exp" (-1: absent).
void ExpectServerExp(std::int64_t exp) {
    client->Get(Own(), [exp](Result<cloud::DocumentSnapshot> r) {
        if (!r)
            Fail("get failed: " + r.Err().code);
        if (r->fromCache)
            Fail("a signed-in get answered from the cache");
        const std::int64_t got = ExpOf(r->doc);
        if (got != exp)
            Fail("the server's exp is " + std::to_string(got) + ", expected " + std::to_string(exp));
        Next();
    });
}

// The listeners' view: the last "exp" each saw (-1: absent), and what the current step waits for.
std::int64_t docSeen = -3;
std::int64_t querySeen = -3;
std::int64_t waitedExp = -3;
cloud::ListenerId docListener = 0;
bool cut = false; ///< the session was cut on purpose
cloud::ListenerId queryListener = 0;
cloud::ListenerId ownListener = 0; ///< the transactions' listener

void SawChange() {
    if (waitedExp != -3 && docSeen == waitedExp && querySeen == waitedExp) {
        waitedExp = -3;
        Next();
    }
}

// Both listeners have shown `exp` (-1: the document gone).
void ExpectListenersSee(std::int64_t exp) {
    waitedExp = exp;
    SawChange();
}

void StartListeners() {
    docListener = client->ListenDocument(Own(), [](Result<cloud::DocumentSnapshot> r) {
        if (!r || (r->fromCache && !cut))
            Fail("the document listener failed or answered from the cache while online");
        if (r->fromCache)
            return; // the offline page shows its own write; the server's state follows
        docSeen = ExpOf(r->doc);
        SawChange();
    });
    cloud::Query query;
    query.collection = "ranking";
    query.where.push_back(cloud::Filter{"idUsuario", cloud::Filter::Op::Equal, {cloud::Value(uid)}});
    queryListener = client->ListenQuery(query, [](Result<cloud::QuerySnapshot> r) {
        if (!r || (r->fromCache && !cut))
            Fail("the query listener failed or answered from the cache while online");
        if (r->fromCache)
            return;
        if (r->docs.size() > 1)
            Fail("the query holds " + std::to_string(r->docs.size()) + " documents");
        for (const auto& change : r->changes)
            if (change.doc.path != Own())
                Fail("a change of another document: " + change.doc.path);
        querySeen = r->docs.empty() ? -1 : ExpOf(r->docs.front());
        SawChange();
    });
}

// Runs a transaction on the player's document that adds `add` to its "exp" (0: reads only), and
// checks its answer and how many times its function ran (`why`: what too many runs mean).
void ExpectOwnTransaction(std::int64_t add, std::int64_t answer, int runs, const std::string& what,
                          const std::string& why) {
    auto ran = std::make_shared<int>(0);
    client->RunTransaction(
        [add, ran](cloud::Transaction& tx) -> Result<cloud::Value> {
            ++*ran;
            auto own = tx.Get(Own());
            if (!own)
                return own.Err();
            if (add != 0)
                tx.Set(Own(), {{"idUsuario", uid}, {"exp", ExpOf(*own) + add}}, cloud::SetMode::Replace);
            return cloud::Value(ExpOf(*own) + add);
        },
        [answer, runs, what, why, ran](Result<cloud::Value> r) {
            if (!r || r->AsInt() != answer)
                Fail(what + " did not answer " + std::to_string(answer));
            if (*ran != runs)
                Fail(what + " ran " + std::to_string(*ran) + " times, not " + std::to_string(runs) + ": " + why);
            Next();
        });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        Fail("usage: LIVE_URL REFUSED_URL");
    sessionAddress = argv[1];
    unreachableAddress = argv[2];
    httpBase = "http" + sessionAddress.substr(2, sessionAddress.rfind("/v0/ws") - 2);
    {
        cloud::HouseAdsOptions options;
        options.url = httpBase;
        options.post = Post;
        ads = std::make_unique<cloud::HouseAds>(std::move(options));
    }
    {
        auto options = Options(argv[1]);
        options.secrets = kept;
        client = std::make_unique<cloud::Client>(std::move(options));
    }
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
        [] {
            cloud::Query unknown;
            unknown.collection = "nowhere";
            client->ListenQuery(unknown, [](Result<cloud::QuerySnapshot> r) {
                if (r)
                    Fail("a listener on an unknown collection was taken");
                Next();
            });
        },
        // The session opens after sign-in; the first write waits for it rather than fail.
        [] {
            StartListeners();
            ExpectListenersSee(-1);
        },
        [] {
            client->Set(Own(), {{"idUsuario", uid}, {"exp", 77}}, cloud::SetMode::Replace, Expect("set"));
        },
        [] { ExpectServerExp(77); },
        [] { ExpectListenersSee(77); },
        [] {
            client->Update(Own(), {{"exp", 78}}, Expect("update"));
        },
        [] { ExpectServerExp(78); },
        [] { ExpectListenersSee(78); },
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
            cut = true;
            client->DropConnection();
            if (client->GetConnectionState() == cloud::ConnectionState::Online)
                Fail("still online after the cut");
            client->Update(Own(), {{"exp", 79}}, Expect("update across a cut"));
        },
        [] { ExpectServerExp(79); },
        [] { ExpectListenersSee(79); },
        [] { client->Delete(Own(), Expect("delete")); },
        [] { ExpectServerExp(-1); },
        [] { ExpectListenersSee(-1); },
        [] {
            client->StopListening(docListener);
            client->StopListening(queryListener);
            docSeen = querySeen = -3;
            client->Set(Own(), {{"idUsuario", uid}, {"exp", 80}}, cloud::SetMode::Replace, Expect("set after stop"));
        },
        [] { ExpectServerExp(80); },
        // A listener would have had its snapshot by the time a get's answer is back; give it more.
        [] {
            emscripten_set_timeout(
                [](void*) {
                    if (docSeen != -3 || querySeen != -3)
                        Fail("a stopped listener was called");
                    Next();
                },
                200, nullptr);
        },
        [] { client->Delete(Own(), Expect("delete again")); },
        // Two increments at once, each reading two documents: one commits, the other conflicts and
        // runs again on the new version, so they count 1 and 2 between them. Each attempt runs
        // the function once per read and once more; the retry starts from the state the server
        // named in its refusal, so it reads only the other document again: 3 + 3 + 2 runs.
        [] {
            auto results = std::make_shared<std::vector<std::int64_t>>();
            static int runs = 0;
            for (int i = 0; i < 2; ++i)
                client->RunTransaction(
                    [](cloud::Transaction& tx) -> Result<cloud::Value> {
                        ++runs;
                        auto other = tx.Get("ranking/someone-else");
                        if (!other)
                            return other.Err();
                        auto own = tx.Get(Own());
                        if (!own)
                            return own.Err();
                        const std::int64_t next = (own->exists ? ExpOf(*own) : 0) + (other->exists ? 100 : 1);
                        tx.Set(Own(), {{"idUsuario", uid}, {"exp", next}}, cloud::SetMode::Replace);
                        return cloud::Value(next);
                    },
                    [results](Result<cloud::Value> r) {
                        if (!r)
                            Fail("a transaction failed: " + r.Err().code + " " + r.Err().message);
                        results->push_back(r->AsInt());
                        if (results->size() == 2) {
                            if (std::min((*results)[0], (*results)[1]) != 1 ||
                                std::max((*results)[0], (*results)[1]) != 2)
                                Fail("the increments counted " + std::to_string((*results)[0]) + " and " +
                                     std::to_string((*results)[1]));
                            if (runs != 8)
                                Fail("the transactions ran " + std::to_string(runs) +
                                     " times, not 8: the retry did not start from the refusing state");
                            Next();
                        }
                    });
        },
        [] { ExpectServerExp(2); },
        [] {
            client->RunTransaction(
                [](cloud::Transaction& tx) -> Result<cloud::Value> {
                    auto own = tx.Get(Own());
                    if (!own)
                        return own.Err();
                    tx.Delete(Own());
                    return cloud::MakeError("failed-precondition", "the function gave up");
                },
                [](Result<cloud::Value> r) {
                    if (r || r.Err().code != "failed-precondition")
                        Fail("a transaction's own error did not come back");
                    Next();
                });
        },
        [] { ExpectServerExp(2); },
        // A transaction on a listened document reads it from the listener's last snapshot: the
        // function runs once and commits. One with nothing to commit asks the server instead: a
        // run on the snapshot, one that finds the read missing, one on the server's state.
        [] {
            static bool ready = false;
            ownListener = client->ListenDocument(Own(), [](Result<cloud::DocumentSnapshot> r) {
                if (!r)
                    Fail("the listener of the transactions failed");
                if (!ready && !r->fromCache && ExpOf(r->doc) == 2) {
                    ready = true;
                    Next();
                }
            });
        },
        [] {
            ExpectOwnTransaction(10, 12, 1, "the transaction on a listened document",
                                 "it asked the server for the listened state");
        },
        [] { ExpectServerExp(12); },
        [] {
            ExpectOwnTransaction(0, 12, 3, "a read-only transaction on a listened document",
                                 "its answer was not made again from the server's read");
        },
        [] {
            client->StopListening(ownListener);
            Next();
        },
        [] { client->Delete(Own(), Expect("delete after the transactions")); },
        // The live cloud is started with {"page_check": "on"}; a second fetch finds it unchanged.
        [] {
            client->FetchAndActivate([](cloud::FetchResult r) {
                if (r.status != cloud::FetchStatus::Success || !r.changed)
                    Fail("the first configuration fetch failed or changed nothing: " + r.failureReason);
                if (client->GetValue("page_check").text != "on" || client->GetValue("absent").exists)
                    Fail("the configuration's values are not the served ones");
                Next();
            });
        },
        [] {
            client->FetchAndActivate([](cloud::FetchResult r) {
                if (r.status != cloud::FetchStatus::Success || r.changed)
                    Fail("the second configuration fetch failed or changed the values");
                if (client->GetValue("page_check").text != "on")
                    Fail("the values went after an unchanged fetch");
                Next();
            });
        },
        [] {
            unreachable->FetchAndActivate([](cloud::FetchResult r) {
                if (r.status != cloud::FetchStatus::Failure || r.failureReason != "error")
                    Fail("an unreachable cloud's configuration fetch did not fail as an error");
                Next();
            });
        },
        [] {
            if (client->PendingWrites() != 0)
                Fail(std::to_string(client->PendingWrites()) + " writes still pending");
            Next();
        },
        // An event leaves the queue once the server has answered it.
        [] {
            client->LogEvent("page_check_event", {{"step", std::int64_t{1}}}, "analytics");
            if (client->PendingWrites() != 1)
                Fail("an event is not pending before it is sent");
            WaitForNoPendingWrites(client);
        },
        // The same device's next page load: the kept account, the same player.
        [] {
            auto options = Options(sessionAddress);
            options.secrets = kept;
            again = std::make_unique<cloud::Client>(std::move(options));
            if (again->CurrentUserId() != uid)
                Fail("the kept account was not read back");
            again->SignInAnonymously([](Result<std::string> r) {
                if (!r || r.Value() != uid)
                    Fail("the kept account signed in as " + (r ? r.Value() : r.Err().code) + ", not " + uid);
                Next();
            });
        },
        // House ads with their pictures, as the page's ad adapters fetch them.
        [] {
            ads->Fetch("page-banner", "banner", [](Result<cloud::HouseAd> r) {
                if (!r)
                    Fail("the banner ad failed: " + r.Err().code + " " + r.Err().message);
                if (r->frames.size() != 2 || !r->frames[0] || r->frames[0]->width <= 0 ||
                    r->frames[0]->rgba.size() != static_cast<std::size_t>(r->frames[0]->width) *
                                                     static_cast<std::size_t>(r->frames[0]->height) * 4)
                    Fail("the banner ad did not bring its two pictures");
                if (r->value != 0.002)
                    Fail("the banner ad's value is not the unit's");
                ads->Report(*r, "impression"); // the script finds it stored afterwards
                Next();
            });
        },
        [] {
            ads->Fetch("page-native", "native", [](Result<cloud::HouseAd> r) {
                if (!r)
                    Fail("the native ad failed: " + r.Err().code + " " + r.Err().message);
                if (r->frames.size() != 1 || !r->icon || r->icon->width <= 0 || r->title != "Page check" ||
                    r->callToAction != "Open")
                    Fail("the native ad came without its picture, icon or texts");
                Next();
            });
        },
        [] {
            ads->Fetch("nobody-unit", "banner", [](Result<cloud::HouseAd> r) {
                if (r || r.Err().code != "not-found")
                    Fail("an unknown ad unit was not answered as not found");
                Next();
            });
        },
        // Pictures by address: a download, then memory.
        [] {
            client->Images().Load(httpBase + "/play/native_icon.png", [](Result<cloud::ImagePtr> r) {
                if (!r || !*r || (*r)->width <= 0)
                    Fail("a picture did not load: " + (r ? std::string("empty") : r.Err().message));
                Next();
            });
        },
        [] {
            client->Images().Load(httpBase + "/play/native_icon.png", [](Result<cloud::ImagePtr> r) {
                const auto stats = client->Images().GetStats();
                if (!r || stats.downloads != 1 || stats.memoryHits != 1)
                    Fail("a picture loaded twice was downloaded " + std::to_string(stats.downloads) + " times");
                Next();
            });
        },
        [] {
            client->Images().Load(httpBase + "/play/missing.png", [](Result<cloud::ImagePtr> r) {
                if (r || r.Err().code != "not-found")
                    Fail("a missing picture was not answered as not found");
                Next();
            });
        },
        // A kept account this server does not know (a new database): a new player.
        [] {
            auto options = Options(sessionAddress);
            options.secrets = cloud::MakeMemorySecretStore();
            options.secrets.set("cloud.player_id", "nobody-here");
            options.secrets.set("cloud.refresh_secret", "not-a-secret-of-this-server");
            again = std::make_unique<cloud::Client>(std::move(options));
            again->SignInAnonymously([](Result<std::string> r) {
                if (!r || r.Value().empty() || r.Value() == "nobody-here" || r.Value() == uid)
                    Fail("an unknown kept account did not become a new player: " + (r ? r.Value() : r.Err().code));
                Next();
            });
        },
        // A write made while the cloud cannot be reached stays queued in the data folder; the next
        // client on that folder (the page's next visit) sends it.
        [] {
            auto options = Options(unreachableAddress);
            options.secrets = kept;
            options.dataDir = "/page-check";
            again = std::make_unique<cloud::Client>(std::move(options));
            again->Set(Own(), {{"idUsuario", uid}, {"exp", 321}}, cloud::SetMode::Replace);
            if (again->PendingWrites() != 1)
                Fail("a write made offline is not pending");
            again.reset();
            options = Options(sessionAddress);
            options.secrets = kept;
            options.dataDir = "/page-check";
            again = std::make_unique<cloud::Client>(std::move(options));
            if (again->PendingWrites() != 1)
                Fail("the queued write did not outlive its client");
            again->SignInAnonymously([](Result<std::string> r) {
                if (!r)
                    Fail("the next visit did not sign in: " + r.Err().code);
                Next();
            });
        },
        [] { WaitForNoPendingWrites(again); },
        [] { ExpectServerExp(321); },
        // The reported impression is fire and forget: give it a moment to be stored.
        [] { emscripten_set_timeout([](void*) { Next(); }, 300, nullptr); },
    };
    Next();
    emscripten_set_timeout([](void*) { Fail("timed out at step " + std::to_string(nextStep)); }, 20000, nullptr);
    emscripten_exit_with_live_runtime();
}
