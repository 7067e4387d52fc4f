/*
 * Connects an app to a cloud server over one WebSocket session plus plain HTTP calls. Public
 * methods post closures to a strand, where Impl keeps the account, session, listeners, cache and
 * outbox; results go back through options.post. Run signs in, holds a session until it breaks,
 * pauses and starts again, and replies find their requests by id. Writes change the cache first
 * and stay in the outbox until the server settles them. Transactions block on replies, so they run
 * on a thread of their own, which teardown joins after the strand work has been stopped.
 */
#include "cloud/client/Client.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "cloud/client/AtomicFile.h"
#include "cloud/client/Backoff.h"
#include "cloud/client/ClientShared.h"
#include "cloud/client/DocumentCache.h"
#include "cloud/client/Endpoint.h"
#include "cloud/client/HttpClient.h"
#include "cloud/client/WriteQueue.h"
#include "cloud/protocol/NetStream.h"
#include "cloud/protocol/Path.h"

namespace cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using json = nlohmann::json;
using Strand = asio::strand<asio::io_context::executor_type>;
using WsStream = websocket::stream<NetStream>;

namespace {

// The player id and the secret are stored and loaded as a pair. The push token is independent of
// them and stays the same when the account is replaced.
constexpr const char* kKeyUid = "cloud.player_id";
constexpr const char* kKeySecret = "cloud.refresh_secret";
constexpr const char* kKeyPushToken = "cloud.push_token";

// An error body of the HTTP side, or a generic one naming the status.
Error HttpError(const HttpResponse& res) {
    // Parsing without exceptions yields a discarded value for a body that is not JSON. is_object()
    // is then false and the status alone shapes the error.
    auto body = json::parse(res.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const auto& e = body["error"];
        return MakeError(TextField(e, "code", "internal"), TextField(e, "message"));
    }
    return MakeError(res.status == 401 ? "unauthenticated" : "internal",
                     "server answered " + std::to_string(res.status));
}

// Gives two digits per byte, so 16 bytes become 32 characters. A random byte 0xa7 turns into 'a'
// from its high four bits and '7' from its low four.
std::string RandomHex(std::size_t bytes) {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned b = rd() & 0xff;
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace

// The I/O context used when the options bring none. The guard keeps run() from returning while
// nothing is queued. The thread fulfils finishedPromise once run() has returned, which lets the
// destructor wait with a time limit, something a plain join cannot do.
struct Client::OwnIo {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::promise<void> finishedPromise;
    std::future<void> finished;
    std::thread thread;
};

// ---------------------------------------------------------------------------------------------
// Impl: all mutable state below "strand state" is touched only on the strand.

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
    // Adds to a queued write what exists in memory alone. An entry loaded from an earlier run has
    // no callback, so its outcome is reported to nobody.
    struct OutboxEntry : QueuedWrite {
        std::function<void(Status)> done;
        bool inFlight = false;
        std::uint64_t session = 0;
    };

    // One registration by the app, known under two ids. id belongs to the client and stays the
    // same for the listener's whole life; serverId is the request id of the listen in the current
    // session, changes with each reconnect and is 0 while there is no session.
    struct Listener {
        ListenerId id = 0;
        bool isQuery = false;
        std::string docPath;
        Query query;
        std::function<void(Result<DocumentSnapshot>)> onDoc;
        std::function<void(Result<QuerySnapshot>)> onQuery;
        // Shared with listenerFlags and with callbacks already posted, so clearing it once
        // silences them all.
        std::shared_ptr<std::atomic<bool>> alive;
        std::int64_t serverId = 0;
        // True until the current session has sent its first snapshot; a document state counts as
        // live only after that. It goes back to true when the session ends.
        bool awaitingFirst = true;
        // True once the app has been given a state, be it from the cache or from the server.
        // Unlike awaitingFirst it survives reconnects.
        bool delivered = false;
        // The query result the app last received, kept as the base for the diff after a reconnect.
        std::vector<Document> lastDocs;
    };

    struct TxJob {
        TransactionFunction function;
        std::function<void(Result<Value>)> done;
    };

    // Runs before any handler of this object is posted, so it may touch strand state directly. An
    // address that does not parse or a failed TLS setup leaves endpoint empty, and the client then
    // works from its cache and queue. backoff reads the member options rather than the moved-from
    // parameter, so options must stay declared ahead of it.
    Impl(ClientOptions opts, asio::io_context& io)
        : options(std::move(opts)), strand(asio::make_strand(io)), wakeTimer(strand), backoffTimer(strand),
          flushTimer(strand),
          backoff(options.backoffInitial, options.backoffMax, options.seed ? options.seed : std::random_device{}()) {
        endpoint = Endpoint::Parse(options.url);
        if (!options.url.empty() && !endpoint)
            spdlog::error("cloud: cannot use the cloud address '{}'; staying offline", options.url);
        if (endpoint && endpoint->tls) {
            auto tls = MakeClientTlsContext(options.tlsCaFile.string());
            if (tls) {
                endpoint->tlsContext = std::move(tls).Value();
            } else {
                spdlog::error("cloud: {}; staying offline", tls.Err().message);
                endpoint.reset();
            }
        }
        if (!options.secrets.Valid()) {
            options.secrets = options.dataDir.empty() ? MakeMemorySecretStore()
                                                      : MakeFileSecretStore(options.dataDir / "cloud" / "account.json");
        }
        uid = options.secrets.get(kKeyUid).value_or("");
        refreshSecret = options.secrets.get(kKeySecret).value_or("");
        // Half a pair counts as no account. Run then waits for a sign-in request instead of trying
        // to refresh with something incomplete.
        if (uid.empty() || refreshSecret.empty()) {
            uid.clear();
            refreshSecret.clear();
        }
        sharedUid = uid;
        pushToken = options.secrets.get(kKeyPushToken).value_or("");
        // Made when the store has none and saved at once, so later runs register under the same
        // token for as long as the store keeps it.
        if (pushToken.empty()) {
            pushToken = RandomHex(16);
            options.secrets.set(kKeyPushToken, pushToken);
        }
        LoadOutbox();
        LoadConfig();
    }

    // ---- shared (any thread) state ----
    ClientOptions options;
    // Changed in the constructor and nowhere later, which is why other threads can read it without
    // a lock. When it is empty, Run is never started.
    std::optional<Endpoint> endpoint;
    Strand strand;
    std::atomic<bool> stopping{false};
    std::atomic<ConnectionState> state{ConnectionState::Offline};
    // A copy of outbox.size() for callers that are not on the strand.
    std::atomic<std::size_t> pendingWrites{0};
    mutable std::mutex sharedMutex; // guards sharedUid, config and the listener flags
    std::string sharedUid;
    std::map<std::string, std::string> configValues;
    // Zero means that no configuration is held, and the next fetch is then unconditional.
    std::int64_t configVersion = 0;
    FetchResult lastFetch;
    std::map<ListenerId, std::shared_ptr<std::atomic<bool>>> listenerFlags;
    std::atomic<ListenerId> nextListenerId{1};
    // The last state the server sent of each document a listener keeps in step with it: set on
    // the strand, read by the transaction thread (see TxImpl).
    mutable std::mutex liveMutex;
    std::map<std::string, std::shared_ptr<const Document>> liveStates;

    // ---- strand state ----
    asio::steady_timer wakeTimer;
    // Holds the pause between connection attempts. It is separate from wakeTimer, which ends the
    // wait for an account, so each wait can be cut short for its own reason.
    asio::steady_timer backoffTimer;
    asio::steady_timer flushTimer;
    Backoff backoff;
    bool running = false;
    // Permission to create an account. SignInAnonymously sets it; it is cleared when a sign-in
    // succeeds, or when one fails and no account is kept.
    bool wantAccount = false;
    bool signedInThisRun = false;
    std::string uid;
    std::string refreshSecret;
    std::string token;
    std::chrono::steady_clock::time_point tokenExpiry{};
    std::vector<std::function<void(Result<std::string>)>> signInWaiters;

    // The stream of the current session, or null. Handlers keep their own shared pointer and
    // compare it with this one to notice that their session is over.
    std::shared_ptr<WsStream> ws;
    bool authenticated = false;
    std::uint64_t session = 0;
    // The front frame stays here while async_write reads its memory, so it is popped in the
    // completion and not before. A deque leaves it in place when more frames are appended.
    std::deque<std::string> sendQueue;
    bool writing = false;
    // Runs on across sessions, so an id is not reused after a reconnect. The id of a listen
    // request also names that listen in the server's snapshots.
    std::int64_t nextRequestId = 1;
    struct PendingReply {
        std::function<void(Result<Reply>)> handler;
        /// A refusal comes as the whole Reply (its error set) rather than as an Error alone.
        bool wholeRefusal = false;
    };
    // Requests without an answer yet, by id. An entry is taken out before its handler is called,
    // so a handler runs at most once.
    std::map<std::int64_t, PendingReply> pending;

    std::map<ListenerId, Listener> listeners;
    // Leads from the listen id of the current session to the client's own id. An id missing here
    // makes its snapshots and errors go unheeded.
    std::map<std::int64_t, ListenerId> serverListeners;
    DocumentCache cache;

    std::deque<OutboxEntry> outbox;
    // Gives each outbox entry a number by which its answer finds it again, because positions shift
    // when entries ahead are erased.
    std::int64_t nextSeq = 1;
    bool flushScheduled = false;
    double sendTokens = 100; // client-side pacing below the server's request rate
    std::chrono::steady_clock::time_point tokensAt = std::chrono::steady_clock::now();

    std::string pushToken;
    bool pushRegistered = false;
    std::vector<std::function<void(Result<std::string>)>> tokenWaiters;
    std::function<void(PushMessage)> messageHandler;
    std::function<void(ConnectionState)> connectionHandler;

    // ---- transaction thread ----
    std::mutex txMutex;
    std::condition_variable txCv;
    std::deque<TxJob> txJobs;
    bool txStop = false;
    std::thread txThread;

    // ---------------------------------------------------------------------------------------
    template <class F>
    void OnStrand(F&& f) {
        // The captured shared pointer keeps Impl alive until the closure has run. This is what
        // allows the public methods to capture a raw impl pointer.
        asio::post(strand, [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(); });
    }

    // Hands a value to the app through options.post instead of calling the app's code on the
    // strand. Without a callback the value is dropped.
    template <class T>
    void Deliver(std::function<void(T)> cb, T value) {
        if (!cb)
            return;
        options.post([cb = std::move(cb), value = std::move(value)]() mutable { cb(std::move(value)); });
    }

    void SetState(ConnectionState s) {
        // exchange returns the previous state, so setting the same state twice gives one log line
        // and one callback.
        if (state.exchange(s) == s)
            return;
        spdlog::info("cloud: connection {}", ConnectionStateName(s));
        if (connectionHandler)
            Deliver(connectionHandler, s);
    }

    // ---- persistence -------------------------------------------------------------------
    std::filesystem::path ConfigFile() const { return options.dataDir / "cloud" / "config.json"; }

    // Takes up the writes left by an earlier run. nextSeq may be raised by the load but not
    // lowered, since OnWriteAnswer tells entries apart by that number.
    void LoadOutbox() {
        nextSeq = std::max(nextSeq, LoadWriteQueue(options.dataDir, outbox));
        pendingWrites = outbox.size();
    }

    // Has to follow each change in the length of the queue, because it refreshes both the stored
    // copy and the count other threads read.
    void SaveOutbox() {
        pendingWrites = outbox.size();
        SaveWriteQueue(options.dataDir, outbox);
    }

    void LoadConfig() {
        if (options.dataDir.empty())
            return;
        auto text = ReadWholeFile(ConfigFile());
        if (!text)
            return;
        auto parsed = ConfigSnapshotFromJson(json::parse(*text, nullptr, false));
        // An unreadable file costs no more than the cached values: configVersion stays 0, so the
        // next fetch asks for the full configuration.
        if (!parsed) {
            spdlog::warn("cloud: cached remote configuration unreadable ({}); ignored", parsed.Err().message);
            return;
        }
        std::lock_guard lock(sharedMutex);
        configValues = parsed->values;
        configVersion = parsed->version;
    }

    // ---- account -----------------------------------------------------------------------
    void SaveAccount() {
        // Both halves must be stored for the account to be found at the next start. On failure it
        // stays in use for this run, so sharedUid is updated either way.
        if (!options.secrets.set(kKeyUid, uid) || !options.secrets.set(kKeySecret, refreshSecret))
            spdlog::error("cloud: cannot keep the account on this device; the next launch gets a new player id");
        std::lock_guard lock(sharedMutex);
        sharedUid = uid;
    }

    bool TokenValid() const { return !token.empty() && std::chrono::steady_clock::now() < tokenExpiry; }

    // A usable token: the current one, a refreshed one, or (when allowed) a new account.
    asio::awaitable<Result<std::string>> EnsureToken(bool mayCreate) {
        if (TokenValid())
            co_return token;
        HttpRequest req;
        req.method = "POST";
        req.headers["Content-Type"] = "application/json";
        // A kept secret leads to a refresh even when creating is allowed. Without one, a new
        // account is requested if mayCreate permits it.
        bool creating = refreshSecret.empty();
        if (creating && !mayCreate)
            co_return MakeError("unauthenticated", "not signed in");
        if (creating) {
            req.target = "/v0/auth/anonymous";
        } else {
            req.target = "/v0/auth/refresh";
            req.body = json{{"refreshSecret", refreshSecret}}.dump();
        }
        auto res = co_await SendHttp(*endpoint, req);
        if (!res)
            co_return res.Err();
        if (!creating && res->status == 401) {
            // This server does not know the kept account (a new database): start a new one.
            spdlog::warn("cloud: the kept account {} is unknown to this server; signing in as a new player", uid);
            // This path does not consult mayCreate, so a call that came from AuthorizedHttp can
            // also end with a new player id. The old uid stays in place until the server has
            // answered with the new one.
            refreshSecret.clear();
            req.target = "/v0/auth/anonymous";
            req.body.clear();
            res = co_await SendHttp(*endpoint, req);
            if (!res)
                co_return res.Err();
            creating = true;
        }
        if (res->status != 200)
            co_return HttpError(*res);
        auto reply = AuthReplyFromJson(json::parse(res->body, nullptr, false));
        if (!reply)
            co_return reply.Err();
        // Must be worked out before the members are overwritten. A refresh that returns the same
        // pair then causes no write to the secret store.
        const bool changed = reply->uid != uid || reply->refreshSecret != refreshSecret;
        uid = reply->uid;
        refreshSecret = reply->refreshSecret;
        token = reply->token;
        auto lifetime = std::chrono::seconds(std::max<std::int64_t>(reply->expiresIn, 60));
        // The token is given up 30 seconds early, so it does not run out on its way to the server.
        // An expiresIn of 3600 gives 3570 seconds of use; one of 10 is first raised to 60 and
        // gives 30, so the result is never already expired.
        tokenExpiry = std::chrono::steady_clock::now() + lifetime - std::chrono::seconds(30);
        if (changed)
            SaveAccount();
        co_return token;
    }

    void FinishSignIn(const Result<std::string>& result) {
        if (result)
            signedInThisRun = true;
        // A moved-from vector has no guaranteed content, so clear() makes it certain that no
        // waiter is answered a second time.
        auto waiters = std::move(signInWaiters);
        signInWaiters.clear();
        for (auto& w : waiters)
            Deliver(std::move(w), result);
    }

    // ---- connection loop ---------------------------------------------------------------
    void Wake() { wakeTimer.cancel(); }

    // Cancelling the timer simply ends the wait early. redirect_error turns the cancellation into
    // an ignored code instead of an exception, so callers must check their state again afterwards.
    asio::awaitable<void> WaitFor(asio::steady_timer& timer, std::chrono::steady_clock::duration d) {
        beast::error_code ec;
        timer.expires_after(d);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

    // The main loop, spawned once per client. A pass signs in, holds a session for as long as it
    // lasts and then pauses; self keeps Impl alive while the coroutine exists.
    asio::awaitable<void> Run() {
        auto self = shared_from_this();
        while (!stopping) {
            if (refreshSecret.empty() && !wantAccount) {
                // The check above and the start of this wait run on the strand with nothing in
                // between. A sign-in request is therefore either seen by the check or cancels the
                // timer, and cannot be missed. When the 24 hours pass, the loop just checks again.
                co_await WaitFor(wakeTimer, std::chrono::hours(24));
                continue;
            }
            SetState(ConnectionState::Connecting);
            auto tok = co_await EnsureToken(wantAccount);
            if (stopping)
                break;
            if (!tok) {
                spdlog::warn("cloud: sign-in failed: {}: {}", tok.Err().code, tok.Err().message);
                FinishSignIn(tok.Err());
                if (refreshSecret.empty())
                    wantAccount = false; // a failed first sign-in waits for the next request
                SetState(ConnectionState::Offline);
                // With an account kept, the failure may be temporary and is tried again after a
                // growing pause. Without one, the loop goes back to waiting for a sign-in request.
                if (!refreshSecret.empty())
                    co_await WaitFor(backoffTimer, backoff.Next());
                continue;
            }
            wantAccount = false;
            // The waiters receive the player id, not the token. After a reconnect the list is
            // usually empty and nothing is delivered.
            FinishSignIn(uid);
            co_await Session();
            // Runs however Session ended, even when it failed before ws was set, and must come
            // before the next attempt so that no state of the old session carries over.
            EndSession();
            SetState(ConnectionState::Offline);
            if (stopping)
                break;
            co_await WaitFor(backoffTimer, backoff.Next());
        }
        SetState(ConnectionState::Offline);
    }

    // Covers one connection from the name lookup to the last frame. A failed step just returns,
    // and Run does the cleanup and the pause. The awaits ahead of the read loop are followed by a
    // check of stopping: until ws is set, CloseSocket has nothing to close, so Shutdown cannot
    // interrupt these steps itself.
    asio::awaitable<void> Session() {
        beast::error_code ec;
        asio::ip::tcp::resolver resolver(strand);
        auto results = co_await resolver.async_resolve(endpoint->host, std::to_string(endpoint->port),
                                                       asio::redirect_error(asio::use_awaitable, ec));
        if (ec || stopping)
            co_return;
        // Building the stream on the strand makes its completions run there too, in turn with
        // everything else that touches strand state.
        auto stream = endpoint->tls ? std::make_shared<WsStream>(beast::tcp_stream(strand), *endpoint->tlsContext)
                                    : std::make_shared<WsStream>(beast::tcp_stream(strand));
        // One limit of five seconds covers connecting and the TLS handshake together. It is
        // switched off afterwards because the WebSocket layer brings its own timeouts, and this
        // one would otherwise cut into the running session.
        beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(5));
        co_await beast::get_lowest_layer(*stream).async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || stopping)
            co_return;
        if (auto* tls = stream->next_layer().TlsLayer()) {
            if (auto st = PrepareClientTls(*tls, endpoint->host); !st)
                co_return;
            co_await tls->async_handshake(asio::ssl::stream_base::client,
                                          asio::redirect_error(asio::use_awaitable, ec));
            if (ec || stopping) {
                if (ec)
                    spdlog::warn("cloud: TLS with {} failed: {}", endpoint->HostHeader(), ec.message());
                co_return;
            }
        }
        beast::get_lowest_layer(*stream).expires_never();
        // Small request/answer frames: without this, Nagle and delayed ACKs add ~40 ms per round trip.
        beast::get_lowest_layer(*stream).socket().set_option(asio::ip::tcp::no_delay(true), ec);
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(5);
        // A peer that stays silent for 20 seconds ends the session. Pings go out before that
        // limit, so a healthy connection without traffic stays open while a dead one is noticed.
        timeouts.idle_timeout = std::chrono::seconds(20);
        timeouts.keep_alive_pings = true;
        stream->set_option(timeouts);
        // The limit is 1 MiB (1048576 bytes). A longer message makes the read fail and so ends the
        // session.
        stream->read_message_max(1u << 20);
        stream->set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "bingo75"); }));
        co_await stream->async_handshake(endpoint->HostHeader(), kWebSocketTarget,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec || stopping)
            co_return;
        // Set after the handshake, so frames are never queued on a half-open stream. From here
        // SendFrame works, while Send still refuses until the server has accepted the token.
        ws = stream;
        ++session;
        authenticated = false;

        // The login is registered and sent by hand, because Send turns requests away as long as
        // authenticated is false.
        const std::int64_t authId = nextRequestId++;
        pending[authId].handler = [this](const Result<Reply>& r) {
            if (!r) {
                spdlog::warn("cloud: session refused: {}: {}", r.Err().code, r.Err().message);
                if (r.Err().code == "unauthenticated")
                    token.clear(); // expired: refresh on reconnect
                // Closing the socket makes the read below fail, so Session returns and Run starts
                // over after its pause.
                CloseSocket();
                return;
            }
            OnAuthenticated();
        };
        SendFrame(SerializeRequest(Request{authId, AuthRequest{token}}));

        beast::flat_buffer buffer;
        while (!stopping) {
            buffer.clear();
            co_await stream->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            // Frames are handled one by one without suspending, so replies and snapshots take
            // effect in the order in which they arrived.
            HandleFrame(beast::buffers_to_string(buffer.data()));
        }
        // A regular close by the server and an abort caused by CloseSocket are expected ends and
        // are not logged as a lost connection.
        if (ec && ec != websocket::error::closed && ec != asio::error::operation_aborted)
            spdlog::info("cloud: connection lost: {}", ec.message());
    }

    // Cuts the TCP connection without a WebSocket closing handshake. ws stays set: the outstanding
    // read fails, Session returns and EndSession clears the rest. Errors are ignored, so a second
    // call has no further effect.
    void CloseSocket() {
        if (!ws)
            return;
        beast::error_code ec;
        beast::get_lowest_layer(*ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(*ws).socket().close(ec);
    }

    // Puts the strand state back to what it is without a session. Listeners and outbox entries
    // survive and are only marked as unsent, so OnAuthenticated can send them again.
    void EndSession() {
        CloseSocket();
        ws.reset();
        authenticated = false;
        sendQueue.clear();
        writing = false;
        serverListeners.clear();
        for (auto& [id, l] : listeners) {
            l.serverId = 0;
            l.awaitingFirst = true;
        }
        ForgetAllLive();
        // An unanswered write may or may not have reached the server. It is sent again in the next
        // session, so the server can receive the same write twice.
        for (auto& e : outbox)
            e.inFlight = false;
        // Comes last, when ws and authenticated are already cleared: a handler that tries to send
        // then gets "unavailable" at once instead of queueing on a dead stream.
        FailPending("connection lost");
    }

    void FailPending(const std::string& why) {
        // The handlers are moved out first, so one that touches pending does not disturb the loop
        // over them.
        auto handlers = std::move(pending);
        pending.clear();
        for (auto& [id, p] : handlers)
            p.handler(Unavailable(why));
    }

    void OnAuthenticated() {
        // Must be set before the calls below, since Send refuses requests without it.
        authenticated = true;
        // The delay is reset after the login rather than after the connect. A server that accepts
        // connections but refuses sessions is thus approached at growing intervals.
        backoff.Reset();
        SetState(ConnectionState::Online);
        // Each listen is made anew, because the server's ids of the last session are void. Send
        // merely queues here, so no handler can erase a listener during the loop.
        for (auto& [id, l] : listeners)
            SendListen(l);
        Flush();
        RegisterPush();
    }

    // A stream allows one outstanding write at a time. A frame starts a write if none is running;
    // otherwise it waits until WriteNext reaches it.
    void SendFrame(std::string frame) {
        if (!ws)
            return;
        sendQueue.push_back(std::move(frame));
        if (!writing)
            WriteNext();
    }

    void WriteNext() {
        if (sendQueue.empty() || !ws) {
            writing = false;
            return;
        }
        writing = true;
        auto stream = ws;
        stream->text(true);
        // The handler holds the stream, which keeps it alive until the write completes even if
        // EndSession has dropped ws in the meantime.
        stream->async_write(
            asio::buffer(sendQueue.front()),
            asio::bind_executor(strand, [self = shared_from_this(), stream](beast::error_code ec, std::size_t) {
                // The queue may already belong to a newer session. Popping here would drop a frame
                // that had not been sent.
                if (self->ws != stream)
                    return; // an older session
                // The failed frame is left in the queue, which EndSession empties once the closed
                // socket has ended the read loop.
                if (ec) {
                    self->writing = false;
                    self->CloseSocket();
                    return;
                }
                self->sendQueue.pop_front();
                self->WriteNext();
            }));
    }

    // Sends one request of the authenticated session; answers "unavailable" at once when there is none.
    void Send(RequestBody body, std::function<void(Result<Reply>)> handler, bool wholeRefusal = false) {
        // Here the handler runs before Send has returned, so callers must have their own state in
        // order before they call.
        if (!authenticated || !ws) {
            handler(Unavailable("offline"));
            return;
        }
        const std::int64_t id = nextRequestId++;
        pending[id] = PendingReply{std::move(handler), wholeRefusal};
        SendFrame(SerializeRequest(Request{id, std::move(body)}));
    }

    void HandleFrame(const std::string& text) {
        auto parsed = ParseServerMessage(text);
        // One bad message is skipped and the session goes on. If it was a reply, its request stays
        // pending until the session ends.
        if (!parsed) {
            spdlog::warn("cloud: unreadable server message: {}", parsed.Err().message);
            return;
        }
        std::visit(
            [this](auto& m) {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, Reply>) {
                    if (!m.id) {
                        spdlog::warn("cloud: server error without request: {}", m.error ? m.error->message : "");
                        return;
                    }
                    auto it = pending.find(*m.id);
                    if (it == pending.end())
                        return;
                    auto p = std::move(it->second);
                    // Removed before the call, since the handler may send requests and change
                    // pending itself, as the login's handler does.
                    pending.erase(it);
                    // A refusal normally arrives as a plain Error. With wholeRefusal the Reply is
                    // passed on complete, because RunAttempts also needs the documents it carries.
                    if (m.error && !p.wholeRefusal)
                        p.handler(*m.error);
                    else
                        p.handler(std::move(m));
                } else if constexpr (std::is_same_v<T, Snapshot>) {
                    OnSnapshot(m);
                } else if constexpr (std::is_same_v<T, ListenError>) {
                    OnListenError(m);
                } else {
                    OnPush(m);
                }
            },
            parsed.Value());
    }

    // ---- listeners ---------------------------------------------------------------------
    void SendListen(Listener& l) {
        ListenRequest req;
        if (l.isQuery)
            req.query = l.query;
        else
            req.docPath = l.docPath;
        // Send hands out ids in sequence, so the next one can be read in advance: with
        // nextRequestId at 41, the request goes out as 41 and snapshots naming 41 find this
        // listener. It takes an authenticated session, as Send otherwise returns without using the
        // id.
        const std::int64_t id = nextRequestId; // Send takes this id
        l.serverId = id;
        l.awaitingFirst = true;
        serverListeners[id] = l.id;
        const ListenerId localId = l.id;
        Send(std::move(req), [this, localId, id](const Result<Reply>& r) {
            // A lost connection is no refusal: the listener stays and OnAuthenticated sends it
            // again. Other errors remove it for good.
            if (r || r.Err().code == "unavailable")
                return;
            serverListeners.erase(id);
            FailListener(localId, r.Err());
        });
    }

    // Gives the app one last callback with the error and then removes the listener. An id that is
    // already gone is ignored, so a late refusal after StopListening has no effect.
    void FailListener(ListenerId localId, const Error& error) {
        auto it = listeners.find(localId);
        if (it == listeners.end())
            return;
        spdlog::warn("cloud: listener refused: {}: {}", error.code, error.message);
        DeliverListener(it->second, error, Result<QuerySnapshot>(error));
        // This drops the map entry but leaves the flag itself true, so the error posted just above
        // still reaches the app.
        RemoveListenerFlag(localId);
        EraseListener(it);
    }

    void EraseListener(std::map<ListenerId, Listener>::iterator it) {
        // The path is copied because erasing destroys the listener. The erase has to come before
        // the check for other listeners, which would otherwise find this one and keep its state.
        const std::string path = it->second.isQuery ? std::string() : it->second.docPath;
        listeners.erase(it);
        if (!path.empty())
            ForgetLiveUnlessListened(path);
    }

    // ---- listened states ---------------------------------------------------------------
    void SetLive(const std::string& path, std::shared_ptr<const Document> state) {
        std::lock_guard lock(liveMutex);
        liveStates[path] = std::move(state);
    }

    /// A document whose last listener went, or fell out of step, is no longer known to be current.
    void ForgetLiveUnlessListened(const std::string& path) {
        // With two listeners on one document, stopping one keeps the state as long as the other
        // has had its snapshot in this session. Queries do not count, as live states come from
        // document listeners alone.
        for (const auto& [id, l] : listeners)
            if (!l.isQuery && l.docPath == path && !l.awaitingFirst)
                return;
        std::lock_guard lock(liveMutex);
        liveStates.erase(path);
    }

    void ForgetAllLive() {
        std::lock_guard lock(liveMutex);
        liveStates.clear();
    }

    // Meant for the transaction thread. The shared pointer keeps the document valid after the lock
    // is released, even when a newer snapshot replaces the entry.
    std::shared_ptr<const Document> LiveState(const std::string& path) const {
        std::lock_guard lock(liveMutex);
        auto it = liveStates.find(path);
        return it != liveStates.end() ? it->second : nullptr;
    }

    void RemoveListenerFlag(ListenerId id) {
        std::lock_guard lock(sharedMutex);
        listenerFlags.erase(id);
    }

    // Callers fill both results, and isQuery decides which is delivered; the other is a
    // placeholder. The callback is copied into the closure because the listener may be erased
    // before it runs.
    void DeliverListener(const Listener& l, Result<DocumentSnapshot> doc, Result<QuerySnapshot> query) {
        auto alive = l.alive;
        if (l.isQuery) {
            options.post([cb = l.onQuery, alive, q = std::move(query)]() mutable {
                // The flag is read when the callback's turn comes and not when it is posted, so
                // stopping also holds back snapshots already on their way.
                if (*alive)
                    cb(std::move(q));
            });
        } else {
            options.post([cb = l.onDoc, alive, d = std::move(doc)]() mutable {
                if (*alive)
                    cb(std::move(d));
            });
        }
    }

    void OnSnapshot(Snapshot& s) {
        auto sit = serverListeners.find(s.listen);
        // Snapshots can still arrive after the listener was removed. Its id is no longer in the
        // map, and they are dropped.
        if (sit == serverListeners.end())
            return;
        auto lit = listeners.find(sit->second);
        if (lit == listeners.end())
            return;
        Listener& l = lit->second;
        if (!l.isQuery) {
            if (!s.doc)
                return;
            // One immutable document is shared by the cache and the live states, so replacing it
            // in one place does not alter what a reader of the other holds.
            auto state = std::make_shared<const Document>(std::move(*s.doc));
            cache.Put(state);
            SetLive(l.docPath, state);
            l.awaitingFirst = false;
            l.delivered = true;
            DeliverListener(l, DocumentSnapshot{*state, false}, Unavailable(""));
            return;
        }
        QuerySnapshot out;
        out.docs = s.docs;
        // Suppose the app last saw A and B, and the server now has B and C. The changes are taken
        // from these two lists, because those in the message belong to a listen that has just
        // begun.
        if (l.awaitingFirst && l.delivered) {
            // First state after a reconnect: tell what changed since the last state delivered.
            out.changes = DiffResults(l.lastDocs, s.docs);
        } else {
            out.changes = s.changes;
        }
        l.awaitingFirst = false;
        l.delivered = true;
        cache.ApplyQueryResult(l.query, s.docs, out.changes);
        // Kept after each snapshot, so a later reconnect compares with what the app really
        // received last.
        l.lastDocs = s.docs;
        DeliverListener(l, Unavailable(""), std::move(out));
    }

    void OnListenError(const ListenError& e) {
        auto sit = serverListeners.find(e.listen);
        if (sit == serverListeners.end())
            return;
        ListenerId localId = sit->second;
        // The listen is already over on the server's side, so its id is removed without sending an
        // unlisten request.
        serverListeners.erase(sit);
        FailListener(localId, e.error);
    }

    void AddListener(Listener l) {
        // Offline: the last known state first, so the screen has something to show.
        if (!authenticated) {
            if (l.isQuery) {
                // When the cache has no answer for the query, nothing is delivered and the app
                // first hears from this listener once the server answers.
                if (auto docs = cache.Evaluate(l.query)) {
                    QuerySnapshot snap;
                    snap.docs = *docs;
                    for (const auto& d : *docs)
                        snap.changes.push_back(QueryChange{QueryChange::Type::Added, d});
                    snap.fromCache = true;
                    // The cached result counts as delivered. The first server snapshot therefore
                    // reports the differences from it rather than listing everything as new.
                    l.lastDocs = *docs;
                    l.delivered = true;
                    DeliverListener(l, Unavailable(""), std::move(snap));
                }
            } else if (auto doc = cache.Find(l.docPath)) {
                l.delivered = true;
                DeliverListener(l, DocumentSnapshot{*doc, true}, Unavailable(""));
            }
        }
        // The entry in the map is the one SendListen must work on, since it stores the server id
        // there. Offline, the listener just waits for OnAuthenticated.
        auto [it, inserted] = listeners.emplace(l.id, std::move(l));
        if (authenticated)
            SendListen(it->second);
    }

    // StopListening has already silenced the callbacks; this ends the listen itself. A serverId of
    // 0 means there is no session that needs to be told.
    void RemoveListener(ListenerId id) {
        auto it = listeners.find(id);
        if (it == listeners.end())
            return;
        if (it->second.serverId != 0) {
            serverListeners.erase(it->second.serverId);
            Send(UnlistenRequest{it->second.serverId}, [](const Result<Reply>&) {});
        }
        EraseListener(it);
    }

    // ---- outbox ------------------------------------------------------------------------
    void Enqueue(OutboxEntry entry) {
        entry.seq = nextSeq++;
        outbox.push_back(std::move(entry));
        // The queue is stored before anything is sent. If the program ends in between, the write
        // is still there for the next run.
        SaveOutbox();
        Flush();
    }

    // A token bucket: up to 100 requests may go out in a burst, and 80 tokens a second flow back.
    // With 20 tokens left, half a second adds 40 and makes 60; a long idle time stops at 100.
    bool TakeSendToken() {
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - tokensAt).count();
        tokensAt = now;
        sendTokens = std::min(100.0, sendTokens + elapsed * 80.0);
        if (sendTokens < 1.0)
            return false;
        sendTokens -= 1.0;
        return true;
    }

    void ScheduleFlush(std::chrono::milliseconds delay) {
        // One timer serves all requests for a flush. While it is set, another request is absorbed
        // even if it asked for a shorter delay.
        if (flushScheduled)
            return;
        flushScheduled = true;
        flushTimer.expires_after(delay);
        // A cancelled timer also ends up here. After Shutdown this is harmless, because Flush
        // returns at once when stopping is set.
        flushTimer.async_wait(asio::bind_executor(strand, [self = shared_from_this()](beast::error_code) {
            self->flushScheduled = false;
            self->Flush();
        }));
    }

    // Sends waiting entries from the front until the window is full or the tokens run out. It is
    // called after anything that can make room: a new entry, an answer, a login or the timer.
    void Flush() {
        if (!authenticated || stopping)
            return;
        std::size_t inFlight = 0;
        for (const auto& e : outbox)
            inFlight += e.inFlight ? 1 : 0;
        for (auto& e : outbox) {
            // The window is at least one, so a setting of 0 does not block the queue. With a
            // window of 4 and three entries in flight, one more is sent.
            if (inFlight >= std::max<std::size_t>(options.writeWindow, 1))
                break;
            if (e.inFlight)
                continue;
            if (!TakeSendToken()) {
                // In 15 ms the bucket gains 0.015 * 80 = 1.2 tokens, enough for the next request.
                ScheduleFlush(std::chrono::milliseconds(15));
                break;
            }
            e.inFlight = true;
            e.session = session;
            ++inFlight;
            // The body is a copy, because the entry has to stay complete in the queue until the
            // answer, in case it must be sent again.
            RequestBody body;
            if (e.isEvent) {
                body = e.event;
            } else if (e.write.kind == Write::Kind::Set) {
                body = SetRequest{e.write.path, e.write.fields, e.write.merge};
            } else if (e.write.kind == Write::Kind::Update) {
                body = UpdateRequest{e.write.path, e.write.fields};
            } else {
                body = DeleteRequest{e.write.path};
            }
            // The handler remembers the number and not a reference, since the queue can change
            // before the answer comes.
            const std::int64_t seq = e.seq;
            Send(std::move(body), [this, seq](const Result<Reply>& r) { OnWriteAnswer(seq, r); });
        }
    }

    // Settles one entry: a transient error keeps it for another try, while success or a final
    // refusal removes it and tells the caller.
    void OnWriteAnswer(std::int64_t seq, const Result<Reply>& r) {
        auto it = std::find_if(outbox.begin(), outbox.end(), [seq](const OutboxEntry& e) { return e.seq == seq; });
        if (it == outbox.end())
            return;
        if (!r && IsTransientWriteError(r.Err())) {
            it->inFlight = false;
            // For "unavailable" no timer is needed, because the flush after the next login sends
            // the entry again. Other transient errors come from a live session and are retried
            // after a second.
            if (r.Err().code != "unavailable")
                ScheduleFlush(std::chrono::milliseconds(1000));
            return;
        }
        // Taken out now, as erasing the entry below would destroy the callback with it.
        auto done = std::move(it->done);
        if (!r) {
            const std::string what = it->isEvent ? "event " + it->event.name
                                                 : std::string(WriteKindName(it->write.kind)) + " " + it->write.path;
            spdlog::warn("cloud: queued {} refused and dropped: {}: {}", what, r.Err().code, r.Err().message);
            if (!it->isEvent)
                cache.Forget(it->write.path); // the local guess was wrong
        }
        outbox.erase(it);
        SaveOutbox();
        if (done)
            Deliver(std::move(done), r ? OkStatus() : Status(r.Err()));
        // The entry that was settled has freed a place in the window for the next one.
        Flush();
    }

    // ---- push --------------------------------------------------------------------------
    void RegisterPush() {
        Send(PushRegisterRequest{pushToken}, [this](const Result<Reply>& r) {
            if (!r) {
                // Waiters stay in the list after a failure and are answered when a registration in
                // a later session succeeds.
                if (r.Err().code != "unavailable")
                    spdlog::warn("cloud: push registration refused: {}", r.Err().message);
                return;
            }
            // Not reset when a session ends, so after the first success GetToken answers at once,
            // even offline.
            pushRegistered = true;
            auto waiters = std::move(tokenWaiters);
            tokenWaiters.clear();
            for (auto& w : waiters)
                Deliver(std::move(w), Result<std::string>(pushToken));
        });
    }

    void OnPush(const PushDelivery& p) {
        PushMessage msg{p.msgId, "bingo-cloud", p.text, p.sentAt};
        spdlog::info("cloud: push message {} from {}", msg.msgId, msg.from);
        // The receipt is confirmed whether or not a handler is set. Without a handler the message
        // is logged and goes no further.
        Send(PushAckRequest{p.token, p.msgId}, [](const Result<Reply>&) {});
        if (messageHandler)
            Deliver(messageHandler, std::move(msg));
    }

    // ---- transactions ------------------------------------------------------------------
    // Runs one request from the transaction thread and waits for its answer.
    // With wholeRefusal, a refusal comes back as a Reply with its error set.
    Result<Reply> CallBlocking(RequestBody body, bool wholeRefusal = false) {
        // Must not be called on the strand, which would then wait for a reply that only the strand
        // itself can deliver. The promise is shared because std::function needs a handler that can
        // be copied.
        auto promise = std::make_shared<std::promise<Result<Reply>>>();
        auto future = promise->get_future();
        OnStrand([this, promise, wholeRefusal, body = std::move(body)]() mutable {
            // A request posted after Shutdown still gets an answer here. Without it the
            // transaction thread would wait on the future and StopTransactions could not join it.
            if (stopping) {
                promise->set_value(Unavailable("client stopped"));
                return;
            }
            Send(
                std::move(body), [promise](Result<Reply> r) { promise->set_value(std::move(r)); }, wholeRefusal);
        });
        return future.get();
    }

    // Supplies the reads of a single attempt; RunAttempts makes a new object for each one, so
    // nothing recorded in a refused attempt leaks into the next.
    class TxImpl final : public RecordingTransaction {
    public:
        /// `known`: the states that refused the previous attempt, taken as this attempt's reads
        /// of those paths. With `listened`, a document a listener keeps in step is read from
        /// its last snapshot instead of asking the server.
        TxImpl(Impl& impl, std::map<std::string, Document> known, bool listened)
            : m_impl(impl), m_known(std::move(known)), m_listened(listened) {}

        bool ReadListened() const { return m_readListened; }

    private:
        // Tries the states from the refused commit first, then the listened ones if allowed, and
        // asks the server last. The first two need no round trip.
        Result<Document> ReadDocument(const std::string& path) override {
            if (auto it = m_known.find(path); it != m_known.end())
                return it->second;
            if (m_listened) {
                if (auto live = m_impl.LiveState(path)) {
                    // Notes that the function has seen a state which may be out of date.
                    // RunAttempts uses this to decide whether the outcome can stand without a
                    // commit.
                    m_readListened = true;
                    return *live;
                }
            }
            auto reply = m_impl.CallBlocking(GetRequest{path});
            if (!reply)
                return reply.Err();
            return ReplyDocument(*reply);
        }

        Impl& m_impl;
        std::map<std::string, Document> m_known;
        bool m_listened;
        bool m_readListened = false;
    };

    // Runs the function until its commit is accepted or refused for good. The function can be
    // called several times for one transaction, so anything it does besides using tx is repeated
    // as well.
    Result<Value> RunAttempts(const TransactionFunction& function) {
        std::map<std::string, Document> known;
        // The first attempt reads listened documents from their last snapshot: the commit's
        // preconditions still carry the versions read, so a snapshot the server has moved past
        // costs a refused commit (whose answer carries the current state), never a stale write,
        // and a claim costs one round trip instead of two.
        bool listened = true;
        // The counter goes up after a refused commit and not per call. The extra run without
        // listened states is free, so the function is called at most kTransactionAttempts + 1
        // times.
        for (int attempt = 1; attempt <= kTransactionAttempts;) {
            // Checked before each run, so a lost connection ends the retries without calling the
            // function again.
            if (state != ConnectionState::Online)
                return Unavailable("offline");
            TxImpl tx(*this, std::move(known), listened);
            known.clear();
            auto outcome = function(tx);
            if (tx.ReadListened() && (!outcome || !tx.HasWrites())) {
                // Nothing to commit checks those reads: an answer or refusal made from them comes
                // from the server's own reads instead.
                listened = false;
                continue;
            }
            // From the second attempt on, reads come from the refusal or the server, since a
            // listened state has just proved to be possibly outdated.
            listened = false;
            if (!outcome)
                return outcome.Err();
            if (!tx.HasWrites())
                return outcome; // read-only: nothing to commit
            auto reply = CallBlocking(tx.Commit(), true);
            if (!reply)
                return reply.Err();
            if (!reply->error)
                return outcome;
            // "aborted" means that another writer got there first, and a new attempt can succeed.
            // Other errors are returned as the final result.
            if (reply->error->code != "aborted")
                return *reply->error;
            // The server names the states that refused the commit (an older one does not): the
            // next attempt reads those from here, so a loser of a race learns it without asking.
            for (auto& doc : RefusedCurrent(*reply))
                if (tx.WasRead(doc.path))
                    known[doc.path] = std::move(doc);
            spdlog::info("cloud: transaction conflict, attempt {} of {}", attempt, kTransactionAttempts);
            ++attempt;
        }
        return MakeError("aborted",
                         "transaction kept conflicting after " + std::to_string(kTransactionAttempts) + " attempts");
    }

    // Jobs run one after another, so transactions of the same client do not compete with each
    // other.
    void TxLoop() {
        for (;;) {
            TxJob job;
            {
                std::unique_lock lock(txMutex);
                txCv.wait(lock, [this] { return txStop || !txJobs.empty(); });
                // The loop ends when the queue is empty and not as soon as a stop is seen. Jobs
                // still waiting are taken out one by one and answered with "client stopped".
                if (txJobs.empty())
                    return;
                job = std::move(txJobs.front());
                txJobs.pop_front();
            }
            auto result = txStop ? Result<Value>(Unavailable("client stopped")) : RunAttempts(job.function);
            Deliver(std::move(job.done), std::move(result));
        }
    }

    void StartTransaction(TxJob job) {
        std::lock_guard lock(txMutex);
        if (txStop)
            return;
        // The thread is started with the first transaction, so clients that never run one do
        // without it. It holds a shared pointer and keeps Impl alive until it ends.
        if (!txThread.joinable())
            txThread = std::thread([self = shared_from_this()] { self->TxLoop(); });
        txJobs.push_back(std::move(job));
        txCv.notify_one();
    }

    // Call this after Shutdown, which fails the pending requests and so releases a thread blocked
    // in CallBlocking. The handle is moved out under the lock but joined outside it, because
    // TxLoop needs the same mutex to notice the stop.
    void StopTransactions() {
        std::thread t;
        {
            std::lock_guard lock(txMutex);
            txStop = true;
            t = std::move(txThread);
        }
        txCv.notify_all();
        if (t.joinable())
            t.join();
    }

    // ---- HTTP helpers with the session token -------------------------------------------
    asio::awaitable<Result<HttpResponse>> AuthorizedHttp(HttpRequest req) {
        // A 401 leads to one more try with a renewed token. Transport failures and other statuses
        // go straight to the caller, so a request is sent at most twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1)
                token.clear(); // the server refused it: get a new one
            auto tok = co_await EnsureToken(false);
            if (!tok)
                co_return tok.Err();
            req.headers["Authorization"] = "Bearer " + *tok;
            auto res = co_await SendHttp(*endpoint, req);
            if (!res || res->status != 401)
                co_return res;
        }
        co_return MakeError("unauthenticated", "the server refused the session token");
    }

    // Must run on the strand. stopping comes first, so the coroutines woken by the cancelled
    // timers and the closed socket see it and finish instead of starting another round.
    void Shutdown() {
        stopping = true;
        wakeTimer.cancel();
        backoffTimer.cancel();
        flushTimer.cancel();
        CloseSocket();
        FailPending("client stopped");
    }
};

