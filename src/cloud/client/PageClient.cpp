// The page's cloud client (web build only). A page has one thread and no Asio I/O: sign-in goes
// over the browser's fetch and the session over its WebSocket (BrowserSocket), each answer a
// callback between frames. Without a cloud address it answers as a desktop client without one
// does: reads from the server fail as unavailable, and this device's own writes show in the
// local cache (and in reads and listeners from it) and stay pending. The account is kept in the
// data folder (IndexedDB in a page) and signed in again through its refresh secret, as on the
// desktop; an expired token is refreshed before the next session. Signed in, gets go to the
// server, writes and events are sent in order (each done on the server's answer), listeners
// follow the server and transactions run with each read a continuation; remote configuration
// comes over fetch. Uploads, downloads, pictures and push are not connected yet. Every result
// goes through ClientOptions::post, never inline, as on the desktop.
#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <spdlog/spdlog.h>

#include <cassert>
#include <deque>
#include <list>
#include <map>
#include <set>

#include "cloud/client/Backoff.h"
#include "cloud/client/BrowserSocket.h"
#include "cloud/client/Client.h"
#include "cloud/client/ClientShared.h"
#include "cloud/client/DocumentCache.h"
#include "cloud/client/Endpoint.h"
#include "cloud/client/HouseAdReply.h"
#include "cloud/client/HouseAds.h"
#include "cloud/client/ImageLoader.h"
#include "cloud/client/SecretStore.h"
#include "cloud/client/WriteQueue.h"
#include "cloud/protocol/Path.h"

namespace cloud {

namespace {
// The account kept in /data, under the desktop client's keys.
constexpr const char* kKeyUid = "cloud.player_id";
constexpr const char* kKeySecret = "cloud.refresh_secret";
} // namespace

// ---- the browser's fetch -------------------------------------------------------------------

namespace {

// A GET or a JSON POST through the browser's fetch: its status (0 when the request failed or
// outlived `timeoutMs`) and its body's bytes go to the callback registered under the request's
// number, on the page's thread.
std::map<int, std::function<void(int status, std::string body)>>& FetchCallbacks() {
    static std::map<int, std::function<void(int, std::string)>> callbacks;
    return callbacks;
}

std::string& FetchBody() {
    static std::string body;
    return body;
}

// clang-format off
EM_JS(void, bingo_page_fetch, (int request, const char* method, const char* url, const char* ifNoneMatch,
                               const char* body, int timeoutMs), {
    var init = {method: UTF8ToString(method), headers: {}};
    if (init.method === "POST") {
        init.headers["Content-Type"] = "application/json";
        init.body = UTF8ToString(body);
    }
    var tag = UTF8ToString(ifNoneMatch);
    if (tag) init.headers["If-None-Match"] = tag;
    if (timeoutMs > 0 && typeof AbortSignal !== "undefined" && AbortSignal.timeout)
        init.signal = AbortSignal.timeout(timeoutMs);
    fetch(UTF8ToString(url), init)
        .then(function(r) { return r.arrayBuffer().then(function(b) { return [r.status, new Uint8Array(b)]; }); })
        .then(function(answer) {
            // The buffer first: making it may grow the memory, which replaces HEAPU8.
            var at = _bingo_page_fetch_buffer(answer[1].length);
            HEAPU8.set(answer[1], at);
            _bingo_page_fetch_done(request, answer[0]);
        }, function() { _bingo_page_fetch_done(request, 0); });
});
// clang-format on

void PageFetch(const char* method, const std::string& url, const std::string& ifNoneMatch, const std::string& body,
               std::function<void(int, std::string)> done, int timeoutMs = 0) {
    static int nextRequest = 1;
    const int request = nextRequest++;
    FetchCallbacks()[request] = std::move(done);
    bingo_page_fetch(request, method, url.c_str(), ifNoneMatch.c_str(), body.c_str(), timeoutMs);
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* bingo_page_fetch_buffer(int size) {
    FetchBody().assign(static_cast<std::size_t>(size), '\0');
    return FetchBody().data();
}

EMSCRIPTEN_KEEPALIVE void bingo_page_fetch_done(int request, int status) {
    auto it = FetchCallbacks().find(request);
    std::string body = status == 0 ? std::string() : std::move(FetchBody());
    FetchBody().clear();
    if (it == FetchCallbacks().end())
        return;
    auto done = std::move(it->second);
    FetchCallbacks().erase(it);
    done(status, std::move(body));
}

} // extern "C"

// ---- pictures ------------------------------------------------------------------------------

// Pictures by address over the browser's fetch (which keeps its own HTTP cache), decoded once
// and kept in memory within the budget, the least recently used given up first.
struct ImageLoader::State {
    using Entry = std::pair<std::string, ImagePtr>;
    ImageLoaderOptions options;
    std::list<Entry> recent; ///< most recent first
    std::map<std::string, std::list<Entry>::iterator> byUrl;
    std::size_t bytes = 0;
    std::map<std::string, std::vector<std::function<void(Result<ImagePtr>)>>> loading;
    std::map<std::string, int> generation; ///< a Drop while loading keeps that download out
    Stats stats;

