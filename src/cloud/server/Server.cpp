#include "cloud/server/Server.h"

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/NetStream.h"
#include "cloud/protocol/Path.h"
#include "cloud/server/Crypto.h"
#include "cloud/server/HouseAdsApi.h"
#include "cloud/server/Hub.h"
#include "cloud/server/ImageType.h"
#include "cloud/server/InvitePage.h"
#include "cloud/server/Metrics.h"
#include "cloud/server/PlanAhead.h"
#include "cloud/server/RoomCleanup.h"
#include "cloud/server/Rules.h"
#include "cloud/server/SignInLimiter.h"
#include "cloud/server/StaticFiles.h"
#include "cloud/server/Store.h"
#include "cloud/server/TokenSigner.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <sys/resource.h>

namespace cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;

namespace {

std::int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::int64_t NowSeconds() { return NowMicros() / 1000000; }

// The HTTP status that goes with an error code.
http::status StatusFor(const std::string& code) {
    if (code == "invalid-argument")
        return http::status::bad_request;
    if (code == "unauthenticated")
        return http::status::unauthorized;
    if (code == "permission-denied")
        return http::status::forbidden;
    if (code == "not-found")
        return http::status::not_found;
    if (code == "resource-exhausted")
        return http::status::too_many_requests;
    return http::status::internal_server_error;
}

constexpr std::size_t kMaxOutboxBytes = 64u << 20;
// What an idle connection's pending read holds for the start of the next message.
constexpr std::size_t kIdleReadBytes = 64;
// The Server header names the service only: no library, no version.
constexpr const char* kServerName = "bingo-cloud";
constexpr std::size_t kMaxQueryListenerDocs = 10000;
// A group commit carries at most this many client commits, so one batch never holds its locks long
// (on a shared database other nodes wait for the rows it locked), and a burst goes through as a
// pipeline: one group's fan-out and answers go out while the next one commits. Groups of 1,024
// left the I/O threads idle through each commit of a burst, then flooded them.
constexpr std::size_t kMaxCommitBatch = 256;
constexpr std::size_t kMaxAccountBatch = 1024;
constexpr unsigned kReadThreads = 3;

// Lets this process hold as many connections as the machine allows.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        spdlog::info("bingo-cloud: open-file limit raised from {} to {}", before, limit.rlim_cur);
}

// Moves the first `most` items out of `from`, in order.
template <typename T>
std::vector<T> TakeFront(std::vector<T>& from, std::size_t most) {
    auto end = from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), most));
    std::vector<T> out(std::make_move_iterator(from.begin()), std::make_move_iterator(end));
    from.erase(from.begin(), end);
    return out;
}

unsigned IoThreadCount(unsigned wanted) {
    if (wanted > 0)
        return wanted;
    // Half the cores, rounded up, at most 8: the I/O threads also plan the commits (PlanAhead),
    // and write every frame of a burst's fan-out.
    return std::clamp((std::thread::hardware_concurrency() + 1) / 2, 1u, 8u);
}

// Work for the I/O threads made on the storage thread while one lives (a group commit's snapshot
// frames, or its acknowledgements), handed over as one post per I/O thread when it ends: waking a
// thread for every frame and every acknowledgement cost the storage thread more than the commit
// itself. Outside one (on any thread), a post is a plain post.
//
// A batch may name the sessions whose own commits it answers: their frames, and every post made
// for no session (the answers), go to each thread ahead of the other listeners' frames, so a
// writer hears its result without waiting behind the whole group's fan-out. A session's frames
// all take the same lane, so each session still gets them in order.
class PostBatch {
public:
    explicit PostBatch(std::vector<const void*> first = {}) : m_first(std::move(first)) {
        std::sort(m_first.begin(), m_first.end());
        m_outer = Current();
        Current() = this;
    }
    ~PostBatch() {
        Current() = m_outer;
        for (auto* lane : {&m_lanes[0], &m_lanes[1]})
            for (auto& group : *lane)
                asio::post(group.executor, [work = std::move(group.work)] {
                    for (const auto& fn : work)
                        fn();
                });
    }
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;

    /// `target` is the session the work is for, if any.
    template <typename Fn>
    static void Post(const asio::any_io_executor& executor, Fn fn, const void* target = nullptr) {
        PostBatch* batch = Current();
        if (!batch) {
            asio::post(executor, std::move(fn));
            return;
        }
        const bool first =
            target == nullptr || std::binary_search(batch->m_first.begin(), batch->m_first.end(), target);
        auto& lane = batch->m_lanes[first ? 0 : 1];
        // Sessions run on their I/O thread's plain executor: one group per thread.
        auto group = std::find_if(lane.begin(), lane.end(), [&](const Group& g) { return g.executor == executor; });
        if (group == lane.end())
            group = lane.insert(lane.end(), Group{executor, {}});
        group->work.emplace_back(std::move(fn));
    }

private:
    struct Group {
        asio::any_io_executor executor;
        std::vector<std::function<void()>> work;
    };
    static PostBatch*& Current() {
        thread_local PostBatch* current = nullptr;
        return current;
    }
    std::vector<const void*> m_first;
    PostBatch* m_outer = nullptr;
    std::vector<Group> m_lanes[2];
};

} // namespace

struct Server::Impl {
    class WsSession;

    using CommitResult = Result<std::vector<DocChange>>;
    struct PendingCommit {
        TxnBody body;
        std::function<void(CommitResult)> done;
        const void* writer = nullptr; ///< the session waiting for it, if any
    };
    struct PendingAccount {
        AccountRecord account;
        std::function<void(Status)> done;
    };

    std::shared_ptr<const ServerOptions> options;
    std::unique_ptr<Store> store; ///< writes and everything but document reads, on the storage thread
    /// Parsed documents, shared by every connection to the store; commits are planned against it.
    std::shared_ptr<ParsedDocuments> cache;
    // Document reads and queries, each connection on a read thread of its own.
    std::vector<std::unique_ptr<Store>> readers;
    std::vector<std::unique_ptr<asio::thread_pool>> readPools;
    std::atomic<std::size_t> nextRead = 0;
    Metrics metrics;
    Hub hub{metrics};
    std::unique_ptr<TokenSigner> signer;
    std::shared_ptr<asio::ssl::context> tls; // null: plain http:// and ws://
    std::unique_ptr<SignInLimiter> signIns;
    std::unique_ptr<HouseAdsApi> houseAds; ///< on adsPool only
    std::unique_ptr<asio::thread_pool> adsPool;
    std::string nodeId;
    // Sessions live on several I/O threads.
    std::mutex sessionsMutex;
    std::set<WsSession*> sessions;
    std::map<std::string, std::set<WsSession*>> pushTokens;
    std::int64_t pushWatermark = 0; ///< on the first I/O thread only

    std::mutex commitMutex;
    std::vector<PendingCommit> pendingCommits;
    std::vector<PendingAccount> pendingAccounts;
    bool drainPosted = false;