// ---------------------------------------------------------------------------------------------

Client::Client(ClientOptions options) {
    assert(options.post && "ClientOptions::post is required");
    asio::io_context* io = options.ioContext;
    if (!io) {
        m_own = std::make_unique<OwnIo>();
        io = &m_own->io;
    }
    // Impl has to be owned by a shared pointer before OnStrand can be used, so the work is started
    // from here and not in its own constructor.
    m_impl = std::make_shared<Impl>(std::move(options), *io);
    ImageLoaderOptions imageOptions;
    imageOptions.executor = m_impl->strand;
    imageOptions.post = m_impl->options.post;
    if (m_impl->endpoint)
        imageOptions.tls = m_impl->endpoint->tlsContext;
    if (!m_impl->options.dataDir.empty())
        imageOptions.cacheDir = m_impl->options.dataDir / "cloud" / "images";
    m_images = std::make_unique<ImageLoader>(std::move(imageOptions));
    // The thread starts once Impl is complete, so nothing on the strand can run while the
    // constructor is still filling in its state.
    if (m_own) {
        m_own->finished = m_own->finishedPromise.get_future();
        m_own->thread = std::thread([own = m_own.get()] {
            own->io.run();
            own->finishedPromise.set_value();
        });
    }
    // Without an address there is no connection loop. The other calls still reach the strand and
    // answer from the cache or with an error.
    if (m_impl->endpoint) {
        m_impl->OnStrand([impl = m_impl.get()] {
            impl->running = true;
            asio::co_spawn(impl->strand, impl->Run(), asio::detached);
        });
    }
}