    void Keep(const std::string& url, const ImagePtr& image) {
        Forget(url);
        recent.emplace_front(url, image);
        byUrl[url] = recent.begin();
        bytes += image->rgba.size();
        while (bytes > options.memoryBudget && recent.size() > 1)
            Forget(recent.back().first);
    }
    void Forget(const std::string& url) {
        auto it = byUrl.find(url);
        if (it == byUrl.end())
            return;
        bytes -= it->second->second->rgba.size();
        recent.erase(it->second);
        byUrl.erase(it);
    }
    void Post(std::function<void(Result<ImagePtr>)> done, Result<ImagePtr> result) {
        options.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }
};

ImageLoader::ImageLoader(ImageLoaderOptions options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::Load(const std::string& url, std::function<void(Result<ImagePtr>)> done) {
    State& st = *m_state;
    if (auto it = st.byUrl.find(url); it != st.byUrl.end()) {
        ++st.stats.memoryHits;
        st.recent.splice(st.recent.begin(), st.recent, it->second);
        return st.Post(std::move(done), Result<ImagePtr>(it->second->second));
    }
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return st.Post(std::move(done), Result<ImagePtr>(MakeError("invalid-argument", "not a web address: " + url)));
    auto& waiters = st.loading[url];
    waiters.push_back(std::move(done));
    if (waiters.size() > 1)
        return; // one download serves every caller
    ++st.stats.downloads;
    const int gen = st.generation[url];
    PageFetch("GET", url, "", "", [state = std::weak_ptr<State>(m_state), url, gen](int status, std::string body) {
        auto st = state.lock();
        if (!st)
            return;
        auto waiting = std::move(st->loading[url]);
        st->loading.erase(url);
        Result<ImagePtr> result =
            status == 0     ? Result<ImagePtr>(Unavailable("the picture " + url + " could not be fetched"))
            : status != 200 ? Result<ImagePtr>(MakeError(status == 404 ? "not-found" : "unavailable",
                                                         "the picture " + url + " answered " + std::to_string(status)))
                            : DecodeImage(body);
        if (result && st->generation[url] == gen)
            st->Keep(url, *result);
        for (auto& cb : waiting)
            st->Post(std::move(cb), result);
    });
}

void ImageLoader::Drop(const std::string& url) {
    m_state->Forget(url);
    ++m_state->generation[url];
}

ImageLoader::Stats ImageLoader::GetStats() const { return m_state->stats; }

// ---- house ads -----------------------------------------------------------------------------

// The same requests as the desktop's house-ad client, over the browser's fetch: the ad, then
// its pictures one after another, all within the options' time limit.
struct HouseAds::Impl {
    struct Shared {
        HouseAdsOptions options;
        std::optional<Endpoint> endpoint;
        bool alive = true;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    struct Load {
        std::shared_ptr<Shared> s;
        ServedAd served;
        std::size_t next = 0; ///< the frame to fetch; past the frames, the icon
        double deadline = 0;  ///< emscripten_get_now() milliseconds
        std::function<void(Result<HouseAd>)> done;
    };

    static void Finish(const std::shared_ptr<Load>& load, Result<HouseAd> result) {
        if (!load->s->alive)
            return;
        load->s->options.post([s = load->s, done = std::move(load->done), result = std::move(result)]() mutable {
            if (s->alive)
                done(std::move(result));
        });
    }

    static int TimeLeft(const Load& load) { return static_cast<int>(load.deadline - emscripten_get_now()); }

    static void NextPicture(const std::shared_ptr<Load>& load) {
        const bool icon = load->next >= load->served.framePaths.size();
        if (icon && load->served.iconPath.empty())
            return Finish(load, std::move(load->served.ad));
        const std::string path = icon ? load->served.iconPath : load->served.framePaths[load->next];
        if (TimeLeft(*load) <= 0)
            return Finish(load, Unavailable("the ad server did not answer in time"));
        PageFetch(
            "GET", load->s->endpoint->HttpBase() + path, "", "",
            [load, path, icon](int status, std::string body) {
                if (status == 0)
                    return Finish(load, Unavailable("the ad server did not answer in time"));
                if (status != 200)
                    return Finish(load, MakeError(status >= 500 ? "unavailable" : "invalid-argument",
                                                  "the ad's picture " + path + " answered " + std::to_string(status)));
                if (body.size() > kHouseAdMaxMediaBytes)
                    return Finish(load, MakeError("invalid-argument", "the ad's picture " + path + " is too large"));
                auto picture = DecodeImage(body);
                if (!picture)
                    return Finish(load, picture.Err());
                if (icon) {
                    load->served.ad.icon = std::move(picture).Value();
                    return Finish(load, std::move(load->served.ad));
                }
                load->served.ad.frames.push_back(std::move(picture).Value());
                ++load->next;
                NextPicture(load);
            },
            TimeLeft(*load));
    }
};

HouseAds::HouseAds(HouseAdsOptions options) : m_impl(std::make_unique<Impl>()) {
    assert(options.post && "HouseAdsOptions::post is required");
    auto& s = *m_impl->shared;
    s.options = std::move(options);
    s.endpoint = HouseAdServer(s.options.url);
}

HouseAds::~HouseAds() {
    // Fetches in flight are abandoned: no callback runs afterwards.
    m_impl->shared->alive = false;
}

void HouseAds::Fetch(const std::string& unitId, const std::string& format, std::function<void(Result<HouseAd>)> done) {
    auto load = std::make_shared<Impl::Load>();
    load->s = m_impl->shared;
    load->done = std::move(done);
    load->deadline = emscripten_get_now() + static_cast<double>(load->s->options.timeout.count());
    if (!load->s->endpoint)
        return Impl::Finish(load, MakeError("unavailable", "no usable ad server address"));
    PageFetch(
        "GET", load->s->endpoint->HttpBase() + ServeTarget(unitId, format), "", "",
        [load, unitId, format](int status, std::string body) {
            if (status == 0)
                return Impl::Finish(load, Unavailable("the ad server could not be reached or did not answer in time"));
            if (body.size() > kHouseAdMaxReplyBytes)
                return Impl::Finish(load, MakeError("invalid-argument", "the ad server's reply is too large"));
            auto served = ReadServeAnswer(status, body, unitId, format);
            if (!served)
                return Impl::Finish(load, served.Err());
            load->served = std::move(served).Value();
            Impl::NextPicture(load);
        },
        Impl::TimeLeft(*load));
}

void HouseAds::Report(const HouseAd& ad, const std::string& event) {
    auto s = m_impl->shared;
    if (!s->endpoint)
        return;
    PageFetch("POST", s->endpoint->HttpBase() + "/ads/v1/event", "", AdEventBody(ad, event),
              [](int status, std::string) {
                  if (status != 200)
                      spdlog::debug("house ads: event not recorded ({})", status);
              });
}

// ---- the client ----------------------------------------------------------------------------

struct Client::OwnIo {};

struct Client::Impl {
    ClientOptions options;
    DocumentCache cache;
    struct Listener {
        bool isQuery = false;
        std::string docPath;
        Query query;
        std::function<void(Result<DocumentSnapshot>)> onDoc;
        std::function<void(Result<QuerySnapshot>)> onQuery;
        std::vector<Document> lastDocs;
        std::int64_t serverId = 0; ///< the session's listen id; 0 while none
        bool awaitingFirst = true; ///< no server state yet on this session
        bool delivered = false;    ///< a state has reached the callback
    };
    std::map<std::int64_t, ListenerId> serverListeners;
    std::map<ListenerId, Listener> listeners;
    ListenerId nextListenerId = 1;
    FetchResult lastFetch;
    ConfigSnapshot config; ///< the activated remote configuration (memory only in a page)
    std::function<void(ConnectionState)> connectionHandler;

    template <typename Fn, typename Arg>
    void Deliver(Fn done, Arg result) {
        if (done)
            options.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

    // A listener sees this device's writes: its document or query again, from the cache. Each
    // call goes through post and checks that the listener still exists when it runs.
    void Notify(ListenerId id) {
        options.post([this, id, alive = std::weak_ptr<Impl>(self)] {
            if (alive.expired())
                return;
            auto it = listeners.find(id);
            if (it == listeners.end())
                return;
            Listener& l = it->second;
            if (l.isQuery) {
                auto docs = cache.Evaluate(l.query);
                if (!docs)
                    return;
                QuerySnapshot snap;
                snap.changes = DiffResults(l.lastDocs, *docs);
                snap.docs = *docs;
                snap.fromCache = true;
                l.lastDocs = *docs;
                l.delivered = true;
                l.onQuery(std::move(snap));
            } else if (auto doc = cache.Find(l.docPath)) {
                l.delivered = true;
                l.onDoc(DocumentSnapshot{*doc, true});
            }
        });
    }

    void Wrote(const std::string& path) {
        if (authenticated)
            return; // the server's snapshots tell the listeners
        const std::string collection = ParentCollection(path);
        for (auto& [id, l] : listeners)
            if (l.isQuery ? l.query.collection == collection : l.docPath == path)
                Notify(id);
    }

    // ---- the connection ----------------------------------------------------------------
    std::optional<Endpoint> endpoint;
    std::string uid;           ///< kept across page loads with its refresh secret
    std::string refreshSecret; ///< empty: no account yet
    std::string token;         ///< this load's session token; empty until signed in
    double tokenExpiry = 0;    ///< emscripten_get_now() milliseconds
    bool signingIn = false;
    std::vector<std::function<void(Result<std::string>)>> signInWaiters;
    std::unique_ptr<BrowserSocket> socket;
    bool authenticated = false;
    ConnectionState state = ConnectionState::Offline;
    std::int64_t nextRequestId = 1;
    std::map<std::int64_t, std::function<void(Result<Reply>)>> pending;
    std::unique_ptr<Backoff> backoff;
    bool reconnectScheduled = false;
    bool retryScheduled = false;

    // Writes and events in the order made, sent once the session is up; each leaves on the
    // server's answer. Kept in the data folder as on the desktop, so a page closed before they
    // were sent sends them on its next visit.
    struct OutboxEntry : QueuedWrite {
        std::function<void(Status)> done;
        bool inFlight = false;
    };
    std::deque<OutboxEntry> outbox;
    std::int64_t nextSeq = 1;

    void LoadOutbox() { nextSeq = std::max(nextSeq, LoadWriteQueue(options.dataDir, outbox)); }

    void SaveOutbox() {
        if (SaveWriteQueue(options.dataDir, outbox))
            FlushPageStorage();
    }

    void SetState(ConnectionState next) {
        if (next == state)
            return;
        state = next;
        if (connectionHandler)
            options.post([handler = connectionHandler, next] { handler(next); });
    }

    void FinishSignIn(const Result<std::string>& result) {
        signingIn = false;
        auto waiters = std::move(signInWaiters);
        signInWaiters.clear();
        for (auto& w : waiters)
            Deliver(std::move(w), result);
    }

    bool TokenValid() const { return !token.empty() && emscripten_get_now() < tokenExpiry; }

    void SaveAccount() {
        if (!options.secrets.set(kKeyUid, uid) || !options.secrets.set(kKeySecret, refreshSecret)) {
            spdlog::error("cloud: cannot keep the account on this device; the next visit gets a new player id");
            return;
        }
        FlushPageStorage();
    }

    // The browser's storage holds /data once it is flushed (a test under Node has no flush).
    static void FlushPageStorage() {
        EM_ASM({
            if (Module.bingoFlush)
                Module.bingoFlush();
        });
    }

    // Signs in: the kept account through its refresh secret (a server that does not know it
    // gets a new account), else a new anonymous account; then the session. A sign-in made to
    // reconnect tries again after the backoff when the cloud cannot be reached.
    void SignIn(bool reconnecting = false) {
        if (signingIn)
            return;
        signingIn = true;
        SetState(ConnectionState::Connecting);
        const bool refreshing = !refreshSecret.empty();
        const std::string body = refreshing ? nlohmann::json{{"refreshSecret", refreshSecret}}.dump() : "{}";
        PageFetch("POST", endpoint->HttpBase() + (refreshing ? "/v0/auth/refresh" : "/v0/auth/anonymous"), "", body,
                  [this, refreshing, reconnecting, alive = std::weak_ptr<Impl>(self)](int status, std::string text) {
                      if (alive.expired())
                          return;
                      if (refreshing && status == 401) {
                          spdlog::warn("cloud: the kept account {} is unknown to this server; signing in as a new "
                                       "player",
                                       uid);
                          refreshSecret.clear();
                          signingIn = false;
                          return SignIn(reconnecting);
                      }
                      if (status != 200) {
                          const std::string why = status == 0 ? "the cloud could not be reached"
                                                              : "sign-in answered " + std::to_string(status);
                          spdlog::warn("cloud: sign-in failed: {}", why);
                          SetState(ConnectionState::Offline);
                          FinishSignIn(Unavailable(why));
                          if (reconnecting)
                              ScheduleReconnect();
                          return;
                      }
                      auto reply = AuthReplyFromJson(nlohmann::json::parse(text, nullptr, false));
                      if (!reply) {
                          SetState(ConnectionState::Offline);
                          return FinishSignIn(reply.Err());
                      }
                      const bool changed = reply->uid != uid || reply->refreshSecret != refreshSecret;
                      uid = reply->uid;
                      refreshSecret = reply->refreshSecret;
                      token = reply->token;
                      // Refreshed 30 s before the server's expiry, as on the desktop.
                      tokenExpiry = emscripten_get_now() +
                                    1000.0 * static_cast<double>(std::max<std::int64_t>(reply->expiresIn, 60) - 30);
                      if (changed)
                          SaveAccount();
                      FinishSignIn(uid);
                      Connect();
                  });
    }

    void Connect() {
        socket.reset();
        authenticated = false;
        if (!TokenValid())
            return SignIn(true); // an expired token is refreshed first

        const std::string url = (endpoint->tls ? "wss://" : "ws://") + endpoint->HostHeader() + "/v0/ws";
        BrowserSocket::Handlers handlers;
        handlers.opened = [this] {
            const std::int64_t id = nextRequestId++;
            pending[id] = [this](const Result<Reply>& r) {
                if (!r) {
                    spdlog::warn("cloud: session refused: {}: {}", r.Err().code, r.Err().message);
                    if (r.Err().code == "unauthenticated")
                        token.clear(); // signed in again before the next session
                    return Lost();
                }
                authenticated = true;
                backoff->Reset();
                SetState(ConnectionState::Online);
                for (auto& [localId, l] : listeners)
                    SendListen(l, localId);
                Flush();
            };
            socket->Send(SerializeRequest(Request{id, AuthRequest{token}}));
        };
        handlers.message = [this](std::string text) { HandleFrame(text); };
        handlers.closed = [this](unsigned short code, std::string reason) {
            spdlog::info("cloud: connection lost: {} {}", code, reason);
            Lost();
        };
        SetState(ConnectionState::Connecting);
        socket = BrowserSocket::Open(url, std::move(handlers));
        if (!socket)
            Lost();
    }

    // The session is gone: what waited fails as unavailable, writes go again on the next one,
    // and the browser's timer brings the next attempt after the backoff.
    void Lost() {
        authenticated = false;
        if (socket) {
            // Deleting the socket from inside its own handler would free the caller.
            options.post([gone = std::shared_ptr<BrowserSocket>(std::move(socket))] {});
        }
        for (auto& e : outbox)
            e.inFlight = false;
        serverListeners.clear();
        for (auto& [id, l] : listeners) {
            l.serverId = 0;
            l.awaitingFirst = true;
        }
        auto handlers = std::move(pending);
        pending.clear();
        for (auto& [id, h] : handlers)
            h(Unavailable("connection lost"));
        SetState(ConnectionState::Offline);
        ScheduleReconnect();
    }

    // Runs `fn` on this client after `ms` milliseconds, unless the client is gone by then.
    void After(double ms, void (*fn)(Impl&)) {
        struct Pending {
            std::weak_ptr<Impl> client;
            void (*fn)(Impl&);
        };
        emscripten_set_timeout(
            [](void* data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                if (auto impl = pending->client.lock())
                    pending->fn(*impl);
            },
            ms, new Pending{self, fn});
    }

    // A write the cloud could not take just now is sent again a second later.
    void RetrySoon() {
        if (retryScheduled)
            return;
        retryScheduled = true;
        After(1000.0, [](Impl& impl) {
            impl.retryScheduled = false;
            impl.Flush();
        });
    }

    void ScheduleReconnect() {
        if (reconnectScheduled)
            return;
        reconnectScheduled = true;
        After(static_cast<double>(backoff->Next().count()), [](Impl& impl) {
            impl.reconnectScheduled = false;
            if (!impl.socket)
                impl.Connect();
        });
    }

    void HandleFrame(const std::string& text) {
        auto parsed = ParseServerMessage(text);
        if (!parsed) {
            spdlog::warn("cloud: unreadable server message: {}", parsed.Err().message);
            return;
        }
        if (auto* snapshot = std::get_if<Snapshot>(&parsed.Value()))
            return OnSnapshot(*snapshot);
        if (auto* error = std::get_if<ListenError>(&parsed.Value())) {
            auto sit = serverListeners.find(error->listen);
            if (sit == serverListeners.end())
                return;
            const ListenerId localId = sit->second;
            serverListeners.erase(sit);
            return FailListener(localId, error->error);
        }
        auto* reply = std::get_if<Reply>(&parsed.Value());
        if (!reply || !reply->id)
            return; // push is not connected yet
        auto it = pending.find(*reply->id);
        if (it == pending.end())
            return;
        auto handler = std::move(it->second);
        pending.erase(it);
        if (reply->error) {
            // A refused commit may name the states that refused it: the handler reads them here.
            refusedStates = RefusedCurrent(*reply);
            handler(*reply->error);
            refusedStates.clear();
        } else {
            handler(std::move(*reply));
        }
    }

    std::vector<Document> refusedStates; ///< while an error answer's handler runs

    // One request of the authenticated session; unavailable at once when there is none.
    void Send(RequestBody body, std::function<void(Result<Reply>)> handler) {
        if (!authenticated || !socket) {
            handler(Unavailable("offline"));
            return;
        }
        const std::int64_t id = nextRequestId++;
        pending[id] = std::move(handler);
        if (!socket->Send(SerializeRequest(Request{id, std::move(body)}))) {
            pending.erase(id);
            Lost();
        }
    }

    void Enqueue(Write write, std::function<void(Status)> done) {
        OutboxEntry e;
        e.seq = nextSeq++;
        e.write = std::move(write);
        e.done = std::move(done);
        outbox.push_back(std::move(e));
        SaveOutbox();
        Flush();
    }

    void EnqueueEvent(EventRequest event) {
        OutboxEntry e;
        e.seq = nextSeq++;
        e.isEvent = true;
        e.event = std::move(event);
        outbox.push_back(std::move(e));
        SaveOutbox();
        Flush();
    }

    void Flush() {
        if (!authenticated)
            return;
        for (auto& e : outbox) {
            if (e.inFlight)
                continue;
            e.inFlight = true;
            RequestBody body;
            if (e.isEvent)
                body = e.event;
            else if (e.write.kind == Write::Kind::Set)
                body = SetRequest{e.write.path, e.write.fields, e.write.merge};
            else if (e.write.kind == Write::Kind::Update)
                body = UpdateRequest{e.write.path, e.write.fields};
            else
                body = DeleteRequest{e.write.path};
            const std::int64_t seq = e.seq;
            Send(std::move(body), [this, seq](const Result<Reply>& r) { OnWriteAnswer(seq, r); });
            if (!authenticated)
                return; // the send lost the session
        }
    }

    void OnWriteAnswer(std::int64_t seq, const Result<Reply>& r) {
        if (!r && r.Err().code == "unavailable")
            return; // sent again on the next session
        for (auto it = outbox.begin(); it != outbox.end(); ++it) {
            if (it->seq != seq)
                continue;
            if (!r && IsTransientWriteError(r.Err())) {
                it->inFlight = false;
                RetrySoon();
                return;
            }
            auto done = std::move(it->done);
            const std::string path = it->write.path;
            const std::optional<std::string> event = it->isEvent ? std::optional(it->event.name) : std::nullopt;
            outbox.erase(it);
            SaveOutbox();
            if (!r && event) {
                spdlog::warn("cloud: event {} refused: {}: {}", *event, r.Err().code, r.Err().message);
            } else if (!r) {
                // Refused: the server's state stands, so the cache takes it on the next read.
                spdlog::warn("cloud: write to {} refused: {}: {}", path, r.Err().code, r.Err().message);
                cache.Forget(path);
                Deliver(std::move(done), Status(r.Err()));
            } else {
                Deliver(std::move(done), OkStatus());
            }
            return;
        }
    }

    // ---- listeners on the server ---------------------------------------------------------
    void AddListener(ListenerId id, Listener l) {
        auto& added = listeners.emplace(id, std::move(l)).first->second;
        if (authenticated)
            SendListen(added, id);
        else
            Notify(id); // offline: the last known state first, so the screen has something to show
    }

    void SendListen(Listener& l, ListenerId localId) {
        ListenRequest req;
        if (l.isQuery)
            req.query = l.query;
        else
            req.docPath = l.docPath;
        const std::int64_t id = nextRequestId; // Send takes this id
        l.serverId = id;
        l.awaitingFirst = true;
        serverListeners[id] = localId;
        Send(std::move(req), [this, localId, id](const Result<Reply>& r) {
            if (r || r.Err().code == "unavailable")
                return;
            serverListeners.erase(id);
            FailListener(localId, r.Err());
        });
    }

    // The listener's callback with one result, unless it was stopped before the post runs.
    void DeliverListener(ListenerId id, Result<DocumentSnapshot> doc, Result<QuerySnapshot> query) {
        options.post(
            [this, id, alive = std::weak_ptr<Impl>(self), doc = std::move(doc), query = std::move(query)]() mutable {
                if (alive.expired())
                    return;
                auto it = listeners.find(id);
                if (it == listeners.end())
                    return;
                if (it->second.isQuery)
                    it->second.onQuery(std::move(query));
                else
                    it->second.onDoc(std::move(doc));
            });
    }

    void FailListener(ListenerId localId, const Error& error) {
        auto it = listeners.find(localId);
        if (it == listeners.end())
            return;
        spdlog::warn("cloud: listener refused: {}: {}", error.code, error.message);
        // The callback hears the error, then nothing more: it is no longer a listener.
        auto l = std::move(it->second);
        listeners.erase(it);
        if (l.isQuery)
            Deliver(std::move(l.onQuery), Result<QuerySnapshot>(error));
        else
            Deliver(std::move(l.onDoc), Result<DocumentSnapshot>(error));
    }

    void OnSnapshot(Snapshot& s) {
        auto sit = serverListeners.find(s.listen);
        if (sit == serverListeners.end())
            return;
        auto lit = listeners.find(sit->second);
        if (lit == listeners.end())
            return;
        Listener& l = lit->second;
        if (!l.isQuery) {
            if (!s.doc)
                return;
            cache.Put(*s.doc);
            l.lastDocs.assign(1, *s.doc);
            l.awaitingFirst = false;
            l.delivered = true;
            DeliverListener(lit->first, DocumentSnapshot{*s.doc, false}, Unavailable(""));
            return;
        }
        QuerySnapshot out;
        out.docs = s.docs;
        // The first state after a reconnect tells what changed since the last one delivered.
        out.changes = l.awaitingFirst && l.delivered ? DiffResults(l.lastDocs, s.docs) : s.changes;
        l.awaitingFirst = false;
        l.delivered = true;
        cache.ApplyQueryResult(l.query, s.docs, out.changes);
        l.lastDocs = s.docs;
        DeliverListener(lit->first, Unavailable(""), std::move(out));
    }

    // ---- transactions ------------------------------------------------------------------
    // A page cannot block for a read, so an attempt runs the function with the documents read so
    // far: a Get of one not yet read fails (the function's outcome is then set aside), that
    // read goes to the server, and the function runs again from the start once it is back. The
    // versions read become the commit's preconditions, as on the desktop.
    class PageTransaction final : public RecordingTransaction {
    public:
        /// With `listened`, a document a listener keeps in step is read from its last snapshot.
        PageTransaction(const std::map<std::string, Document>& read, const Impl* listened)
            : m_read(read), m_listened(listened) {}
        const std::optional<std::string>& Missing() const { return m_missing; }
        /// What this run read from listeners.
        std::map<std::string, Document> TakeFromListeners() { return std::move(m_fromListeners); }

    private:
        Result<Document> ReadDocument(const std::string& path) override {
            if (auto it = m_read.find(path); it != m_read.end())
                return it->second;
            if (const Document* state = m_listened ? m_listened->ListenedState(path) : nullptr)
                return m_fromListeners[path] = *state;
            if (!m_missing)
                m_missing = path;
            return Unavailable("reading " + path);
        }

        const std::map<std::string, Document>& m_read;
        const Impl* m_listened;
        std::optional<std::string> m_missing;
        std::map<std::string, Document> m_fromListeners;
    };

    struct TransactionRun {
        TransactionFunction function;
        std::function<void(Result<Value>)> done;
        int attempt = 1;
        std::map<std::string, Document> read; ///< this attempt's reads
        /// Until the first commit, listened documents are read from their last snapshot (as on
        /// the desktop): these reads were.
        bool listened = true;
        std::set<std::string> fromListeners;
    };

    /// The last state of `path` a document listener holds in step with the server.
    const Document* ListenedState(const std::string& path) const {
        for (const auto& [id, l] : listeners)
            if (!l.isQuery && l.docPath == path && !l.awaitingFirst && !l.lastDocs.empty())
                return &l.lastDocs.front();
        return nullptr;
    }

    void Step(std::shared_ptr<TransactionRun> run) {
        if (!authenticated)
            return Deliver(std::move(run->done), Result<Value>(Unavailable("offline")));
        PageTransaction tx(run->read, run->listened ? this : nullptr);
        auto outcome = run->function(tx);
        for (auto& [path, doc] : tx.TakeFromListeners()) {
            run->read[path] = std::move(doc);
            run->fromListeners.insert(path);
        }
        if (const auto& missing = tx.Missing()) {
            const std::string path = *missing;
            Send(GetRequest{path}, [this, run, path](Result<Reply> r) {
                auto doc = r ? ReplyDocument(*r) : Result<Document>(r.Err());
                if (!doc)
                    return Deliver(std::move(run->done), Result<Value>(doc.Err()));
                run->read[path] = std::move(doc).Value();
                Step(run);
            });
            return;
        }
        if (!run->fromListeners.empty() && (!outcome || !tx.HasWrites())) {
            // Nothing to commit checks those reads: the answer comes from the server's own.
            for (const auto& path : run->fromListeners)
                run->read.erase(path);
            run->fromListeners.clear();
            run->listened = false;
            return Step(run);
        }
        run->listened = false;
        run->fromListeners.clear();
        if (!outcome || !tx.HasWrites())
            return Deliver(std::move(run->done), std::move(outcome)); // failed, or read-only
        Send(tx.Commit(), [this, run, outcome = std::move(outcome)](Result<Reply> r) mutable {
            if (r)
                return Deliver(std::move(run->done), std::move(outcome));
            if (r.Err().code != "aborted")
                return Deliver(std::move(run->done), Result<Value>(r.Err()));
            spdlog::info("cloud: transaction conflict, attempt {} of {}", run->attempt, kTransactionAttempts);
            if (++run->attempt > kTransactionAttempts)
                return Deliver(
                    std::move(run->done),
                    Result<Value>(MakeError("aborted", "transaction kept conflicting after " +
                                                           std::to_string(kTransactionAttempts) + " attempts")));
            // The server names the states that refused the commit (an older one does not): the
            // next attempt starts from those of them it read, so a loser of a race learns it
            // without asking again.
            auto previous = std::move(run->read);
            run->read.clear();
            for (auto& doc : refusedStates)
                if (previous.count(doc.path))
                    run->read[doc.path] = std::move(doc);
            Step(run);
        });
    }

    std::weak_ptr<Impl> self;
};

Client::Client(ClientOptions options) {
    assert(options.post && "ClientOptions::post is required");
    m_impl = std::make_shared<Impl>();
    m_impl->self = m_impl;
    if (!options.url.empty()) {
        m_impl->endpoint = Endpoint::Parse(options.url);
        if (!m_impl->endpoint)
            spdlog::warn("cloud: '{}' is no cloud address; playing offline", options.url);
    }
    m_impl->backoff = std::make_unique<Backoff>(options.backoffInitial, options.backoffMax, options.seed);
    if (!options.secrets.Valid())
        options.secrets = options.dataDir.empty() ? MakeMemorySecretStore()
                                                  : MakeFileSecretStore(options.dataDir / "cloud" / "account.json");
    m_impl->uid = options.secrets.get(kKeyUid).value_or("");
    m_impl->refreshSecret = options.secrets.get(kKeySecret).value_or("");
    if (m_impl->uid.empty() || m_impl->refreshSecret.empty()) {
        m_impl->uid.clear();
        m_impl->refreshSecret.clear();
    }
    m_impl->options = std::move(options);
    m_impl->LoadOutbox();
    ImageLoaderOptions imageOptions;
    imageOptions.post = m_impl->options.post;
    m_images = std::make_unique<ImageLoader>(std::move(imageOptions));
}

Client::~Client() = default;

void Client::SignInAnonymously(std::function<void(Result<std::string>)> done) {
    if (!m_impl->endpoint)
        return m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("no cloud address (offline)")));
    if (m_impl->TokenValid())
        return m_impl->Deliver(std::move(done), Result<std::string>(m_impl->uid));
    m_impl->signInWaiters.push_back(std::move(done));
    m_impl->SignIn();
}

std::string Client::CurrentUserId() const { return m_impl->uid; }

void Client::Set(const std::string& path, Map fields, SetMode mode, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplySet(path, fields, mode == SetMode::Merge);
    m_impl->Wrote(path);
    m_impl->Enqueue(Write{Write::Kind::Set, path, std::move(fields), mode == SetMode::Merge}, std::move(done));
}

void Client::Update(const std::string& path, Map fields, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplyUpdate(path, fields);
    m_impl->Wrote(path);
    m_impl->Enqueue(Write{Write::Kind::Update, path, std::move(fields), false}, std::move(done));
}

void Client::Delete(const std::string& path, std::function<void(Status)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), ok);
    m_impl->cache.ApplyDelete(path);
    m_impl->Wrote(path);
    m_impl->Enqueue(Write{Write::Kind::Delete, path, {}, false}, std::move(done));
}

void Client::Get(const std::string& path, std::function<void(Result<DocumentSnapshot>)> done) {
    if (auto ok = CheckPath(path); !ok)
        return m_impl->Deliver(std::move(done), Result<DocumentSnapshot>(ok.Err()));
    auto fromCache = [impl = m_impl.get(), path](const Error& why) -> Result<DocumentSnapshot> {
        if (auto doc = impl->cache.Find(path))
            return DocumentSnapshot{*doc, true};
        return why;
    };
    if (!m_impl->authenticated)
        return m_impl->Deliver(std::move(done), fromCache(Unavailable("offline")));
    m_impl->Send(GetRequest{path}, [impl = m_impl.get(), done = std::move(done), fromCache](Result<Reply> r) mutable {
        if (!r) {
            impl->Deliver(std::move(done),
                          r.Err().code == "unavailable" ? fromCache(r.Err()) : Result<DocumentSnapshot>(r.Err()));
            return;
        }
        auto doc = ReplyDocument(*r);
        if (!doc)
            return impl->Deliver(std::move(done), Result<DocumentSnapshot>(doc.Err()));
        impl->cache.Put(*doc);
        impl->Deliver(std::move(done), Result<DocumentSnapshot>(DocumentSnapshot{std::move(doc).Value(), false}));
    });
}

void Client::RunQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> done) {
    if (auto p = ParseCollectionPath(query.collection); !p)
        return m_impl->Deliver(std::move(done), Result<QuerySnapshot>(p.Err()));
    auto docs = m_impl->cache.Evaluate(query);
    if (!docs)
        return m_impl->Deliver(std::move(done), Result<QuerySnapshot>(Unavailable("offline")));
    QuerySnapshot snap;
    snap.docs = std::move(*docs);
    snap.fromCache = true;
    m_impl->Deliver(std::move(done), Result<QuerySnapshot>(std::move(snap)));
}