    std::unique_ptr<asio::thread_pool> dbPool;
    /// Publishes durable changes and answers their writers, in commit order (one thread).
    std::unique_ptr<asio::thread_pool> fanoutPool;
    /// Frees what the storage thread is done with (a group's commit requests).
    std::unique_ptr<asio::thread_pool> releasePool;
    // One context per I/O thread; connections are spread over them. The first also runs the
    // acceptor and the push poller.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::size_t nextIo = 0;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> pushTimer;
    std::unique_ptr<asio::steady_timer> sweepTimer;
    std::unique_ptr<RoomCleanup> roomCleanup; ///< on the storage thread only
    std::vector<std::thread> ioThreads;
    unsigned short port = 0;
    std::atomic<bool> running = false;

    asio::io_context& MainIo() { return *ios.front(); }

    template <typename Fn>
    auto OnDb(Fn fn) {
        return OnPool(*dbPool, std::move(fn));
    }
    // Runs fn(Store&) on one of the read connections, taken in turn.
    template <typename Fn>
    auto OnRead(Fn fn) {
        std::size_t i = nextRead++ % readers.size();
        return OnPool(*readPools[i], [fn = std::move(fn), reader = readers[i].get()]() { return fn(*reader); });
    }

    // Runs `fn` on a storage thread and resumes on the caller's I/O thread with its result. Not a
    // coroutine itself: GCC 12 destroys by-value coroutine parameters twice in this shape.
    template <typename Fn>
    auto OnPool(asio::thread_pool& threadPool, Fn fn) {
        using R = std::invoke_result_t<Fn>;
        auto* pool = &threadPool;
        return asio::async_initiate<decltype(use_awaitable), void(R)>(
            [pool](auto handler, Fn fn) {
                asio::post(*pool, [fn = std::move(fn), handler = std::move(handler)]() mutable {
                    std::optional<R> r;
                    try {
                        r.emplace(fn());
                    } catch (const std::exception& e) {
                        r.emplace(MakeError("internal", e.what()));
                    }
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex,
                               [handler = std::move(handler), r = std::move(r)]() mutable { handler(std::move(*r)); });
                });
            },
            use_awaitable, std::move(fn));
    }

    // Hands one durable write to the storage thread: `push` adds it, with the completion that
    // resumes the caller on its own I/O thread, to a waiting list that the next drain empties.
    template <typename R, typename Push>
    auto QueueForStorage(Push push) {
        return asio::async_initiate<decltype(use_awaitable), void(R)>(
            [this](auto handler, Push push) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto done = [shared](R r) {
                    asio::any_io_executor ex = asio::get_associated_executor(*shared);
                    PostBatch::Post(ex, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
                };
                bool post = false;
                {
                    std::lock_guard lock(commitMutex);
                    push(std::function<void(R)>(std::move(done)));
                    post = !drainPosted;
                    drainPosted = true;
                }
                if (post)
                    asio::post(*dbPool, [this] { DrainCommits(); });
            },
            use_awaitable, std::move(push));
    }

    auto QueueCommit(TxnBody body, const void* writer = nullptr) {
        return QueueForStorage<CommitResult>(
            [this, body = std::move(body), writer](std::function<void(CommitResult)> done) mutable {
                pendingCommits.push_back(PendingCommit{std::move(body), std::move(done), writer});
            });
    }

    // Sign-ins are grouped like commits: thousands of players arriving together share fsyncs.
    auto QueueAccount(AccountRecord account) {
        return QueueForStorage<Status>([this, account = std::move(account)](std::function<void(Status)> done) mutable {
            pendingAccounts.push_back(PendingAccount{std::move(account), std::move(done)});
        });
    }

    // On the storage thread: creates every waiting account in one transaction, then commits every
    // waiting client commit in one more (the ones that arrived while the last batch was being made
    // durable).
    void DrainCommits() {
        std::vector<PendingCommit> batch;
        std::vector<PendingAccount> accounts;
        bool more = false;
        {
            std::lock_guard lock(commitMutex);
            batch = TakeFront(pendingCommits, kMaxCommitBatch);
            accounts = TakeFront(pendingAccounts, kMaxAccountBatch);
            more = !pendingCommits.empty() || !pendingAccounts.empty();
            drainPosted = more;
        }
        if (!accounts.empty()) {
            std::vector<AccountRecord> records;
            records.reserve(accounts.size());
            for (const auto& a : accounts)
                records.push_back(a.account);
            std::vector<Status> made;
            try {
                made = store->CreateAccounts(records);
            } catch (const std::exception& e) {
                made.assign(accounts.size(), Status(MakeError("internal", e.what())));
            }
            metrics.AccountBatch(accounts.size());
            PostBatch answers;
            for (std::size_t i = 0; i < accounts.size(); ++i)
                accounts[i].done(std::move(made[i]));
        }
        if (!batch.empty()) {
            std::vector<TxnBody> bodies;
            bodies.reserve(batch.size());
            // Moved, not copied: each body holds its whole commit request.
            for (auto& c : batch)
                bodies.push_back(std::move(c.body));
            std::vector<CommitResult> results;
            try {
                results = store->TransactBatch(bodies);
            } catch (const std::exception& e) {
                results.assign(batch.size(), CommitResult(MakeError("internal", e.what())));
            }
            metrics.CommitBatch(batch.size());
            // The group is durable: its fan-out and acknowledgements leave the storage thread, which
            // takes the next group meanwhile. One fan-out thread, fed in commit order, keeps the
            // changes of a document in order and every snapshot ahead of its writer's acknowledgement.
            asio::post(*fanoutPool, [this, bodies = std::move(bodies), batch = std::move(batch),
                                     results = std::move(results)]() mutable {
                {
                    std::vector<const void*> writers;
                    writers.reserve(batch.size());
                    for (const auto& c : batch)
                        if (c.writer)
                            writers.push_back(c.writer);
                    // Writers' own frames, then the answers, then everyone else's frames.
                    PostBatch posts(std::move(writers));
                    for (const auto& r : results)
                        if (r && !r->empty())
                            hub.Publish(*r);
                    for (std::size_t i = 0; i < batch.size(); ++i)
                        batch[i].done(std::move(results[i]));
                }
                // Each body holds its whole commit request: freeing a burst's thousands of maps
                // took the storage thread an eighth of its time, so a thread of their own frees them.
                asio::post(*releasePool, [bodies = std::move(bodies), batch = std::move(batch)]() mutable {
                    bodies.clear();
                    batch.clear();
                });
            });
        }
        if (more)
            asio::post(*dbPool, [this] { DrainCommits(); });
    }

    // Commits on the storage thread, grouped with whatever other commits are waiting; the changes
    // reach the hub before the caller resumes.
    /// `writer` is the session that sent the commit (its frames go ahead of the group's others).
    awaitable<CommitResult> Commit(const SnapshotSink* writer, const std::string& uid, const CommitRequest& commit,
                                   std::shared_ptr<CommitRefusal> refusal = nullptr) {
        auto start = std::chrono::steady_clock::now();
        // Planned here, on the connection's I/O thread: the storage thread only checks the plan's
        // reads and writes its rows.
        auto body = PlanAhead(PlanCommit(uid, commit, options->limits, std::move(refusal)), *cache);
        auto result = co_await QueueCommit(std::move(body), writer);
        metrics.CommitLatency(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        co_return result;
    }

    awaitable<void> Accept();
    awaitable<void> RunConnection(tcp::socket socket);
    awaitable<http::response<http::string_body>> HandleHttp(const http::request<http::string_body>& req,
                                                            const std::string& peer);
    awaitable<void> PollPush();
    awaitable<void> SweepRooms();
    void DeliverPush(const std::vector<PushRecord>& records);
    void OnRemoteChanges(std::vector<std::pair<std::string, std::int64_t>> changes);
    void ResyncListeners();
    // From the storage thread: publishes behind the groups it committed before.
    void PublishInOrder(std::vector<DocChange> changes) {
        asio::post(*fanoutPool, [this, changes = std::move(changes)] {
            PostBatch posts;
            hub.Publish(changes);
        });
    }
};