Client::~Client() {
    // A destructor must not throw: a failure to stop cleanly is logged and the rest abandoned.
    try {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        // Set here already, so running loops can notice the stop before the closure below gets its
        // turn.
        m_impl->stopping = true;
        m_impl->OnStrand([impl = m_impl.get(), done] {
            impl->Shutdown();
            done->set_value();
        });
        future.wait_for(std::chrono::seconds(2)); // the shared context may already be stopped
        // The strand has normally failed all pending requests by now, which frees this thread to
        // be joined.
        m_impl->StopTransactions();
        // The image loader uses the strand as its executor, so it has to go while the context
        // behind it still exists.
        m_images.reset();
        if (!m_own)
            return; // a shared context: the impl goes when its last handler has run
        // Let every coroutine see the stop and finish, so nothing still refers to the impl.
        m_own->guard.reset();
        if (m_own->finished.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            spdlog::warn("cloud: client I/O did not finish in time; abandoning it");
            // stop() makes run() return without waiting for the remaining work, so the join that
            // follows can complete.
            m_own->io.stop();
            m_own->thread.join();
            // Handlers still queued refer to the impl: leaking both beats destroying them out of order.
            (void)m_own.release();
            (void)new std::shared_ptr<Impl>(std::move(m_impl));
            return;
        }
        m_own->thread.join();
        m_impl.reset(); // its timers and strand go while their context still exists
        m_own.reset();
    } catch (const std::exception& e) {
        spdlog::error("cloud: the client did not stop cleanly: {}", e.what());
    } catch (...) {
        spdlog::error("cloud: the client did not stop cleanly");
    }
}