ListenerId Client::ListenDocument(const std::string& path, std::function<void(Result<DocumentSnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    if (auto ok = CheckPath(path); !ok) {
        m_impl->Deliver(std::move(onSnapshot), Result<DocumentSnapshot>(ok.Err()));
        return id;
    }
    Impl::Listener l;
    l.docPath = path;
    l.onDoc = std::move(onSnapshot);
    m_impl->AddListener(id, std::move(l));
    return id;
}

ListenerId Client::ListenQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    if (auto p = ParseCollectionPath(query.collection); !p) {
        m_impl->Deliver(std::move(onSnapshot), Result<QuerySnapshot>(p.Err()));
        return id;
    }
    Impl::Listener l;
    l.isQuery = true;
    l.query = query;
    l.onQuery = std::move(onSnapshot);
    m_impl->AddListener(id, std::move(l));
    return id;
}

void Client::StopListening(ListenerId id) {
    auto it = m_impl->listeners.find(id);
    if (it == m_impl->listeners.end())
        return;
    if (it->second.serverId != 0) {
        m_impl->serverListeners.erase(it->second.serverId);
        m_impl->Send(UnlistenRequest{it->second.serverId}, [](const Result<Reply>&) {});
    }
    m_impl->listeners.erase(it);
}

void Client::RunTransaction(TransactionFunction function, std::function<void(Result<Value>)> done) {
    if (!m_impl->authenticated)
        return m_impl->Deliver(std::move(done), Result<Value>(Unavailable("a transaction needs a connection")));
    auto run = std::make_shared<Impl::TransactionRun>();
    run->function = std::move(function);
    run->done = std::move(done);
    // Never inline: the function runs from the page's event loop, as on the desktop's thread.
    m_impl->options.post([impl = std::weak_ptr<Impl>(m_impl), run] {
        if (auto alive = impl.lock())
            alive->Step(run);
    });
}