// One WebSocket client: authenticates, then serves requests in order; snapshots and pushes are
// queued on the same stream.
class Server::Impl::WsSession final : public SnapshotSink, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(NetStream stream, Impl& server) : m_ws(std::move(stream)), m_server(server) {
        m_tokens = server.options->requestBurst;
        m_lastRefill = std::chrono::steady_clock::now();
    }
    ~WsSession() override { Cleanup(); }

    awaitable<void> Run(http::request<http::string_body> req);
    /// From any thread: queues the frame on this session's own I/O thread.
    void SendFrame(SharedFrame frame) override {
        PostBatch::Post(
            m_ws.get_executor(),
            [self = shared_from_this(), frame = std::move(frame)]() mutable { self->Enqueue(std::move(frame)); },
            static_cast<const SnapshotSink*>(this));
    }
    /// From any thread.
    void Close() {
        auto self = weak_from_this().lock();
        if (!self)
            return; // already going
        asio::post(m_ws.get_executor(), [self] {
            beast::error_code ec;
            beast::get_lowest_layer(self->m_ws).socket().close(ec);
        });
    }
    /// From any thread.
    void Deliver(const PushRecord& p) {
        if (weak_from_this().expired())
            return;
        SendFrame(SharedFrame(
            SerializeServerMessage(PushDelivery{p.token, std::to_string(p.id), p.text, Timestamp{p.sentMicros}})));
    }

private:
    awaitable<void> WriteLoop();
    awaitable<void> HandleFrame(const std::string& frame);
    // nullopt: the reply was already queued (before a first snapshot or pending pushes).
    awaitable<std::optional<Reply>> Dispatch(Request& request);
    bool TakeToken();
    void Cleanup();
    // On this session's thread.
    void Enqueue(SharedFrame frame);
    void SendReply(const Reply& reply) {
        if (reply.error)
            m_server.metrics.ErrorReply(reply.error->code);
        Enqueue(SharedFrame(SerializeServerMessage(reply)));
    }

    websocket::stream<NetStream> m_ws;
    Impl& m_server;
    std::string m_uid;
    // A vector, not a deque: an idle session then holds no outbox memory at all.
    std::vector<SharedFrame> m_outbox;
    std::size_t m_outboxBytes = 0;
    bool m_writing = false;
    bool m_closed = false;
    bool m_cleaned = false;
    std::map<std::int64_t, Hub::Key> m_listens;
    std::set<std::string> m_pushTokens;
    double m_tokens = 0;
    std::chrono::steady_clock::time_point m_lastRefill;
};

void Server::Impl::WsSession::Cleanup() {
    if (m_cleaned)
        return;
    m_cleaned = true;
    m_closed = true;
    for (const auto& [id, key] : m_listens)
        m_server.hub.Remove(key);
    m_listens.clear();
    std::lock_guard lock(m_server.sessionsMutex);
    for (const auto& token : m_pushTokens) {
        auto it = m_server.pushTokens.find(token);
        if (it == m_server.pushTokens.end())
            continue;
        it->second.erase(this);
        if (it->second.empty())
            m_server.pushTokens.erase(it);
    }
    if (m_server.sessions.erase(this))
        m_server.metrics.ConnectionClosed();
}

void Server::Impl::WsSession::Enqueue(SharedFrame frame) {
    if (m_closed)
        return;
    m_outboxBytes += frame.Size();
    if (m_outboxBytes > kMaxOutboxBytes) {
        // A client that stops reading is dropped rather than buffered without bound.
        spdlog::warn("bingo-cloud: closing a session whose outbox passed {} bytes", kMaxOutboxBytes);
        m_closed = true;
        beast::error_code ec;
        beast::get_lowest_layer(m_ws).socket().close(ec);
        return;
    }
    m_outbox.push_back(std::move(frame));
    if (!m_writing) {
        m_writing = true;
        asio::co_spawn(
            m_ws.get_executor(), [self = shared_from_this()] { return self->WriteLoop(); }, asio::detached);
    }
}

awaitable<void> Server::Impl::WsSession::WriteLoop() {
    std::vector<asio::const_buffer> buffers;
    while (!m_outbox.empty() && !m_closed) {
        // Frames queued meanwhile wait in a fresh outbox; the written ones are freed with this one.
        std::vector<SharedFrame> batch = std::exchange(m_outbox, {});
        for (auto& msg : batch) {
            if (m_closed)
                break;
            // The shared pieces go out as they are: no per-listener copy of a document's text.
            buffers.clear();
            for (const auto& piece : msg.Pieces())
                buffers.emplace_back(piece->data(), piece->size());
            beast::error_code ec;
            m_ws.text(true);
            co_await m_ws.async_write(buffers, asio::redirect_error(use_awaitable, ec));
            m_outboxBytes -= msg.Size();
            msg = SharedFrame();
            if (ec) {
                m_closed = true;
                break;
            }
        }
    }
    m_writing = false;
}

bool Server::Impl::WsSession::TakeToken() {
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - m_lastRefill).count();
    m_lastRefill = now;
    m_tokens = std::min(m_server.options->requestBurst, m_tokens + elapsed * m_server.options->requestsPerSecond);
    if (m_tokens < 1)
        return false;
    m_tokens -= 1;
    return true;
}

awaitable<void> Server::Impl::WsSession::Run(http::request<http::string_body> req) {
    const auto& limits = m_server.options->limits;
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    m_ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
    // Frames a little over the bound still get a readable error; far larger ones close the stream.
    m_ws.read_message_max(limits.maxFrameBytes * 4);
    beast::error_code ec;
    co_await m_ws.async_accept(req, asio::redirect_error(use_awaitable, ec));
    // The upgrade request's fields are not needed for the rest of the session.
    req = {};
    if (ec)
        co_return;
    {
        std::lock_guard lock(m_server.sessionsMutex);
        m_server.sessions.insert(this);
    }
    m_server.metrics.ConnectionOpened();
    beast::flat_buffer buffer;
    while (!m_closed) {
        // Waiting for the next message with room for its first bytes only: a whole read's worth
        // of buffer held by every idle connection would be most of its memory.
        co_await m_ws.async_read_some(buffer, kIdleReadBytes, asio::redirect_error(use_awaitable, ec));
        if (!ec && !m_ws.is_message_done())
            co_await m_ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec)
            break;
        std::string frame = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        buffer.shrink_to_fit();
        if (!m_ws.got_text()) {
            SendReply(Reply{std::nullopt, MakeError("invalid-argument", "only text frames are accepted"), {}});
            continue;
        }
        if (frame.size() > limits.maxFrameBytes) {
            SendReply(Reply{PeekRequestId(frame),
                            MakeError("resource-exhausted",
                                      "a frame is at most " + std::to_string(limits.maxFrameBytes) + " bytes"),
                            {}});
            continue;
        }
        co_await HandleFrame(frame);
    }
    Cleanup();
}