void Client::SignInAnonymously(std::function<void(Result<std::string>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), done = std::move(done)]() mutable {
        if (!impl->endpoint) {
            impl->Deliver(std::move(done), Result<std::string>(Unavailable("no cloud address (offline)")));
            return;
        }
        // A stored id is not enough. The shortcut applies once the server has confirmed the
        // account in this run.
        if (impl->signedInThisRun && !impl->uid.empty()) {
            impl->Deliver(std::move(done), Result<std::string>(impl->uid));
            return;
        }
        impl->signInWaiters.push_back(std::move(done));
        impl->wantAccount = true;
        // Run may be asleep in either of its two waits, so both timers are cancelled and the
        // sign-in is tried at once. If an attempt is already under way, its result answers this
        // waiter too.
        impl->backoffTimer.cancel();
        impl->Wake();
    });
}

// Can return the id of the kept account before the server has confirmed it, and an empty string
// when there is no account.
std::string Client::CurrentUserId() const {
    std::lock_guard lock(m_impl->sharedMutex);
    return m_impl->sharedUid;
}

// The cache changes right away, so local reads see the value before the server does. done follows
// the server's verdict, which may come in a later session; a bad path is reported before cache or
// queue is touched.
void Client::Set(const std::string& path, Map fields, SetMode mode, std::function<void(Status)> done) {
    m_impl->OnStrand([impl = m_impl.get(), path, fields = std::move(fields), mode, done = std::move(done)]() mutable {
        if (auto ok = CheckPath(path); !ok)
            return impl->Deliver(std::move(done), ok);
        // Has to come before the move below, which empties fields.
        impl->cache.ApplySet(path, fields, mode == SetMode::Merge);
        Impl::OutboxEntry e;
        e.write = Write{Write::Kind::Set, path, std::move(fields), mode == SetMode::Merge};
        e.done = std::move(done);
        impl->Enqueue(std::move(e));
    });
}