void Client::Upload(const std::string&, std::string, const std::string&, std::function<void(Result<ObjectInfo>)> done) {
    m_impl->Deliver(std::move(done), Result<ObjectInfo>(Unavailable("offline")));
}

std::string Client::DownloadUrl(const std::string& objectName) const {
    if (!m_impl->endpoint)
        return {};
    return m_impl->endpoint->HttpBase() + ObjectDownloadTarget(objectName);
}

void Client::Download(const std::string&, std::function<void(Result<std::string>)> done) {
    m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
}

ImageLoader& Client::Images() { return *m_images; }

void Client::FetchAndActivate(std::function<void(FetchResult)> done) {
    auto finish = [impl = m_impl.get()](std::function<void(FetchResult)> cb, const FetchResult& r) {
        impl->lastFetch = r;
        impl->Deliver(std::move(cb), r);
    };
    if (!m_impl->endpoint)
        return finish(std::move(done), FetchResult{FetchStatus::Failure, "error", false});
    const std::string tag = m_impl->config.version > 0 ? "\"" + std::to_string(m_impl->config.version) + "\"" : "";
    PageFetch(
        "GET", m_impl->endpoint->HttpBase() + "/v0/config", tag, "",
        [impl = std::weak_ptr<Impl>(m_impl), finish, done = std::move(done)](int status, std::string body) mutable {
            auto alive = impl.lock();
            if (!alive)
                return;
            if (status == 304)
                return finish(std::move(done), FetchResult{FetchStatus::Success, "", false});
            if (status == 429)
                return finish(std::move(done), FetchResult{FetchStatus::Failure, "throttled", false});
            if (status != 200)
                return finish(std::move(done), FetchResult{FetchStatus::Failure, "error", false});
            auto snap = ConfigSnapshotFromJson(nlohmann::json::parse(body, nullptr, false));
            if (!snap)
                return finish(std::move(done), FetchResult{FetchStatus::Failure, "invalid", false});
            const bool changed = alive->config.values != snap->values;
            alive->config = std::move(snap).Value();
            finish(std::move(done), FetchResult{FetchStatus::Success, "", changed});
        });
}

RemoteValue Client::GetValue(const std::string& key) const {
    auto it = m_impl->config.values.find(key);
    if (it == m_impl->config.values.end())
        return {};
    return RemoteValue{true, it->second};
}

FetchResult Client::LastFetch() const { return m_impl->lastFetch; }

void Client::LogEvent(const std::string& name, Map params, const std::string& kind) {
    if (!name.empty())
        m_impl->EnqueueEvent(EventRequest{kind, name, std::move(params)});
}

void Client::GetToken(std::function<void(Result<std::string>)> done) {
    m_impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
}

void Client::SetMessageHandler(std::function<void(PushMessage)>) {}

ConnectionState Client::GetConnectionState() const { return m_impl->state; }

void Client::SetConnectionHandler(std::function<void(ConnectionState)> handler) {
    m_impl->connectionHandler = std::move(handler);
}

void Client::DropConnection() {
    if (m_impl->socket)
        m_impl->Lost();
}

std::size_t Client::PendingWrites() const { return m_impl->outbox.size(); }

} // namespace cloud