awaitable<void> Server::Impl::WsSession::HandleFrame(const std::string& frame) {
    if (!TakeToken()) {
        SendReply(
            Reply{PeekRequestId(frame), MakeError("resource-exhausted", "too many requests on this connection"), {}});
        co_return;
    }
    auto request = ParseRequest(frame);
    if (!request) {
        m_server.metrics.Operation("invalid");
        SendReply(Reply{PeekRequestId(frame), request.Err(), {}});
        co_return;
    }
    m_server.metrics.Operation(OpName(request->body));
    auto reply = co_await Dispatch(*request);
    if (m_closed || !reply)
        co_return;
    reply->id = request->id;
    SendReply(*reply);
}

awaitable<std::optional<Reply>> Server::Impl::WsSession::Dispatch(Request& request) {
    auto fail = [](Error e) { return std::optional<Reply>(Reply{std::nullopt, std::move(e), {}}); };
    auto ok = [](json result = json::object()) {
        return std::optional<Reply>(Reply{std::nullopt, std::nullopt, std::move(result)});
    };
    Impl& s = m_server;
    auto self = shared_from_this(); // keeps the session while awaiting storage

    if (auto* auth = std::get_if<AuthRequest>(&request.body)) {
        auto uid = s.signer->Verify(auth->token, NowSeconds());
        if (!uid)
            co_return fail(uid.Err());
        if (!m_uid.empty() && m_uid != *uid)
            co_return fail(MakeError("unauthenticated", "this session belongs to another player"));
        m_uid = *uid;
        co_return ok(json{{"uid", m_uid}});
    }
    if (std::holds_alternative<PingRequest>(request.body))
        co_return ok();
    if (m_uid.empty())
        co_return fail(MakeError("unauthenticated", "rule auth.required: send auth first"));

    auto commitOne = [&](Write w) -> awaitable<std::optional<Reply>> {
        CommitRequest c;
        std::string path = w.path;
        c.writes.push_back(std::move(w));
        auto r = co_await s.Commit(this, m_uid, c);
        if (!r)
            co_return fail(r.Err());
        std::int64_t version = r->empty() ? 0 : r->front().seq;
        co_return ok(json{{"version", version}});
    };

    // Named values rather than temporaries inside co_await: GCC 12 mishandles those.
    if (auto* set = std::get_if<SetRequest>(&request.body)) {
        Write w{Write::Kind::Set, set->path, std::move(set->fields), set->merge};
        auto r = co_await commitOne(std::move(w));
        co_return r;
    }
    if (auto* upd = std::get_if<UpdateRequest>(&request.body)) {
        Write w{Write::Kind::Update, upd->path, std::move(upd->fields), false};
        auto r = co_await commitOne(std::move(w));
        co_return r;
    }
    if (auto* del = std::get_if<DeleteRequest>(&request.body)) {
        Write w{Write::Kind::Delete, del->path, {}, false};
        auto r = co_await commitOne(std::move(w));
        co_return r;
    }

    if (auto* commit = std::get_if<CommitRequest>(&request.body)) {
        for (const auto& p : commit->preconditions)
            if (auto st = CheckReadDocument(p.path); !st)
                co_return fail(st.Err());
        auto refusal = std::make_shared<CommitRefusal>();
        auto r = co_await s.Commit(this, m_uid, *commit, refusal);
        if (IsRecordedRefusal(r, *refusal)) {
            // The states that refused it, final once the group is: the client's retry takes them as
            // its reads instead of asking again.
            std::vector<SharedFrame::Piece> current;
            current.reserve(refusal->current.size());
            for (const auto& doc : refusal->current)
                current.push_back(EncodeDocument(doc));
            s.metrics.ErrorReply(refusal->error.code);
            Enqueue(RefusedCommitFrame(request.id, refusal->error, current));
            co_return std::nullopt;
        }
        if (!r)
            co_return fail(r.Err());
        json versions = json::array();
        for (const auto& w : commit->writes) {
            std::int64_t v = 0;
            for (const auto& c : *r)
                if (c.doc.path == w.path)
                    v = c.seq;
            versions.push_back(v);
        }
        co_return ok(json{{"versions", std::move(versions)}});
    }

    if (auto* get = std::get_if<GetRequest>(&request.body)) {
        if (auto st = CheckReadDocument(get->path); !st)
            co_return fail(st.Err());
        // Encoded on the read thread, straight to text: a burst of claims is thousands of gets
        // of the same rooms, and the I/O threads carry the burst.
        auto job = [path = get->path](Store& reader) { return reader.GetEncoded(path); };
        auto doc = co_await s.OnRead(std::move(job));
        if (!doc)
            co_return fail(doc.Err());
        Enqueue(DocumentReplyFrame(request.id, *doc));
        co_return std::nullopt;
    }

    if (auto* query = std::get_if<QueryRequest>(&request.body)) {
        if (auto st = CheckReadCollection(query->query.collection); !st)
            co_return fail(st.Err());
        auto job = [q = query->query](Store& reader) {
            std::int64_t seq = 0;
            return reader.QueryCandidates(q, false, seq);
        };
        auto docs = co_await s.OnRead(std::move(job));
        if (!docs)
            co_return fail(docs.Err());
        auto result = EvaluateQuery(query->query, std::move(docs).Value(), s.options->limits.maxQueryResults);
        if (!result)
            co_return fail(result.Err());
        json arr = json::array();
        for (const auto& d : *result)
            arr.push_back(DocumentToJson(d));
        co_return ok(json{{"docs", std::move(arr)}});
    }

    if (auto* listen = std::get_if<ListenRequest>(&request.body)) {
        if (m_listens.count(request.id))
            co_return fail(MakeError("invalid-argument", "listen id already in use"));
        if (m_listens.size() >= s.options->limits.maxListeners)
            co_return fail(MakeError("resource-exhausted", "at most " + std::to_string(s.options->limits.maxListeners) +
                                                               " listeners per connection"));
        std::weak_ptr<SnapshotSink> sink = std::static_pointer_cast<SnapshotSink>(self);
        Hub::Key key = 0;
        std::vector<Document> initial;
        std::int64_t readSeq = 0;
        if (listen->docPath) {
            if (auto st = CheckReadDocument(*listen->docPath); !st)
                co_return fail(st.Err());
            key = s.hub.AddDocument(sink, request.id, *listen->docPath);
            auto job = [path = *listen->docPath](Store& reader) -> Result<std::pair<Document, std::int64_t>> {
                // On a shared database a sequence number may belong to a commit still in flight,
                // so only the document's own version marks what the read reflects.
                auto seq = reader.Shared() ? Result<std::int64_t>(0) : reader.CurrentSeq();
                if (!seq)
                    return seq.Err();
                auto d = reader.Get(path);
                if (!d)
                    return d.Err();
                return std::make_pair(std::move(d).Value(), *seq);
            };
            auto doc = co_await s.OnRead(std::move(job));
            if (!doc) {
                s.hub.Remove(key);
                co_return fail(doc.Err());
            }
            initial.push_back(std::move(doc->first));
            readSeq = doc->second;
        } else {
            const Query& q = *listen->query;
            if (auto st = CheckReadCollection(q.collection); !st)
                co_return fail(st.Err());
            key = s.hub.AddQuery(sink, request.id, q);
            auto job = [q](Store& reader) -> Result<std::pair<std::vector<Document>, std::int64_t>> {
                std::int64_t seq = 0;
                auto d = reader.QueryCandidates(q, true, seq);
                if (!d)
                    return d.Err();
                return std::make_pair(std::move(d).Value(), seq);
            };
            auto docs = co_await s.OnRead(std::move(job));
            Result<std::vector<Document>> bounded =
                docs ? EvaluateQuery(Query{q.collection, q.where, q.orderBy, std::nullopt}, docs->first,
                                     q.limit ? kMaxQueryListenerDocs : s.options->limits.maxQueryResults)
                     : Result<std::vector<Document>>(docs.Err());
            if (!bounded) {
                s.hub.Remove(key);
                co_return fail(bounded.Err());
            }
            initial = std::move(bounded).Value();
            readSeq = docs->second;
        }
        if (m_closed) {
            s.hub.Remove(key);
            co_return fail(MakeError("unavailable", "session closed"));
        }
        m_listens[request.id] = key;
        // The reply goes out first; the first snapshot right after it, then buffered changes.
        SendReply(Reply{request.id, std::nullopt, json{{"listen", request.id}}});
        s.hub.Activate(key, std::move(initial), readSeq);
        co_return std::nullopt;
    }

    if (auto* unlisten = std::get_if<UnlistenRequest>(&request.body)) {
        if (auto it = m_listens.find(unlisten->listen); it != m_listens.end()) {
            s.hub.Remove(it->second);
            m_listens.erase(it);
        }
        co_return ok();
    }

    if (auto* event = std::get_if<EventRequest>(&request.body)) {
        if (auto st = CheckDocumentBounds(event->params, s.options->limits); !st)
            co_return fail(st.Err());
        EventRecord rec{0, event->kind, event->name, m_uid, MapToJson(event->params).dump(), NowMicros()};
        auto job = [&s, rec] { return s.store->AddEvent(rec); };
        auto st = co_await s.OnDb(std::move(job));
        if (!st)
            co_return fail(st.Err());
        co_return ok();
    }

    if (auto* reg = std::get_if<PushRegisterRequest>(&request.body)) {
        auto job = [&s, token = reg->token, uid = m_uid]() -> Result<std::vector<PushRecord>> {
            if (auto st = s.store->RegisterPushToken(token, uid, NowMicros()); !st)
                return st.Err();
            return s.store->PendingPush(token, 0);
        };
        auto pending = co_await s.OnDb(std::move(job));
        if (!pending)
            co_return fail(pending.Err());
        if (m_closed)
            co_return fail(MakeError("unavailable", "session closed"));
        m_pushTokens.insert(reg->token);
        {
            std::lock_guard lock(s.sessionsMutex);
            s.pushTokens[reg->token].insert(this);
        }
        SendReply(Reply{request.id, std::nullopt, json::object()});
        for (const auto& p : *pending)
            Deliver(p);
        co_return std::nullopt;
    }

    if (auto* ack = std::get_if<PushAckRequest>(&request.body)) {
        if (!m_pushTokens.count(ack->token))
            co_return fail(
                MakeError("permission-denied", "rule push.ack: register the token on this connection first"));
        std::int64_t id = 0;
        try {
            id = std::stoll(ack->msgId);
        } catch (const std::exception&) {
            co_return fail(MakeError("invalid-argument", "'msgId' is not a message id"));
        }
        auto job = [&s, token = ack->token, id] { return s.store->AckPush(token, id); };
        auto st = co_await s.OnDb(std::move(job));
        if (!st)
            co_return fail(st.Err());
        co_return ok();
    }
    co_return fail(MakeError("unimplemented", std::string("op '") + OpName(request.body) + "' is not served"));
}