// Takes the same route as Set, cache first and then the queue. If the server refuses the update,
// OnWriteAnswer makes the cache forget the document.
void Client::Update(const std::string& path, Map fields, std::function<void(Status)> done) {
    m_impl->OnStrand([impl = m_impl.get(), path, fields = std::move(fields), done = std::move(done)]() mutable {
        if (auto ok = CheckPath(path); !ok)
            return impl->Deliver(std::move(done), ok);
        impl->cache.ApplyUpdate(path, fields);
        Impl::OutboxEntry e;
        e.write = Write{Write::Kind::Update, path, std::move(fields), false};
        e.done = std::move(done);
        impl->Enqueue(std::move(e));
    });
}

void Client::Delete(const std::string& path, std::function<void(Status)> done) {
    m_impl->OnStrand([impl = m_impl.get(), path, done = std::move(done)]() mutable {
        if (auto ok = CheckPath(path); !ok)
            return impl->Deliver(std::move(done), ok);
        // Local reads see the deletion at once, although the request may wait in the queue until
        // the next session.
        impl->cache.ApplyDelete(path);
        Impl::OutboxEntry e;
        e.write = Write{Write::Kind::Delete, path, {}, false};
        e.done = std::move(done);
        impl->Enqueue(std::move(e));
    });
}