awaitable<void> Server::Impl::Accept() {
    for (;;) {
        beast::error_code ec;
        // Each connection lives on one I/O thread, taken in turn.
        asio::io_context& target = *ios[nextIo++ % ios.size()];
        tcp::socket socket = co_await acceptor->async_accept(target, asio::redirect_error(use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !acceptor->is_open())
            co_return;
        if (ec)
            continue;
        auto ex = socket.get_executor();
        asio::co_spawn(ex, RunConnection(std::move(socket)), asio::detached);
    }
}

awaitable<void> Server::Impl::RunConnection(tcp::socket socket) {
    // Small request/answer pairs (a transaction's read then commit) must not wait for delayed ACKs.
    beast::error_code nodelay;
    socket.set_option(tcp::no_delay(true), nodelay);
    std::string peer = socket.remote_endpoint(nodelay).address().to_string();
    NetStream stream =
        tls ? NetStream(beast::tcp_stream(std::move(socket)), *tls) : NetStream(beast::tcp_stream(std::move(socket)));
    auto& tcpStream = beast::get_lowest_layer(stream);
    beast::error_code ec;
    if (auto* layer = stream.TlsLayer()) {
        tcpStream.expires_after(options->headerTimeout);
        co_await layer->async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
    }
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(options->limits.maxUploadBytes);
        parser.header_limit(16 * 1024);
        // Headers (or the next request on a kept-alive connection) must come soon; a connection
        // that opens and then sends nothing, or drips its headers, is closed.
        tcpStream.expires_after(options->headerTimeout);
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (!ec) {
            tcpStream.expires_after(std::chrono::seconds(30));
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        }
        if (ec == http::error::body_limit) {
            http::response<http::string_body> res{http::status::payload_too_large, 11};
            res.set(http::field::server, kServerName);
            res.set(http::field::content_type, "application/json");
            res.body() =
                json{{"error", {{"code", "resource-exhausted"}, {"message", "the body is larger than 1 MiB"}}}}.dump();
            res.keep_alive(false);
            res.prepare_payload();
            co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
            break;
        }
        if (ec)
            break;
        auto req = parser.release();
        if (websocket::is_upgrade(req)) {
            if (req.target() != kWebSocketTarget)
                break;
            tcpStream.expires_never();
            // A client speaks only after the upgrade's answer, so nothing of it is left here.
            buffer.clear();
            buffer.shrink_to_fit();
            auto session = std::make_shared<WsSession>(std::move(stream), *this);
            co_await session->Run(std::move(req));
            co_return;
        }
        auto res = co_await HandleHttp(req, peer);
        res.version(req.version());
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        if (ec || !req.keep_alive())
            break;
    }
    beast::error_code ignored;
    tcpStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<http::response<http::string_body>> Server::Impl::HandleHttp(const http::request<http::string_body>& req,
                                                                      const std::string& peer) {
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::server, kServerName);
    // Every answer is read as the type it names, never guessed from its bytes.
    res.set("X-Content-Type-Options", "nosniff");
    auto reply = [&](http::status status, const json& body) {
        res.result(status);
        res.set(http::field::content_type, "application/json");
        res.body() = body.dump();
    };
    auto error = [&](const Error& e) {
        reply(StatusFor(e.code), json{{"error", {{"code", e.code}, {"message", e.message}}}});
    };

    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));
    std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    const std::string objectPrefix = "/v0/b/bingo/o/";

    const bool signIn =
        (path == "/v0/auth/anonymous" || path == "/v0/auth/refresh") && req.method() == http::verb::post;
    if (signIn && !signIns->Allow(ClientAddress(peer, std::string(req["X-Forwarded-For"]), options->trustedProxy))) {
        metrics.HttpRequest(path);
        error(MakeError("resource-exhausted", "too many sign-ins from this address; try again later"));
        co_return res;
    }

    auto issue = [&](const std::string& uid, const std::string& secret) {
        AuthReply a{uid, secret, signer->Issue(uid, NowSeconds()), signer->Ttl()};
        reply(http::status::ok, AuthReplyToJson(a));
    };

    if (path == "/healthz" && req.method() == http::verb::get) {
        metrics.HttpRequest("/healthz");
        auto job = [this] { return store->Ping(); };
        auto st = co_await OnDb(std::move(job));
        res.result(st ? http::status::ok : http::status::service_unavailable);
        res.set(http::field::content_type, "text/plain");
        res.body() = st ? "ok\n" : "storage unavailable\n";
    } else if (path == "/metrics" && req.method() == http::verb::get) {
        metrics.HttpRequest("/metrics");
        res.set(http::field::content_type, "text/plain; version=0.0.4");
        res.body() = metrics.Render();
    } else if (path == "/v0/auth/anonymous" && req.method() == http::verb::post) {
        metrics.HttpRequest("/v0/auth/anonymous");
        std::string uid = RandomAlnum(28);
        std::string secret = Base64Url(RandomBytes(32));
        // Only a hash of the refresh secret is stored.
        AccountRecord account{uid, Sha256Hex(secret), NowMicros()};
        auto st = co_await QueueAccount(std::move(account));
        if (!st)
            error(st.Err());
        else
            issue(uid, secret);
    } else if (path == "/v0/auth/refresh" && req.method() == http::verb::post) {
        metrics.HttpRequest("/v0/auth/refresh");
        auto body = json::parse(req.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("refreshSecret") ||
            !body["refreshSecret"].is_string()) {
            error(MakeError("invalid-argument", "the body must be {\"refreshSecret\": text}"));
        } else {
            std::string secret = body["refreshSecret"].get<std::string>();
            auto job = [this, hash = Sha256Hex(secret)] { return store->FindAccount(hash); };
            auto uid = co_await OnDb(std::move(job));
            if (!uid)
                error(uid.Err());
            else if (!*uid)
                error(MakeError("unauthenticated", "unknown refresh secret"));
            else
                issue(**uid, secret);
        }
    } else if (path == "/v0/config" && req.method() == http::verb::get) {
        metrics.HttpRequest("/v0/config");
        auto job = [this] { return store->GetConfig(); };
        auto config = co_await OnDb(std::move(job));
        if (!config) {
            error(config.Err());
        } else {
            std::string etag = "\"" + std::to_string(config->version) + "\"";
            res.set(http::field::etag, etag);
            if (req[http::field::if_none_match] == etag)
                res.result(http::status::not_modified);
            else
                reply(http::status::ok, ConfigSnapshotToJson(*config));
        }
    } else if (path.rfind(objectPrefix, 0) == 0) {
        metrics.HttpRequest("/v0/b/bingo/o");
        auto name = DecodeObjectName(path.substr(objectPrefix.size()));
        Status valid = name ? ValidateObjectName(*name) : Status(name.Err());
        if (!valid) {
            error(valid.Err());
        } else if (req.method() == http::verb::get) {
            auto job = [this, n = *name] { return store->GetObject(n); };
            auto object = co_await OnDb(std::move(job));
            if (!object) {
                error(object.Err());
            } else if (!*object) {
                error(MakeError("not-found", "no object '" + *name + "'"));
            } else {
                const ObjectRecord& o = **object;
                std::string etag = "\"" + o.md5Hex + "\"";
                res.set(http::field::etag, etag);
                if (query.find("alt=media") != std::string::npos) {
                    if (req[http::field::if_none_match] == etag) {
                        res.result(http::status::not_modified);
                    } else {
                        // The type comes from the bytes, so an object stored before uploads were
                        // checked is never served as a page.
                        res.set(http::field::content_type, ServedTypeOf(o.data));
                        res.body() = o.data;
                    }
                } else {
                    reply(http::status::ok, ObjectInfoToJson(ObjectInfo{
                                                o.name, ServedTypeOf(o.data), static_cast<std::int64_t>(o.data.size()),
                                                Base64(Md5(o.data)), o.md5Hex, Timestamp{o.updatedMicros}}));
                }
            }
        } else if (req.method() == http::verb::post || req.method() == http::verb::put) {
            std::string auth(req[http::field::authorization]);
            auto uid = auth.rfind("Bearer ", 0) == 0
                           ? signer->Verify(auth.substr(7), NowSeconds())
                           : Result<std::string>(MakeError("unauthenticated", "an upload needs a Bearer token"));
            if (!uid) {
                error(uid.Err());
            } else if (auto st = CheckObjectWrite(*uid, *name); !st) {
                error(st.Err());
            } else if (auto type = ImageTypeOf(req.body()); !type) {
                error(MakeError("invalid-argument", "a photo must be a JPEG or PNG image"));
            } else {
                ObjectRecord o{*name, *type, req.body(), ToHex(Md5(req.body())), *uid, NowMicros()};
                auto job = [this, o] { return store->PutObject(o); };
                auto put = co_await OnDb(std::move(job));
                if (!put)
                    error(put.Err());
                else
                    reply(http::status::ok,
                          ObjectInfoToJson(ObjectInfo{o.name, o.contentType, static_cast<std::int64_t>(o.data.size()),
                                                      Base64(Md5(o.data)), o.md5Hex, Timestamp{o.updatedMicros}}));
            }
        } else {
            error(MakeError("invalid-argument", "objects take GET, POST or PUT"));
        }
    } else if (path == "/invite" && req.method() == http::verb::get) {
        metrics.HttpRequest("/invite");
        auto page = InvitePage(query, std::string(req[http::field::host]), !options->webRoot.empty());
        res.result(static_cast<http::status>(page.status));
        res.set(http::field::content_type, "text/html; charset=utf-8");
        // The page needs nothing but itself: no scripts, no other origin.
        res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        res.set(http::field::cache_control, "no-store");
        res.body() = std::move(page.body);
    } else if (HouseAdsApi::Owns(path)) {
        metrics.HttpRequest("/ads/v1");
        HouseAdRequest ad{std::string(req.method_string()),
                          path,
                          query,
                          req.body(),
                          std::string(req[http::field::if_none_match]),
                          ClientAddress(peer, std::string(req["X-Forwarded-For"]), options->trustedProxy)};
        auto job = [this, ad = std::move(ad)] { return Result<HouseAdReply>(houseAds->Handle(ad, NowMicros())); };
        auto answer = co_await OnPool(*adsPool, std::move(job));
        if (!answer) {
            error(answer.Err());
        } else {
            res.result(static_cast<http::status>(answer->status));
            if (!answer->contentType.empty())
                res.set(http::field::content_type, answer->contentType);
            for (const auto& [name, value] : answer->headers)
                res.set(name, value);
            res.body() = std::move(answer->body);
        }
    } else if (!options->webRoot.empty() && path == "/play" && req.method() == http::verb::get) {
        metrics.HttpRequest("/play");
        res.result(http::status::moved_permanently);
        res.set(http::field::location, "/play/" + (query.empty() ? "" : "?" + query));
    } else if (!options->webRoot.empty() && path.rfind("/play/", 0) == 0 && req.method() == http::verb::get) {
        metrics.HttpRequest("/play");
        auto file = StaticFiles(options->webRoot)
                        .Serve(std::string_view(path).substr(6), std::string(req[http::field::accept_encoding]),
                               std::string(req[http::field::if_none_match]));
        res.result(static_cast<http::status>(file.status));
        res.set(http::field::content_type, file.contentType);
        res.set(http::field::cache_control, file.cacheControl);
        res.set(http::field::vary, "Accept-Encoding");
        if (!file.etag.empty())
            res.set(http::field::etag, file.etag);
        if (!file.contentEncoding.empty())
            res.set(http::field::content_encoding, file.contentEncoding);
        res.body() = std::move(file.body);
    } else {
        metrics.HttpRequest("other");
        error(MakeError("not-found", "no route " + path));
    }
    co_return res;
}

void Server::Impl::DeliverPush(const std::vector<PushRecord>& records) {
    std::lock_guard lock(sessionsMutex);
    for (const auto& p : records) {
        pushWatermark = std::max(pushWatermark, p.id);
        auto it = pushTokens.find(p.token);
        if (it == pushTokens.end())
            continue;
        for (WsSession* s : it->second)
            s->Deliver(p);
    }
}

awaitable<void> Server::Impl::PollPush() {
    for (;;) {
        pushTimer->expires_after(options->pushPollInterval);
        beast::error_code ec;
        co_await pushTimer->async_wait(asio::redirect_error(use_awaitable, ec));
        if (ec || !running)
            co_return;
        auto job = [this, after = pushWatermark] { return store->PendingPush("", after); };
        auto records = co_await OnDb(std::move(job));
        if (records)
            DeliverPush(*records);
    }
}

// Removes abandoned rooms and orphaned member documents through the commit path, so listeners
// hear of each removal as of any other deletion (the lobby and the table read it as host-left).
awaitable<void> Server::Impl::SweepRooms() {
    for (;;) {
        sweepTimer->expires_after(options->roomSweepInterval);
        beast::error_code ec;
        co_await sweepTimer->async_wait(asio::redirect_error(use_awaitable, ec));
        if (ec || !running)
            co_return;
        auto job = [this] { return roomCleanup->Sweep(*store, RoomCleanup::Clock::now()); };
        auto bodies = co_await OnDb(std::move(job));
        if (!bodies) {
            spdlog::warn("bingo-cloud: room clean-up could not read the rooms: {}", bodies.Err().message);
            continue;
        }
        std::size_t rooms = 0, members = 0;
        for (auto& body : *bodies) {
            auto r = co_await QueueCommit(std::move(body));
            if (!r) {
                spdlog::warn("bingo-cloud: room clean-up: {}", r.Err().message);
                continue;
            }
            for (const auto& change : *r)
                ++(std::count(change.doc.path.begin(), change.doc.path.end(), '/') == 1 ? rooms : members);
        }
        if (rooms + members > 0)
            spdlog::info("bingo-cloud: room clean-up removed {} rooms and {} member documents", rooms, members);
    }
}