void Client::Get(const std::string& path, std::function<void(Result<DocumentSnapshot>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), path, done = std::move(done)]() mutable {
        if (auto ok = CheckPath(path); !ok)
            return impl->Deliver(std::move(done), Result<DocumentSnapshot>(ok.Err()));
        // Answers with the cached document marked as such, or with the given error when the cache
        // has none.
        auto fromCache = [impl, path](const Error& why) -> Result<DocumentSnapshot> {
            if (auto doc = impl->cache.Find(path))
                return DocumentSnapshot{*doc, true};
            return why;
        };
        if (!impl->authenticated)
            return impl->Deliver(std::move(done), fromCache(Unavailable("offline")));
        // If the connection breaks during the request, the cache steps in. A refusal by the server
        // is passed on as it is, so cached data does not hide it.
        impl->Send(GetRequest{path}, [impl, done = std::move(done), fromCache](Result<Reply> r) mutable {
            if (!r) {
                impl->Deliver(std::move(done),
                              r.Err().code == "unavailable" ? fromCache(r.Err()) : Result<DocumentSnapshot>(r.Err()));
                return;
            }
            auto doc = ReplyDocument(*r);
            if (!doc)
                return impl->Deliver(std::move(done), Result<DocumentSnapshot>(doc.Err()));
            // The cache gets the document before it is moved into the snapshot below.
            impl->cache.Put(*doc);
            impl->Deliver(std::move(done), Result<DocumentSnapshot>(DocumentSnapshot{std::move(doc).Value(), false}));
        });
    });
}