void Server::Impl::OnRemoteChanges(std::vector<std::pair<std::string, std::int64_t>> changes) {
    // On the storage thread, in order with this node's own commits: read each document's current
    // state and publish it under the notified sequence number (or the newer one it already carries).
    asio::post(*dbPool, [this, changes = std::move(changes)] {
        std::vector<DocChange> out;
        for (const auto& [path, seq] : changes) {
            auto d = store->Get(path);
            if (!d) {
                spdlog::warn("bingo-cloud: cannot read changes of another node: {}", d.Err().message);
                return;
            }
            std::int64_t version = std::max(seq, d->version);
            out.push_back(DocChange{std::move(d).Value(), version, nullptr});
        }
        PublishInOrder(std::move(out));
    });
}

void Server::Impl::ResyncListeners() {
    // On the storage thread: every listened document and collection read again and compared with
    // what the listeners hold; only differences are sent.
    asio::post(*dbPool, [this] {
        auto seq = store->CurrentSeq();
        if (!seq) {
            spdlog::warn("bingo-cloud: cannot resynchronise listeners: {}", seq.Err().message);
            return;
        }
        auto [paths, collections] = hub.Targets();
        std::vector<DocChange> docs;
        for (const auto& path : paths) {
            auto d = store->Get(path);
            if (!d) {
                spdlog::warn("bingo-cloud: cannot resynchronise {}: {}", path, d.Err().message);
                return;
            }
            // A document removed meanwhile carries no version of its own: the current sequence covers it.
            std::int64_t version = d->exists ? d->version : *seq;
            docs.push_back(DocChange{std::move(d).Value(), version, nullptr});
        }
        PublishInOrder(std::move(docs));
        for (const auto& collection : collections) {
            std::int64_t readSeq = 0;
            auto listing = store->ListCollection(collection, readSeq);
            if (!listing) {
                spdlog::warn("bingo-cloud: cannot resynchronise {}: {}", collection, listing.Err().message);
                return;
            }
            // Behind the fan-out of what was committed before the listing, like a publish.
            asio::post(*fanoutPool, [this, collection, listing = std::move(listing).Value(), removedSeq = *seq] {
                hub.Resync(collection, listing, removedSeq);
            });
        }
        spdlog::info("bingo-cloud: listeners resynchronised after the storage came back ({} documents, {} collections)",
                     paths.size(), collections.size());
    });
}

Server::Server() = default;

Server::~Server() { Stop(); }

bool Server::Running() const { return m_impl && m_impl->running; }

Result<unsigned short> Server::Start(ServerOptions options) {
    if (Running())
        return MakeError("invalid-argument", "the server is already running");
    auto impl = std::make_unique<Impl>();
    impl->options = std::make_shared<const ServerOptions>(options);
    std::string url = ResolveDbUrl(options);
    auto store = OpenStore(url);
    if (!store)
        return store.Err();
    impl->store = std::move(store).Value();
    // One cache of parsed documents for every connection: a document committed is read back
    // without parsing by the transactions and reads that follow.
    auto cache = std::make_shared<ParsedDocuments>();
    impl->cache = cache;
    impl->store->ShareCache(cache);
    // Connections for reads: they need not wait behind a commit being made durable, nor each other.
    for (unsigned i = 0; i < kReadThreads; ++i) {
        auto reader = OpenStore(url);
        if (!reader)
            return reader.Err();
        reader.Value()->ShareCache(cache);
        impl->readers.push_back(std::move(reader).Value());
        impl->readPools.push_back(std::make_unique<asio::thread_pool>(1));
    }
    RaiseOpenFileLimit();

    // The token key never reaches a log line.
    Result<std::string> key = MakeError("internal", "no token key");
    if (!impl->store->Shared()) {
        key = TokenSigner::LoadOrCreateKeyFile(options.dataDir / "server.key");
    } else {
        // Nodes on one database must verify each other's tokens: the key lives in the database.
        auto shared = impl->store->SharedSecret("token_key", ToHex(RandomBytes(32)));
        std::string raw;
        key = !shared                 ? Result<std::string>(shared.Err())
              : FromHex(*shared, raw) ? Result<std::string>(raw)
                                      : Result<std::string>(MakeError("internal", "the stored token key is damaged"));
    }
    if (!key)
        return key.Err();
    impl->signer = std::make_unique<TokenSigner>(*key, options.tokenTtlSeconds);
    impl->signIns = std::make_unique<SignInLimiter>(options.signInsPerMinute, options.signInBurst);
    auto houseAdStore = OpenHouseAdStore(url);
    if (!houseAdStore)
        return houseAdStore.Err();
    // House ads run on a thread and connection of their own, off the storage thread's commits;
    // only their events go through it, like every other event.
    impl->houseAds =
        std::make_unique<HouseAdsApi>(std::move(houseAdStore).Value(), [raw = impl.get()](const EventRecord& e) {
            std::promise<Status> done;
            auto recorded = done.get_future();
            asio::post(*raw->dbPool, [&] { done.set_value(raw->store->AddEvent(e)); });
            return recorded.get();
        });
    if (!options.tlsCertFile.empty() || !options.tlsKeyFile.empty()) {
        if (options.tlsCertFile.empty() || options.tlsKeyFile.empty())
            return MakeError("invalid-argument", "TLS needs both a certificate and a key file");
        auto tls = MakeServerTlsContext(options.tlsCertFile.string(), options.tlsKeyFile.string());
        if (!tls)
            return tls.Err();
        impl->tls = std::move(tls).Value();
    }

    if (!options.configFile.empty()) {
        std::ifstream in(options.configFile);
        auto j = json::parse(in, nullptr, false);
        if (!in.is_open() || j.is_discarded() || !j.is_object())
            return MakeError("invalid-argument",
                             "the config file " + options.configFile.string() + " is not a JSON object");
        std::vector<std::pair<std::string, std::optional<std::string>>> values;
        for (const auto& [k, v] : j.items())
            values.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
        if (auto r = impl->store->SetConfig(values); !r)
            return r.Err();
    }
    if (auto seq = impl->store->PendingPush("", 0); seq) {
        // Old messages are delivered at each token's next registration, not replayed by the poller.
        for (const auto& p : *seq)
            impl->pushWatermark = std::max(impl->pushWatermark, p.id);
    }

    for (unsigned i = 0; i < IoThreadCount(options.ioThreads); ++i) {
        impl->ios.push_back(std::make_unique<asio::io_context>(1));
        impl->work.push_back(asio::make_work_guard(*impl->ios.back()));
    }
    impl->dbPool = std::make_unique<asio::thread_pool>(1);
    impl->fanoutPool = std::make_unique<asio::thread_pool>(1);
    impl->releasePool = std::make_unique<asio::thread_pool>(1);
    impl->adsPool = std::make_unique<asio::thread_pool>(1);
    beast::error_code ec;
    auto address = asio::ip::make_address(options.listenAddress, ec);
    if (ec)
        return MakeError("invalid-argument", "bad listen address '" + options.listenAddress + "'");
    impl->acceptor = std::make_unique<tcp::acceptor>(impl->MainIo());
    tcp::endpoint endpoint(address, options.port);
    impl->acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        impl->acceptor->bind(endpoint, ec);
    if (!ec)
        impl->acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return MakeError("unavailable", "cannot listen on " + options.listenAddress + ":" +
                                            std::to_string(options.port) + ": " + ec.message());
    impl->port = impl->acceptor->local_endpoint().port();
    impl->nodeId = RandomAlnum(12);
    impl->running = true;

    Impl* raw = impl.get();
    if (auto st = impl->store->StartRemoteChanges(
            impl->nodeId, [raw](auto changes) { raw->OnRemoteChanges(std::move(changes)); },
            [raw] { raw->ResyncListeners(); });
        !st)
        return st.Err();
    impl->pushTimer = std::make_unique<asio::steady_timer>(impl->MainIo());
    impl->sweepTimer = std::make_unique<asio::steady_timer>(impl->MainIo());
    asio::co_spawn(impl->MainIo(), impl->Accept(), asio::detached);
    asio::co_spawn(impl->MainIo(), impl->PollPush(), asio::detached);
    if (options.roomStaleAfter.count() > 0 && options.roomSweepInterval.count() > 0) {
        impl->roomCleanup = std::make_unique<RoomCleanup>(options.roomStaleAfter, options.roomSweepInterval);
        asio::co_spawn(impl->MainIo(), impl->SweepRooms(), asio::detached);
    }
    for (auto& io : impl->ios)
        impl->ioThreads.emplace_back([ctx = io.get()] { ctx->run(); });
    spdlog::info("bingo-cloud: listening on {}:{} ({}) with {}, {} I/O threads", options.listenAddress, impl->port,
                 impl->tls ? "https, wss" : "http, ws", url.rfind("sqlite:", 0) == 0 ? url : std::string("postgresql"),
                 impl->ios.size());
    m_impl = std::move(impl);
    return m_impl->port;
}

void Server::Stop() {
    if (!m_impl)
        return;
    Impl& impl = *m_impl;
    if (impl.running) {
        asio::post(impl.MainIo(), [&impl] {
            impl.running = false;
            beast::error_code ec;
            impl.acceptor->close(ec);
            impl.pushTimer->cancel();
            impl.sweepTimer->cancel();
            std::lock_guard lock(impl.sessionsMutex);
            for (auto* s : impl.sessions)
                s->Close();
        });
    }
    impl.work.clear();
    // Give sessions a moment to unwind, then stop whatever is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto allStopped = [&] {
        return std::all_of(impl.ios.begin(), impl.ios.end(), [](const auto& io) { return io->stopped(); });
    };
    while (!allStopped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto& io : impl.ios)
        io->stop();
    for (auto& t : impl.ioThreads)
        if (t.joinable())
            t.join();
    impl.store->StopRemoteChanges();
    // Before the storage thread: a house-ad request may be waiting on it.
    impl.adsPool->join();
    impl.dbPool->join();
    impl.fanoutPool->join();
    impl.releasePool->join();
    for (auto& pool : impl.readPools)
        pool->join();
    // Pending handlers hold sessions that reach the hub: destroy them while it exists.
    impl.acceptor.reset();
    impl.pushTimer.reset();
    impl.sweepTimer.reset();
    impl.ios.clear();
    impl.adsPool.reset();
    impl.dbPool.reset();
    impl.fanoutPool.reset();
    impl.releasePool.reset();
    impl.readPools.clear();
    impl.readers.clear();
    m_impl.reset();
}

} // namespace cloud