// Works like Get for a whole query: the server answers when there is a session, the cache when
// there is none or it breaks on the way.
void Client::RunQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), query, done = std::move(done)]() mutable {
        if (auto p = ParseCollectionPath(query.collection); !p)
            return impl->Deliver(std::move(done), Result<QuerySnapshot>(p.Err()));
        auto fromCache = [impl, query](const Error& why) -> Result<QuerySnapshot> {
            auto docs = impl->cache.Evaluate(query);
            if (!docs)
                return why;
            QuerySnapshot snap;
            snap.docs = std::move(*docs);
            snap.fromCache = true;
            return snap;
        };
        if (!impl->authenticated)
            return impl->Deliver(std::move(done), fromCache(Unavailable("offline")));
        impl->Send(QueryRequest{query}, [impl, query, done = std::move(done), fromCache](Result<Reply> r) mutable {
            if (!r) {
                impl->Deliver(std::move(done),
                              r.Err().code == "unavailable" ? fromCache(r.Err()) : Result<QuerySnapshot>(r.Err()));
                return;
            }
            auto docs = ReplyDocuments(*r);
            if (!docs)
                return impl->Deliver(std::move(done), Result<QuerySnapshot>(docs.Err()));
            QuerySnapshot snap;
            snap.docs = std::move(docs).Value();
            // A single query has no earlier state to compare with, so each document counts as
            // added.
            for (const auto& d : snap.docs)
                snap.changes.push_back(QueryChange{QueryChange::Type::Added, d});
            impl->cache.ApplyQueryResult(query, snap.docs, {});
            impl->Deliver(std::move(done), Result<QuerySnapshot>(std::move(snap)));
        });
    });
}

// Returns the id at once, while the registration itself follows on the strand. A first callback
// can therefore come from the cache before the server has heard of the listener.
ListenerId Client::ListenDocument(const std::string& path, std::function<void(Result<DocumentSnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(m_impl->sharedMutex);
        // Stored before the closure is posted, so a StopListening right after this call already
        // finds the flag.
        m_impl->listenerFlags[id] = alive;
    }
    m_impl->OnStrand([impl = m_impl.get(), id, path, alive, cb = std::move(onSnapshot)]() mutable {
        if (auto ok = CheckPath(path); !ok) {
            // The error passes through the same flag check as a snapshot, so a listener stopped in
            // the meantime does not hear of it.
            impl->options.post([cb, alive, err = ok.Err()] {
                if (*alive)
                    cb(err);
            });
            impl->RemoveListenerFlag(id);
            return;
        }
        Impl::Listener l;
        l.id = id;
        l.docPath = path;
        l.onDoc = std::move(cb);
        l.alive = alive;
        impl->AddListener(std::move(l));
    });
    return id;
}

// Registers in the same way as ListenDocument, but checks a collection path and fills the query
// side of the listener.
ListenerId Client::ListenQuery(const Query& query, std::function<void(Result<QuerySnapshot>)> onSnapshot) {
    const ListenerId id = m_impl->nextListenerId++;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lock(m_impl->sharedMutex);
        m_impl->listenerFlags[id] = alive;
    }
    m_impl->OnStrand([impl = m_impl.get(), id, query, alive, cb = std::move(onSnapshot)]() mutable {
        if (auto p = ParseCollectionPath(query.collection); !p) {
            impl->options.post([cb, alive, err = p.Err()] {
                if (*alive)
                    cb(err);
            });
            impl->RemoveListenerFlag(id);
            return;
        }
        Impl::Listener l;
        l.id = id;
        l.isQuery = true;
        l.query = query;
        l.onQuery = std::move(cb);
        l.alive = alive;
        impl->AddListener(std::move(l));
    });
    return id;
}

// Unknown ids and second calls do nothing. Called on the thread that runs the callbacks, it
// guarantees that none starts after it returns, because the flag is cleared before the strand gets
// involved.
void Client::StopListening(ListenerId id) {
    {
        std::lock_guard lock(m_impl->sharedMutex);
        auto it = m_impl->listenerFlags.find(id);
        if (it == m_impl->listenerFlags.end())
            return;
        *it->second = false;
        m_impl->listenerFlags.erase(it);
    }
    // The strand keeps the order of posts, so this runs after the registration and finds the
    // listener even when both calls come back to back.
    m_impl->OnStrand([impl = m_impl.get(), id] { impl->RemoveListener(id); });
}

// Unlike a write, a transaction is not queued for later: its commit has to be checked against the
// server's current versions, so without a session it fails at once.
void Client::RunTransaction(TransactionFunction function, std::function<void(Result<Value>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), function = std::move(function), done = std::move(done)]() mutable {
        if (!impl->authenticated) {
            impl->Deliver(std::move(done), Result<Value>(Unavailable("a transaction needs a connection")));
            return;
        }
        impl->StartTransaction(Impl::TxJob{std::move(function), std::move(done)});
    });
}

// Sends the bytes over HTTP with the session token, apart from the WebSocket and the outbox. An
// upload that fails is reported and not kept for another try.
void Client::Upload(const std::string& objectName, std::string bytes, const std::string& contentType,
                    std::function<void(Result<ObjectInfo>)> done) {
    m_impl->OnStrand(
        [impl = m_impl.get(), objectName, bytes = std::move(bytes), contentType, done = std::move(done)]() mutable {
            if (!impl->endpoint)
                return impl->Deliver(std::move(done), Result<ObjectInfo>(Unavailable("offline")));
            if (auto ok = ValidateObjectName(objectName); !ok)
                return impl->Deliver(std::move(done), Result<ObjectInfo>(ok.Err()));
            // co_spawn receives the lambda itself, so the captures live as long as the coroutine
            // that uses them. self keeps Impl alive across the awaits.
            asio::co_spawn(
                impl->strand,
                [impl, self = impl->shared_from_this(), objectName, bytes = std::move(bytes), contentType,
                 done = std::move(done)]() mutable -> asio::awaitable<void> {
                    HttpRequest req;
                    req.method = "POST";
                    req.target = "/v0/b/bingo/o/" + EncodeObjectName(objectName);
                    req.headers["Content-Type"] = contentType;
                    req.body = std::move(bytes);
                    req.timeout = std::chrono::seconds(30);
                    auto res = co_await impl->AuthorizedHttp(std::move(req));
                    if (!res)
                        co_return impl->Deliver(std::move(done), Result<ObjectInfo>(res.Err()));
                    if (res->status != 200)
                        co_return impl->Deliver(std::move(done), Result<ObjectInfo>(HttpError(*res)));
                    // A body that is not valid JSON becomes an error result here, so done hears
                    // about it as well.
                    impl->Deliver(std::move(done), ObjectInfoFromJson(json::parse(res->body, nullptr, false)));
                },
                asio::detached);
        });
}

// Builds the address without contacting the server, so the object need not exist. The result is
// empty when there is no usable cloud address.
std::string Client::DownloadUrl(const std::string& objectName) const {
    if (!m_impl->endpoint)
        return {};
    return m_impl->endpoint->HttpBase() + ObjectDownloadTarget(objectName);
}

// Goes through SendHttp without a token, unlike Upload, so it also works before any sign-in.
void Client::Download(const std::string& objectName, std::function<void(Result<std::string>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), objectName, done = std::move(done)]() mutable {
        if (!impl->endpoint)
            return impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
        asio::co_spawn(
            impl->strand,
            [impl, self = impl->shared_from_this(), objectName,
             done = std::move(done)]() mutable -> asio::awaitable<void> {
                HttpRequest req;
                req.target = ObjectDownloadTarget(objectName);
                auto res = co_await SendHttp(*impl->endpoint, req);
                if (!res)
                    co_return impl->Deliver(std::move(done), Result<std::string>(res.Err()));
                if (res->status != 200)
                    co_return impl->Deliver(std::move(done), Result<std::string>(HttpError(*res)));
                impl->Deliver(std::move(done), Result<std::string>(std::move(res->body)));
            },
            asio::detached);
    });
}

ImageLoader& Client::Images() { return *m_images; }

void Client::FetchAndActivate(std::function<void(FetchResult)> done) {
    m_impl->OnStrand([impl = m_impl.get(), done = std::move(done)]() mutable {
        // Each way out passes through here, so LastFetch and the callback report the same result.
        auto finish = [impl](std::function<void(FetchResult)> cb, const FetchResult& r) {
            {
                std::lock_guard lock(impl->sharedMutex);
                impl->lastFetch = r;
            }
            impl->Deliver(std::move(cb), r);
        };
        if (!impl->endpoint)
            return finish(std::move(done), FetchResult{FetchStatus::Failure, "error", false});
        asio::co_spawn(
            impl->strand,
            [impl, self = impl->shared_from_this(), finish, done = std::move(done)]() mutable -> asio::awaitable<void> {
                HttpRequest req;
                req.target = "/v0/config";
                std::int64_t have;
                {
                    // The lock is released before the request is awaited. Held across the
                    // suspension, it would block the other threads that read the configuration.
                    std::lock_guard lock(impl->sharedMutex);
                    have = impl->configVersion;
                }
                // A version of 7 is sent as "7" with the quotes, the form of an entity tag. The
                // server can then answer 304 without a body when nothing is new.
                if (have > 0)
                    req.headers["If-None-Match"] = "\"" + std::to_string(have) + "\"";
                auto res = co_await SendHttp(*impl->endpoint, req);
                if (!res)
                    co_return finish(std::move(done), FetchResult{FetchStatus::Failure, "error", false});
                if (res->status == 304)
                    co_return finish(std::move(done), FetchResult{FetchStatus::Success, "", false});
                if (res->status == 429)
                    co_return finish(std::move(done), FetchResult{FetchStatus::Failure, "throttled", false});
                if (res->status != 200)
                    co_return finish(std::move(done), FetchResult{FetchStatus::Failure, "error", false});
                auto snap = ConfigSnapshotFromJson(json::parse(res->body, nullptr, false));
                if (!snap)
                    co_return finish(std::move(done), FetchResult{FetchStatus::Failure, "invalid", false});
                bool changed;
                {
                    std::lock_guard lock(impl->sharedMutex);
                    // Compares the values and not the versions, before they are replaced. A new
                    // version with the same content is therefore reported as unchanged.
                    changed = impl->configValues != snap->values;
                    impl->configValues = snap->values;
                    impl->configVersion = snap->version;
                }
                // The values are active before they are stored. A failed write affects what the
                // next start finds, not this run.
                if (!impl->options.dataDir.empty())
                    WriteFileAtomically(impl->ConfigFile(), ConfigSnapshotToJson(*snap).dump(), FileMode::Normal);
                finish(std::move(done), FetchResult{FetchStatus::Success, "", changed});
            },
            asio::detached);
    });
}

RemoteValue Client::GetValue(const std::string& key) const {
    std::lock_guard lock(m_impl->sharedMutex);
    auto it = m_impl->configValues.find(key);
    // An unknown key gives a default RemoteValue. The true below marks a key that was found, which
    // tells an empty value from a missing one.
    if (it == m_impl->configValues.end())
        return {};
    return RemoteValue{true, it->second};
}

FetchResult Client::LastFetch() const {
    std::lock_guard lock(m_impl->sharedMutex);
    return m_impl->lastFetch;
}

// Events share the outbox with document writes, so they are stored, paced and repeated in the same
// way. There is no callback, and an event without a name is dropped.
void Client::LogEvent(const std::string& name, Map params, const std::string& kind) {
    m_impl->OnStrand([impl = m_impl.get(), name, params = std::move(params), kind]() mutable {
        if (name.empty())
            return;
        Impl::OutboxEntry e;
        e.isEvent = true;
        e.event = EventRequest{kind, name, std::move(params)};
        impl->Enqueue(std::move(e));
    });
}

void Client::GetToken(std::function<void(Result<std::string>)> done) {
    m_impl->OnStrand([impl = m_impl.get(), done = std::move(done)]() mutable {
        if (!impl->endpoint)
            return impl->Deliver(std::move(done), Result<std::string>(Unavailable("offline")));
        if (impl->pushRegistered)
            return impl->Deliver(std::move(done), Result<std::string>(impl->pushToken));
        // Answered by RegisterPush as soon as the server has accepted the token, which may take
        // until a later session.
        impl->tokenWaiters.push_back(std::move(done));
    });
}

void Client::SetMessageHandler(std::function<void(PushMessage)> handler) {
    m_impl->OnStrand(
        [impl = m_impl.get(), handler = std::move(handler)]() mutable { impl->messageHandler = std::move(handler); });
}

ConnectionState Client::GetConnectionState() const { return m_impl->state; }

// The handler hears of changes from now on and is not called with the present state;
// GetConnectionState gives that.
void Client::SetConnectionHandler(std::function<void(ConnectionState)> handler) {
    m_impl->OnStrand([impl = m_impl.get(), handler = std::move(handler)]() mutable {
        impl->connectionHandler = std::move(handler);
    });
}

// Looks like a network failure to the rest of the code: the session ends, and Run reconnects after
// its usual pause.
void Client::DropConnection() {
    m_impl->OnStrand([impl = m_impl.get()] { impl->CloseSocket(); });
}

std::size_t Client::PendingWrites() const { return m_impl->pendingWrites; }

} // namespace cloud
