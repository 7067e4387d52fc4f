// The client against a real server on a loopback port: account, delivery thread, listeners
// across lost connections, the write queue, offline reads and transactions.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "LiveServer.h"
#include "TestSupport.h"
#include "cloud/client/AtomicFile.h"
#include "cloud/client/Client.h"
#include "cloud/protocol/Path.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

// Reads a callback result into an optional the test can wait on.
template <class T>
struct Slot {
    std::optional<T> value;
    // The callback keeps a pointer to this slot, so the slot must stay where it is until the
    // result has come. Tests hold it as a local and pump the queue until Ready().
    std::function<void(T)> Fn() {
        return [this](T v) { value = std::move(v); };
    }
    bool Ready() const { return value.has_value(); }
    // Neither operator checks for a value, so callers test Ready() first.
    T& operator*() { return *value; }
    T* operator->() { return &*value; }
};

// A fresh room as its creator would write it: not started, no numbers drawn and no prize taken.
// Tests that need another state change the returned map or merge over it.
Map RoomFields(const std::string& code, const std::string& creator) {
    Map room{{"id", code},
             {"id_creador", creator},
             {"nombre_creador", "--noname"},
             {"nivel_creador", 1},
             {"iniciado", false},
             {"numeros_salidos", Array{}},
             {"id_replay", "zz9999"},
             {"momento_creacion", Timestamp{1}},
             {"ultima_actualizacion", Timestamp{1}}};
    // Each prize field starts as an empty map, which is what the claims below take to mean that
    // the prize is free. The keys come out as premio_line, premio_column and so on.
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        room[std::string("premio_") + p] = Map{};
    return room;
}

Map MemberFields(const std::string& uid, int cards) {
    return Map{{"nombre", "--sinnombre"}, {"avance", 0},      {"nivel", 1},
               {"numCartones", cards},    {"idUsuario", uid}, {"momento_union", Timestamp{2}},
               {"chat", Array{}},         {"ready", false}};
}

// How many WebSocket requests of kind `op` the server at `port` has answered (its /metrics).
long OperationCount(unsigned short port, const std::string& op) {
    namespace beast = boost::beast;
    // The request is blocking and has its own connection, apart from the clients' sessions, so
    // asking for the count does not go through a client.
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/metrics", 11};
    req.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(stream, req);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(stream, buffer, res);
    // For op "get" the key is bingo_operations_total{op="get"} with a trailing space, so the
    // number starts right after it and stol stops at the end of the line.
    const std::string key = "bingo_operations_total{op=\"" + op + "\"} ";
    auto at = res.body().find(key);
    // A kind that is not listed counts as 0, so callers can take a difference even before the
    // first such request.
    return at == std::string::npos ? 0 : std::stol(res.body().substr(at + key.size()));
}

// A loopback relay in front of a server that rewrites the server's WebSocket messages on their way
// (each text frame's JSON, by `rewrite`, on the relay's threads). Everything else passes as is.
class RewritingRelay {
public:
    using Rewrite = std::function<void(nlohmann::json&)>;
    // Port 0 lets the system choose a free port, which Url() then reads back from the acceptor.
    // The thread starts in the body, when every member it uses has been built.
    RewritingRelay(unsigned short serverPort, Rewrite rewrite)
        : m_serverPort(serverPort), m_rewrite(std::move(rewrite)),
          m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        m_accepting = std::thread([this] { Accept(); });
    }
    // The order matters. First the accept thread is ended, so no more sockets or copy threads can
    // be added. Then the sockets are shut down, which ends the blocking reads, and only then can
    // the copy threads be joined.
    ~RewritingRelay() {
        boost::system::error_code ec;
        // Set before the waking connection, so that Accept() sees it when accept returns and does
        // not relay that connection.
        m_stopping = true;
        // A blocking accept does not return when the acceptor is closed: one last connection ends it.
        Socket wake(m_io);
        wake.connect(m_acceptor.local_endpoint(), ec);
        m_accepting.join();
        m_acceptor.close(ec);
        {
            std::lock_guard lock(m_mutex);
            // Shut down rather than closed: the copy threads still use these sockets and have to
            // see their reads and writes fail.
            for (auto& sock : m_sockets)
                sock->shutdown(boost::asio::socket_base::shutdown_both, ec);
        }
        for (auto& t : m_copies)
            t.join();
    }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()); }

private:
    using Socket = boost::asio::ip::tcp::socket;

    // Runs on its own thread. A client connection becomes a pair of sockets and two threads, one
    // for each direction: the client's bytes go through Copy, the server's through Answers.
    void Accept() {
        for (;;) {
            auto client = std::make_shared<Socket>(m_io);
            boost::system::error_code ec;
            m_acceptor.accept(*client, ec);
            if (ec || m_stopping)
                return;
            auto server = std::make_shared<Socket>(m_io);
            server->connect({boost::asio::ip::make_address("127.0.0.1"), m_serverPort}, ec);
            // With the server down, the client's socket is released here and so closed. The client
            // sees a lost connection, and the relay goes on accepting.
            if (ec)
                continue;
            // Taken after the blocking calls, so the lock is held just for the bookkeeping.
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            m_copies.emplace_back([client, server] { Copy(*client, *server); });
            // Each connection's thread has its own copy of the rewrite function, but what that
            // function captures by reference is shared between connections and so must bear use
            // from several threads.
            m_copies.emplace_back([client, server, rewrite = m_rewrite] { Answers(*server, *client, rewrite); });
        }
    }
    static void Copy(Socket& from, Socket& to) {
        std::array<char, 4096> buf{};
        boost::system::error_code ec;
        for (;;) {
            // read_some returns as soon as some bytes are there, so small messages pass on without
            // waiting for a full buffer.
            std::size_t n = from.read_some(boost::asio::buffer(buf), ec);
            if (ec || !boost::asio::write(to, boost::asio::buffer(buf.data(), n), ec) || ec)
                break;
        }
        // Only the sending side is shut: the receiver learns that this direction has ended, while
        // the other thread can still carry bytes the opposite way.
        to.shutdown(boost::asio::socket_base::shutdown_send, ec);
    }
    // The server's side: an HTTP answer, and after a 101 the server's (unmasked) frames.
    static void Answers(Socket& from, Socket& to, const Rewrite& rewrite) {
        boost::system::error_code ec;
        boost::asio::streambuf head;
        // read_until may take in more than the header. The whole buffer is passed on, so the start
        // of an HTTP body that came along with it is not lost.
        boost::asio::read_until(from, head, "\r\n\r\n", ec);
        std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
        boost::asio::write(to, boost::asio::buffer(text), ec);
        // rfind from position 0 is a test of how the text begins. Without a switch to WebSocket
        // there are no frames to take apart, so the rest is copied as plain bytes.
        if (ec || text.rfind("HTTP/1.1 101", 0) != 0) {
            Copy(from, to);
            return;
        }
        for (;;) {
            std::array<unsigned char, 2> h{};
            if (boost::asio::read(from, boost::asio::buffer(h), ec) != 2 || ec)
                break;
            // The low seven bits hold the payload size up to 125. The value 126 says that the size
            // is in the next 2 bytes, and 127 that it is in the next 8.
            std::uint64_t size = h[1] & 0x7f;
            std::size_t extra = size == 126 ? 2 : size == 127 ? 8 : 0;
            std::array<unsigned char, 8> ext{};
            boost::asio::read(from, boost::asio::buffer(ext.data(), extra), ec);
            if (extra > 0)
                size = 0;
            // The size comes with the highest byte first: the bytes 1 and 44 give 1 * 256 + 44 =
            // 300.
            for (std::size_t i = 0; i < extra; ++i)
                size = (size << 8) | ext[i];
            std::string payload(size, '\0');
            boost::asio::read(from, boost::asio::buffer(payload), ec);
            if (ec)
                break;
            // Opcode 1 is text and the high bit marks the final frame. Control frames, binary
            // frames and messages split over several frames keep their payload.
            if ((h[0] & 0x0f) == 1 && (h[0] & 0x80) != 0) {
                // With exceptions turned off, text that is not JSON gives a discarded value. That
                // is no object, so such a frame goes on with its payload as it came.
                auto j = nlohmann::json::parse(payload, nullptr, false);
                if (j.is_object()) {
                    rewrite(j);
                    payload = j.dump();
                }
            }
            // The first byte is kept as it came, but the length has to be written anew, since the
            // rewritten JSON may be longer or shorter than what the server sent.
            std::string frame(1, static_cast<char>(h[0]));
            // The shortest length form, as the protocol asks.
            const int lengthBytes = payload.size() < 126 ? 0 : payload.size() <= 0xffff ? 2 : 8;
            frame += static_cast<char>(lengthBytes == 0 ? payload.size() : lengthBytes == 2 ? 126 : 127);
            // Writes the size with the highest byte first. For 300 bytes lengthBytes is 2, so
            // shift takes 8 and 0 and the bytes are 1 and 44. For a size below 126 shift starts at
            // -8 and nothing is added.
            for (int shift = 8 * lengthBytes - 8; shift >= 0; shift -= 8)
                frame += static_cast<char>((payload.size() >> shift) & 0xff);
            frame += payload;
            if (!boost::asio::write(to, boost::asio::buffer(frame), ec) || ec)
                break;
        }
        to.shutdown(boost::asio::socket_base::shutdown_send, ec);
    }

    unsigned short m_serverPort;
    Rewrite m_rewrite;
    // Declared before the acceptor, which is built on it. It is never run: the relay uses blocking
    // calls on threads of its own.
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    // Guards the two lists below while the accept thread adds to them. After that thread is
    // joined, the destructor goes through m_copies without it.
    std::mutex m_mutex;
    // Keeps the sockets alive until the relay goes, so that the destructor can shut down
    // connections whose threads are still reading.
    std::vector<std::shared_ptr<Socket>> m_sockets;
    std::vector<std::thread> m_copies;
    std::atomic<bool> m_stopping{false};
    std::thread m_accepting;
};

// One real server, with two data directories that stand for two installations. Callbacks are
// posted to one queue and run while the test pumps it, so a test that waits without pumping would
// not get its result. Clients are locals of the tests and so go before the fixture's queue, server
// and directories.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { m_server.Start(); }

    // The first reconnect delay is a parameter because some tests need a client that stays away
    // long enough for others to change things. A url of its own sends the client through a relay.
    std::unique_ptr<Client> MakeClient(const std::filesystem::path& dir, std::chrono::milliseconds backoff = 50ms,
                                       std::string url = {}) {
        ClientOptions o;
        o.url = url.empty() ? m_server.Url() : std::move(url);
        o.dataDir = dir;
        o.post = m_queue.Post();
        o.backoffInitial = backoff;
        // The upper limit must not fall below the first delay: 50 ms gives a limit of 400 ms,
        // while 1500 ms gives 1500 ms.
        o.backoffMax = std::max(backoff, std::chrono::milliseconds(400));
        o.seed = 7;
        return std::make_unique<Client>(std::move(o));
    }

    // Returns the user id, or an empty string after recording a failure. It uses EXPECT and
    // ADD_FAILURE because ASSERT cannot be used in a function that returns a value.
    std::string SignIn(Client& client) {
        Slot<Result<std::string>> r;
        client.SignInAnonymously(r.Fn());
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }));
        if (!r.Ready() || !r->Ok()) {
            ADD_FAILURE() << "sign-in failed: " << (r.Ready() ? r->Err().message : "timeout");
            return {};
        }
        // Waits for the session as well as the account, so a test can go on to drop the connection
        // or stop the server from a known Online state.
        EXPECT_TRUE(WaitState(client, ConnectionState::Online));
        return r->Value();
    }

    bool WaitState(Client& client, ConnectionState state) {
        return m_queue.PumpUntil([&] { return client.GetConnectionState() == state; });
    }

    // Sends one write and pumps until its status arrives. A missing answer becomes an error with
    // the code "timeout", so callers can test Ok() without looking at a slot.
    Status Write(Client& client, const std::string& path, Map fields, SetMode mode = SetMode::Merge) {
        Slot<Status> s;
        client.Set(path, std::move(fields), mode, s.Fn());
        EXPECT_TRUE(m_queue.PumpUntil([&] { return s.Ready(); }));
        return s.Ready() ? *s : Status(MakeError("timeout", path));
    }

    // From a transaction thread: a merge write whose ack the main thread delivers meanwhile.
    static void WriteFromTransaction(Client& client, const std::string& path, Map fields) {
        // Shared with the callback, so the promise stays alive until set_value has returned, even
        // if this function has already woken up and left.
        auto acked = std::make_shared<std::promise<void>>();
        auto future = acked->get_future();
        client.Set(path, std::move(fields), SetMode::Merge, [acked](Status) { acked->set_value(); });
        // The callback runs when the test's thread pumps the queue. Called from that thread, this
        // wait would block the very pump it depends on.
        future.wait();
    }

    // A room of `creator` with `guest` as a member; their ids.
    std::pair<std::string, std::string> RoomWithGuest(Client& creator, Client& guest, const std::string& code) {
        const std::string uidC = SignIn(creator);
        const std::string uidG = SignIn(guest);
        // The room is written before the member under it, and each client writes with its own id:
        // the creator the room, the guest its own member document.
        EXPECT_TRUE(Write(creator, "salas/" + code, RoomFields(code, uidC)).Ok());
        EXPECT_TRUE(Write(guest, "salas/" + code + "/usuarios/" + uidG, MemberFields(uidG, 1)).Ok());
        return {uidC, uidG};
    }

    // Online and offline reads both go through here. The snapshot's fromCache tells which kind of
    // answer came back.
    Result<DocumentSnapshot> Read(Client& client, const std::string& path) {
        Slot<Result<DocumentSnapshot>> r;
        client.Get(path, r.Fn());
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }));
        return r.Ready() ? *r : Result<DocumentSnapshot>(MakeError("timeout", path));
    }

    // Listens to `path` until a snapshot meets `ready` (by default, any state of it).
    void ListenUntil(
        Client& client, const std::string& path,
        std::function<bool(const DocumentSnapshot&)> ready = [](const DocumentSnapshot&) { return true; }) {
        // Shared with the listener, which is not stopped here and goes on getting snapshots after
        // this function has returned. Once set, the flag stays set, even if a later snapshot no
        // longer meets the condition.
        auto met = std::make_shared<bool>(false);
        client.ListenDocument(path, [met, ready](Result<DocumentSnapshot> s) { *met = *met || (s.Ok() && ready(*s)); });
        EXPECT_TRUE(m_queue.PumpUntil([&] { return *met; }));
    }

    // Runs a transaction to its end; also how many reads the server answered meanwhile.
    std::pair<Result<Value>, long> RunCountingGets(Client& client, TransactionFunction function) {
        // The server's counter covers every client, so the difference is the transaction's own
        // only while no other client reads. The functions run through here make just writes from
        // the other client.
        const long before = OperationCount(m_server.Port(), "get");
        Slot<Result<Value>> r;
        client.RunTransaction(std::move(function), r.Fn());
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }));
        Result<Value> out = r.Ready() ? *r : Result<Value>(MakeError("timeout", "transaction"));
        return {std::move(out), OperationCount(m_server.Port(), "get") - before};
    }

    test::TempDir m_serverDir;
    // Built from the directory above, so it has to stay below it.
    test::LiveServer m_server{m_serverDir.Path()};
    test::MainQueue m_queue;
    test::TempDir m_dirA;
    test::TempDir m_dirB;
};

TEST_F(SessionTest, KeptRefreshSecretSignsInToTheSameIdAndIsNeverLogged) {
    test::LogCapture logs;
    std::string first;
    {
        // The block closes the first client before the next one opens the same directory.
        auto client = MakeClient(m_dirA.Path());
        first = SignIn(*client);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(client->CurrentUserId(), first);
    }
    auto again = MakeClient(m_dirA.Path());
    // No pumping has happened since the client was made, so this id comes from what the directory
    // kept and not from an answer of the server.
    EXPECT_EQ(again->CurrentUserId(), first) << "known before signing in";
    EXPECT_EQ(SignIn(*again), first);
    auto other = MakeClient(m_dirB.Path());
    EXPECT_NE(SignIn(*other), first) << "another installation is another player";

    auto account = ReadWholeFile(m_dirA.Path() / "cloud" / "account.json");
    ASSERT_TRUE(account.has_value());
    // The file is a flat object: the dot is part of the key, not a path into nested objects.
    auto secret = nlohmann::json::parse(*account).at("cloud.refresh_secret").get<std::string>();
    ASSERT_FALSE(secret.empty());
    // The capture began before the first client was made, so the lines cover the sign-in that
    // created the secret as well as the one that used it again.
    for (const auto& line : logs.Lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(SessionTest, EveryResultRunsOnThePosterAndNeverOnTheIoThread) {
    auto client = MakeClient(m_dirA.Path());
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    // Shared by the callbacks below. It records the thread that ran the callback and counts the
    // call, whatever the result was.
    auto note = [&] {
        threads.insert(std::this_thread::get_id());
        ++calls;
    };
    // Set before signing in, so the state changes on the way to Online are recorded as well.
    client->SetConnectionHandler([&](ConnectionState) { note(); });
    const std::string uid = SignIn(*client);
    const std::string room = "salas/th1234";
    client->Set(room, RoomFields("th1234", uid), SetMode::Merge, [&](Status s) {
        EXPECT_TRUE(s.Ok()) << s.Err().message;
        note();
    });
    client->Get(room, [&](Result<DocumentSnapshot>) { note(); });
    Query q;
    q.collection = "salas";
    q.where.push_back(Filter{"id_creador", Filter::Op::Equal, {Value(uid)}});
    client->RunQuery(q, [&](Result<QuerySnapshot>) { note(); });
    client->ListenDocument(room, [&](Result<DocumentSnapshot>) { note(); });
    client->ListenQuery(q, [&](Result<QuerySnapshot>) { note(); });
    client->RunTransaction([&](Transaction& tx) -> Result<Value> { return tx.Get(room) ? Value(true) : Value(false); },
                           [&](Result<Value>) { note(); });
    client->FetchAndActivate([&](FetchResult) { note(); });
    // The callback does not look at the result, so a refused upload counts as much as an accepted
    // one. What matters is the thread it is reported on.
    client->Upload(PhotoObjectName(uid), "not a picture", "image/jpeg", [&](Result<ObjectInfo>) { note(); });
    // Eight requests follow the sign-in. Connection changes and further snapshots for the
    // listeners count towards the ten too.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return calls >= 10; }));
    // Gives late results time to arrive, so that their threads are in the set as well.
    m_queue.PumpFor(50ms);
    EXPECT_EQ(threads, std::set<std::thread::id>{m_queue.MainThread()});
    // Zero posts from the main thread means that no result was queued from inside the calls above.
    EXPECT_EQ(m_queue.PostsFromMain(), 0) << "results are handed over from the I/O thread";
}

TEST_F(SessionTest, ListenerAfterADroppedConnectionGetsTheCurrentStateWithChanges) {
    auto a = MakeClient(m_dirA.Path(), 1500ms); // slow to come back, so the changes land in the gap
    auto b = MakeClient(m_dirB.Path());
    const std::string uidA = SignIn(*a);
    const std::string uidB = SignIn(*b);
    ASSERT_TRUE(Write(*b, "salas/gap123", RoomFields("gap123", uidB)).Ok());
    ASSERT_TRUE(Write(*a, "salas/gap123/usuarios/" + uidA, MemberFields(uidA, 1)).Ok());
    ASSERT_TRUE(Write(*b, "salas/gap123/usuarios/" + uidB, MemberFields(uidB, 2)).Ok());

    // These lists keep the whole history and not just the latest state, because the test later has
    // to look at what each snapshot after the drop reported.
    std::vector<QuerySnapshot> members;
    std::vector<DocumentSnapshot> rooms;
    Query q;
    q.collection = "salas/gap123/usuarios";
    q.orderBy = OrderBy{"momento_union", OrderBy::Direction::Asc};
    // ASSERT in a callback leaves just the callback. The failure is recorded, but the test itself
    // goes on.
    a->ListenQuery(q, [&](Result<QuerySnapshot> s) {
        ASSERT_TRUE(s.Ok()) << s.Err().message;
        members.push_back(*s);
    });
    a->ListenDocument("salas/gap123", [&](Result<DocumentSnapshot> s) {
        ASSERT_TRUE(s.Ok());
        rooms.push_back(*s);
    });
    // Both listeners need their first state before the drop. Without it there would be no earlier
    // state for the removal to be a change from.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return members.size() == 1 && rooms.size() == 1; }));
    EXPECT_EQ(members[0].docs.size(), 2u);

    a->DropConnection();
    // Waiting for the loss makes sure that the writes below do not reach A over the old session.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
    // While A is away: B leaves and comes back with another card count, and the room starts.
    Slot<Status> del;
    b->Delete("salas/gap123/usuarios/" + uidB, del.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return del.Ready(); }));
    ASSERT_TRUE(Write(*b, "salas/gap123", {{"iniciado", true}, {"numeros_salidos", Array{Value(7)}}}).Ok());
    auto modified = MemberFields(uidA, 1);
    // Taken after B's changes and before A is back, so the snapshots from these positions on are
    // the ones the new session brings.
    const std::size_t before = members.size();
    const std::size_t roomsBefore = rooms.size();

    ASSERT_TRUE(WaitState(*a, ConnectionState::Online));
    ASSERT_TRUE(m_queue.PumpUntil([&] { return members.size() > before && rooms.size() > roomsBefore; }));
    m_queue.PumpFor(50ms);

    // Whatever arrived after the drop must account for every change: no silent gap.
    const auto& last = members.back();
    // Two members before the drop and one deleted during it leaves A alone.
    ASSERT_EQ(last.docs.size(), 1u);
    EXPECT_EQ(last.docs[0].path, "salas/gap123/usuarios/" + uidA);
    bool sawRemoval = false;
    // The removal may be reported in any snapshot since the drop, so all of them are searched and
    // not just the last.
    for (std::size_t i = before; i < members.size(); ++i)
        for (const auto& c : members[i].changes)
            if (c.type == QueryChange::Type::Removed && c.doc.path == "salas/gap123/usuarios/" + uidB)
                sawRemoval = true;
    EXPECT_TRUE(sawRemoval);
    EXPECT_EQ(rooms.back().doc.fields.at("iniciado"), Value(true));
    // The state must have come from the server. A cached room could not show that the listener
    // caught up.
    EXPECT_FALSE(rooms.back().fromCache);
}

TEST_F(SessionTest, ListenerAfterAServerRestartOnTheSamePortGetsTheCurrentState) {
    // A waits 1500 ms before its first new attempt and B 20 ms, so B has time to come back and
    // write before A listens again.
    auto a = MakeClient(m_dirA.Path(), 1500ms);
    auto b = MakeClient(m_dirB.Path(), 20ms);
    SignIn(*a);
    const std::string uidB = SignIn(*b);
    ASSERT_TRUE(Write(*b, "salas/rst123", RoomFields("rst123", uidB)).Ok());
    std::vector<DocumentSnapshot> rooms;
    a->ListenDocument("salas/rst123", [&](Result<DocumentSnapshot> s) {
        ASSERT_TRUE(s.Ok());
        rooms.push_back(*s);
    });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return rooms.size() == 1; }));

    m_server.Stop();
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
    m_server.Start();
    ASSERT_TRUE(WaitState(*b, ConnectionState::Online));
    ASSERT_TRUE(Write(*b, "salas/rst123", {{"numeros_salidos", Array{Value(12), Value(40)}}}).Ok());

    // A may first get the room as it was before the restart. The wait therefore looks for the new
    // numbers and not just for one more snapshot.
    ASSERT_TRUE(m_queue.PumpUntil([&] {
        return !rooms.empty() && rooms.back().doc.fields.at("numeros_salidos") == Value(Array{Value(12), Value(40)});
    }));
    EXPECT_EQ(a->GetConnectionState(), ConnectionState::Online);
}

TEST_F(SessionTest, OfflineWritesApplyInOrderAfterAClientRestart) {
    auto b = MakeClient(m_dirB.Path());
    const std::string uidB = SignIn(*b);
    std::string uidA;
    {
        auto a = MakeClient(m_dirA.Path());
        uidA = SignIn(*a);
        m_server.Stop();
        // The client has to know that it is offline, so that the calls below stay in the queue.
        ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
        const std::string member = "salas/ord123/usuarios/" + uidA;
        // The order of the four is member, ranking, event, member. The two writes to one document
        // show which came last, and the ranking between them shows whether the order across
        // documents was kept.
        a->Set(member, {{"idUsuario", uidA}, {"n", 1}}, SetMode::Merge);
        a->Set("ranking/" + uidA, {{"idUsuario", uidA}, {"exp", 2}}, SetMode::Merge);
        a->LogEvent("start_game", {{"game_mode_start", "normal_mode"}});
        a->Set(member, {{"n", 3}}, SetMode::Merge);
        // Three Set calls and one event make four: events wait in the same queue as writes.
        ASSERT_TRUE(m_queue.PumpUntil([&] { return a->PendingWrites() == 4; }));
    } // the game quits while offline
    m_server.Start();
    auto a = MakeClient(m_dirA.Path());
    // Read before any pumping, so the four were loaded from the directory when the client was
    // made.
    EXPECT_EQ(a->PendingWrites(), 4u);
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->PendingWrites() == 0; }));

    ASSERT_TRUE(WaitState(*b, ConnectionState::Online));
    auto member = Read(*b, "salas/ord123/usuarios/" + uidA);
    auto ranking = Read(*b, "ranking/" + uidA);
    ASSERT_TRUE(member.Ok() && ranking.Ok());
    // The first write gave 1 and the last one 3. Had they been applied the other way round, this
    // would be 1.
    EXPECT_EQ(member->doc.fields.at("n"), Value(3));
    EXPECT_EQ(ranking->doc.fields.at("exp"), Value(2));
    // Versions grow with each write. The ranking was written second and the member last, so the
    // member's version must be the higher one.
    EXPECT_LT(ranking->doc.version, member->doc.version) << "the last write went last";
}

TEST_F(SessionTest, AQueuedWriteTheRulesRefuseIsLoggedAndDroppedAndTheNextOnesApply) {
    auto a = MakeClient(m_dirA.Path());
    auto b = MakeClient(m_dirB.Path());
    const std::string uidA = SignIn(*a);
    const std::string uidB = SignIn(*b);
    m_server.Stop();
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
    // Starts after the sign-ins and the stop, so what it holds comes from the queued writes and
    // the reconnect.
    test::LogCapture logs;
    Slot<Status> first, refused, third;
    // The first and third writes go to A's own ranking. The second goes to B's, which A may not
    // write, and stands between them to show that a refusal does not hold up the queue.
    a->Set("ranking/" + uidA, {{"idUsuario", uidA}, {"exp", 1}}, SetMode::Merge, first.Fn());
    a->Set("ranking/" + uidB, {{"idUsuario", uidB}, {"exp", 999}}, SetMode::Merge, refused.Fn());
    a->Set("ranking/" + uidA, {{"exp", 2}}, SetMode::Merge, third.Fn());
    m_server.Start();
    ASSERT_TRUE(m_queue.PumpUntil([&] { return first.Ready() && refused.Ready() && third.Ready(); }));
    EXPECT_TRUE(first->Ok());
    ASSERT_FALSE(refused->Ok());
    EXPECT_EQ(refused->Err().code, "permission-denied");
    EXPECT_TRUE(third->Ok());
    EXPECT_TRUE(logs.Contains("refused and dropped"));
    // The refused write has left the queue too. If it stayed, it would be sent again after every
    // reconnect.
    EXPECT_EQ(a->PendingWrites(), 0u);

    ASSERT_TRUE(WaitState(*b, ConnectionState::Online));
    auto mine = Read(*b, "ranking/" + uidA);
    auto theirs = Read(*b, "ranking/" + uidB);
    ASSERT_TRUE(mine.Ok() && theirs.Ok());
    EXPECT_EQ(mine->doc.fields.at("exp"), Value(2));
    // B never wrote its own ranking, so a document here could only have come from A's refused
    // write.
    EXPECT_FALSE(theirs->doc.exists);
}

// On PostgreSQL a write that meets a row another node's group holds answers "aborted" (a
// concurrent writer, retry): the write stays queued and goes again, it is not dropped.
TEST_F(SessionTest, AQueuedWriteAnsweredAbortedIsSentAgainAndLands) {
    // Atomic because the relay's threads raise it while the test's thread reads it.
    std::atomic<int> writeAnswers{0};
    // The count goes up just for answers that are ok and carry a version, since the conditions
    // before it are tested first. The server has already applied the first write when its answer
    // is changed, so the second sending merges the same fields again and exp stays 3.
    RewritingRelay busy(m_server.Port(), [&writeAnswers](nlohmann::json& j) {
        // A write's answer names the version it made; the first one is turned into "aborted".
        if (j.value("ok", false) && j.contains("version") && writeAnswers++ == 0)
            j = {{"id", j["id"]},
                 {"ok", false},
                 {"error", {{"code", "aborted"}, {"message", "read salas/x: concurrent write, retry"}}}};
    });
    // Only this client goes through the relay. Its sign-in answers pass through the same function
    // and must not be taken for a write.
    auto a = MakeClient(m_dirA.Path(), 50ms, busy.Url());
    const std::string uid = SignIn(*a);
    ASSERT_TRUE(Write(*a, "ranking/" + uid, {{"idUsuario", uid}, {"exp", 3}}).Ok());
    // One answer turned into "aborted" and one passed on as it was make two.
    EXPECT_EQ(writeAnswers, 2) << "the write was not answered aborted once, then sent again";
    EXPECT_EQ(a->PendingWrites(), 0u);
    auto stored = Read(*a, "ranking/" + uid);
    ASSERT_TRUE(stored.Ok());
    EXPECT_EQ(stored->doc.fields.at("exp").AsInt(), 3);
}

TEST_F(SessionTest, OfflineReadsAnswerFromTheLastKnownState) {
    auto a = MakeClient(m_dirA.Path());
    const std::string uid = SignIn(*a);
    ASSERT_TRUE(Write(*a, "salas/off123", RoomFields("off123", uid)).Ok());
    ASSERT_TRUE(Write(*a, "ranking/" + uid, {{"idUsuario", uid}, {"exp", 40}, {"nombre", "Ana"}}).Ok());
    Query q;
    q.collection = "ranking";
    // The second id has no document, so the filter names two players and the query finds one.
    q.where.push_back(Filter{"idUsuario", Filter::Op::In, {Value(uid), Value("someone")}});
    q.orderBy = OrderBy{"exp", OrderBy::Direction::Desc};
    Slot<Result<QuerySnapshot>> online;
    a->RunQuery(q, online.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return online.Ready(); }));
    ASSERT_TRUE(online->Ok());
    // These two reads give the client something to know offline: one room that exists and one that
    // does not. An absent document is an Ok answer with exists set to false.
    ASSERT_TRUE(Read(*a, "salas/off123").Ok());
    ASSERT_TRUE(Read(*a, "salas/none00").Ok());

    m_server.Stop();
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
    auto room = Read(*a, "salas/off123");
    ASSERT_TRUE(room.Ok());
    EXPECT_TRUE(room->fromCache);
    EXPECT_EQ(room->doc.fields.at("id_creador"), Value(uid));
    auto none = Read(*a, "salas/none00");
    ASSERT_TRUE(none.Ok());
    EXPECT_FALSE(none->doc.exists) << "known to be absent";
    // This path was not read while online. The client cannot tell whether it exists, so it answers
    // with an error and not with an absent document.
    auto unknown = Read(*a, "salas/never0");
    EXPECT_FALSE(unknown.Ok());

    Slot<Result<QuerySnapshot>> offline;
    // The same query as before the stop, so its earlier result can answer it.
    a->RunQuery(q, offline.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return offline.Ready(); }));
    ASSERT_TRUE(offline->Ok());
    EXPECT_TRUE((*offline)->fromCache);
    ASSERT_EQ((*offline)->docs.size(), 1u);
    EXPECT_EQ((*offline)->docs[0].fields.at("exp"), Value(40));

    std::optional<DocumentSnapshot> listened;
    // A listener started while offline gets a first state from the cache and does not wait for the
    // connection.
    a->ListenDocument("salas/off123", [&](Result<DocumentSnapshot> s) {
        if (s)
            listened = *s;
    });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return listened.has_value(); }));
    EXPECT_TRUE(listened->fromCache);
}

TEST_F(SessionTest, ATransactionWhileOfflineFailsAtOnce) {
    auto a = MakeClient(m_dirA.Path());
    SignIn(*a);
    m_server.Stop();
    ASSERT_TRUE(m_queue.PumpUntil([&] { return a->GetConnectionState() != ConnectionState::Online; }));
    std::atomic<int> runs{0};
    Slot<Result<Value>> r;
    a->RunTransaction(
        [&](Transaction&) -> Result<Value> {
            ++runs;
            return Value(true);
        },
        r.Fn());
    // The short limit is part of the test: the transaction must fail at once and not wait for the
    // server to come back.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }, 2s));
    EXPECT_EQ(r->Err().code, "unavailable");
    // The function must not run at all, since offline there is nothing it could commit.
    EXPECT_EQ(runs, 0);
}

// The claim of one prize as the table runs it: taken map -> false, else write the claim -> true.
TransactionFunction Claim(const std::string& room, const std::string& uid, std::function<void()> beforeCommit = {}) {
    // Everything is captured by copy: the function runs later on a transaction thread, when the
    // arguments of this call are gone, and it may run several times.
    return [=](Transaction& tx) -> Result<Value> {
        auto doc = tx.Get(room);
        if (!doc)
            return doc.Err();
        if (!doc->exists)
            return MakeError("not-found", "no room");
        auto it = doc->fields.find("premio_line");
        // A missing field, a value that is not a map and an empty map all count as free. A map
        // with something in it is another player's claim.
        if (it != doc->fields.end() && it->second.IsMap() && !it->second.AsMap().empty())
            return Value(false);
        // The hook runs on every attempt that finds the prize free, after the read and before the
        // commit. That is the gap in which a concurrent write makes the commit stale.
        if (beforeCommit)
            beforeCommit();
        tx.Update(room, {{"premio_line", Map{{"usuarioId", uid}, {"usuarioNombre", "--sinnombre"}}}});
        return Value(true);
    };
}

TEST_F(SessionTest, TwoClaimsOfOnePrizeAtOnceGiveExactlyOneWinner) {
    auto creator = MakeClient(m_dirA.Path());
    auto guest = MakeClient(m_dirB.Path());
    const std::string uidC = SignIn(*creator);
    const std::string uidG = SignIn(*guest);
    ASSERT_TRUE(Write(*creator, "salas/clm123", RoomFields("clm123", uidC)).Ok());
    ASSERT_TRUE(Write(*creator, "salas/clm123/usuarios/" + uidC, MemberFields(uidC, 1)).Ok());
    ASSERT_TRUE(Write(*guest, "salas/clm123/usuarios/" + uidG, MemberFields(uidG, 1)).Ok());

    Slot<Result<Value>> rc, rg;
    // Both are started before the queue is pumped, so neither waits for the other's result.
    creator->RunTransaction(Claim("salas/clm123", uidC), rc.Fn());
    guest->RunTransaction(Claim("salas/clm123", uidG), rg.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return rc.Ready() && rg.Ready(); }));
    ASSERT_TRUE(rc->Ok()) << rc->Err().message;
    ASSERT_TRUE(rg->Ok()) << rg->Err().message;
    // Both transactions end well, but their answers differ: the loser's function finds the prize
    // taken and returns false. A lost race is an answer and not an error.
    EXPECT_NE(rc->Value().AsBool(), rg->Value().AsBool());
    auto room = Read(*guest, "salas/clm123");
    ASSERT_TRUE(room.Ok());
    const std::string winner = room->doc.fields.at("premio_line").AsMap().at("usuarioId").AsString();
    // The stored id must be that of the client that was told true.
    EXPECT_EQ(winner, rc->Value().AsBool() ? uidC : uidG);
}

TEST_F(SessionTest, AClaimThatKeepsConflictingIsTriedFiveTimesThenFails) {
    auto creator = MakeClient(m_dirA.Path());
    auto guest = MakeClient(m_dirB.Path());
    const auto [uidC, uidG] = RoomWithGuest(*creator, *guest, "cnf123");

    // Between every read and its commit the creator publishes a ball, so each commit is stale.
    std::atomic<int> attempts{0};
    // Runs once per attempt, so the counter is also the number of times the function got as far as
    // the commit.
    auto interfere = [&] {
        ++attempts;
        // The counter goes into the write, so the room gets new contents on each attempt: 1, then
        // 2 and so on.
        WriteFromTransaction(*creator, "salas/cnf123", {{"numeros_salidos", Array{Value(attempts.load())}}});
    };
    Slot<Result<Value>> r;
    guest->RunTransaction(Claim("salas/cnf123", uidG, interfere), r.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }));
    ASSERT_FALSE(r->Ok());
    // The transaction reports the last conflict once its attempts are used up, and does not go on
    // trying.
    EXPECT_EQ(r->Err().code, "aborted");
    EXPECT_EQ(attempts, kTransactionAttempts);
    auto room = Read(*guest, "salas/cnf123");
    ASSERT_TRUE(room.Ok());
    // The creator's writes did not touch this field, so anything in it would be the guest's.
    EXPECT_TRUE(room->doc.fields.at("premio_line").AsMap().empty()) << "no stale commit got through";
}

TEST_F(SessionTest, AConflictingTransactionRetriesOnTheStateThatRefusedItOrReadsAgainFromAnOlderServer) {
    // A server from before the refusal states: no "current" in any reply.
    RewritingRelay older(m_server.Port(), [](nlohmann::json& j) { j.erase("current"); });
    struct Case {
        const char* server;
        std::string code;
        std::string url; ///< the guest's server
        long gets;       ///< reads the server answers for the transaction
        bool listen;     ///< the guest listens to the room (its first read comes from there)
    };
    // The first case has one get: the first read, as the retry uses the state sent with the
    // refusal. The second has two, since the retry has to read again. The third has none: the
    // listener gives the first state and the refusal the next.
    const std::vector<Case> cases = {{"this one", "rfs123", {}, 1, false},
                                     {"an older one", "rfs456", older.Url(), 2, false},
                                     {"this one, the room listened", "rfs789", {}, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // New directories for each case, so no account or cached room carries over from the one
        // before.
        test::TempDir dirA, dirB;
        auto creator = MakeClient(dirA.Path());
        auto guest = MakeClient(dirB.Path(), 50ms, c.url);
        const auto [uidC, uidG] = RoomWithGuest(*creator, *guest, c.code);
        const std::string room = "salas/" + c.code;
        if (c.listen)
            ListenUntil(*guest, room);

        // The creator claims the prize between the guest's first read and its commit.
        std::atomic<int> attempts{0};
        // It needs no lock: the test reads it after the transaction's result has come through the
        // queue, when the function no longer runs.
        std::vector<Document> seen; // on the transaction thread, read once it is done
        auto claim = [&](Transaction& tx) -> Result<Value> {
            auto doc = tx.Get(room);
            if (!doc)
                return doc.Err();
            seen.push_back(*doc);
            if (!doc->fields.at("premio_line").AsMap().empty())
                return Value(false);
            // Only the first run is disturbed. Its commit is refused, and the second run finds the
            // creator's claim and returns false before it gets here.
            if (attempts++ == 0)
                WriteFromTransaction(*creator, room,
                                     {{"premio_line", Map{{"usuarioId", uidC}, {"usuarioNombre", "c"}}}});
            tx.Update(room, {{"premio_line", Map{{"usuarioId", uidG}, {"usuarioNombre", "g"}}}});
            return Value(true);
        };
        auto [r, gets] = RunCountingGets(*guest, claim);
        ASSERT_TRUE(r.Ok()) << r.Err().message;
        EXPECT_FALSE(r.Value().AsBool()) << "the retry saw the taken prize";
        EXPECT_EQ(gets, c.gets);
        // Read after the gets were counted, so this read is not among them.
        auto now = Read(*creator, room);
        ASSERT_TRUE(now.Ok());
        // One run on the old state and one on the new. A third would mean that the state which
        // came with the refusal was already out of date.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_LT(seen[0].version, seen[1].version);
        EXPECT_EQ(seen[1].version, now->doc.version) << "the retry read the state that refused it";
        // The fields are compared as well as the version, so a state passed on with the refusal
        // must be the complete document and not just the changed part.
        EXPECT_EQ(seen[1].fields, now->doc.fields);
    }
}

// A claim by a member who listens to the room, as every table does: the room comes from the
// listener, and the commit is the only request.
TEST_F(SessionTest, AClaimOnAListenedRoomCommitsWithoutARead) {
    auto creator = MakeClient(m_dirA.Path());
    auto guest = MakeClient(m_dirB.Path());
    const auto [uidC, uidG] = RoomWithGuest(*creator, *guest, "lsn123");
    // The first snapshot has to be in before the claim. Without it the transaction would have no
    // listened state to start from and would need a read.
    ListenUntil(*guest, "salas/lsn123");
    auto [r, gets] = RunCountingGets(*guest, Claim("salas/lsn123", uidG));
    ASSERT_TRUE(r.Ok()) << r.Err().message;
    EXPECT_TRUE(r.Value().AsBool());
    // The claim succeeded without a read, so the commit itself confirmed that the listened state
    // was current.
    EXPECT_EQ(gets, 0) << "the room was asked for";
    auto room = Read(*creator, "salas/lsn123");
    ASSERT_TRUE(room.Ok());
    EXPECT_EQ(room->doc.fields.at("premio_line").AsMap().at("usuarioId").AsString(), uidG);
}

// What a listened state says is checked only by a commit: an answer with nothing to commit, or
// a refusal, made from it is made again from the server's own read.
TEST_F(SessionTest, AnAnswerWithNothingToCommitMadeFromAListenedStateIsMadeAgainFromTheServer) {
    struct Case {
        const char* name;
        std::string code;
        bool refuse; ///< the function refuses a taken prize with an error rather than answering false
    };
    // Both cases end the same way. A false answer and an error each come without a commit, so
    // neither would have been checked against the server.
    const std::vector<Case> cases = {{"nothing to commit", "ron123", false}, {"a refusal", "ron456", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dirA, dirB;
        auto creator = MakeClient(dirA.Path());
        auto guest = MakeClient(dirB.Path());
        const auto [uidC, uidG] = RoomWithGuest(*creator, *guest, c.code);
        const std::string room = "salas/" + c.code;
        ASSERT_TRUE(Write(*creator, room, {{"premio_line", Map{{"usuarioId", uidC}, {"usuarioNombre", "c"}}}}).Ok());
        // Waits for the taken prize and not just for a first snapshot, because the first run must
        // start from a listened state that says taken.
        ListenUntil(*guest, room, [](const DocumentSnapshot& s) {
            return s.doc.exists && !s.doc.fields.at("premio_line").AsMap().empty();
        });

        // The creator frees the prize (a new round) right after the guest's first read.
        std::atomic<int> runs{0};
        // The first run gets the listened room with the prize taken, then the creator frees it.
        // The run still goes by its own copy and answers false or refuses. That answer is not
        // accepted: the second run reads from the server, finds the prize free and claims it.
        auto claim = [&](Transaction& tx) -> Result<Value> {
            auto doc = tx.Get(room);
            if (!doc)
                return doc.Err();
            // Placed after the read and before the check, so the answer of this run is out of date
            // by the time it is given.
            if (runs++ == 0)
                WriteFromTransaction(*creator, room, {{"premio_line", Map{}}});
            if (!doc->fields.at("premio_line").AsMap().empty())
                return c.refuse ? Result<Value>(MakeError("failed-precondition", "taken"))
                                : Result<Value>(Value(false));
            tx.Update(room, {{"premio_line", Map{{"usuarioId", uidG}, {"usuarioNombre", "g"}}}});
            return Value(true);
        };
        auto [r, gets] = RunCountingGets(*guest, claim);
        ASSERT_TRUE(r.Ok()) << r.Err().message;
        EXPECT_TRUE(r.Value().AsBool()) << "the second run read the freed prize";
        EXPECT_EQ(runs, 2);
        // The one get is the second run's. The first run took the room from the listener.
        EXPECT_EQ(gets, 1);
    }
}

TEST_F(SessionTest, AClaimOfATakenPrizeWritesNothingAndAnswersFalse) {
    auto creator = MakeClient(m_dirA.Path());
    const std::string uidC = SignIn(*creator);
    auto room = RoomFields("tkn123", uidC);
    // The prize is already taken when the room is created, by an id that belongs to neither
    // installation here.
    room["premio_line"] = Map{{"usuarioId", "other"}, {"usuarioNombre", "Otro"}};
    ASSERT_TRUE(Write(*creator, "salas/tkn123", room).Ok());
    auto before = Read(*creator, "salas/tkn123");
    Slot<Result<Value>> r;
    creator->RunTransaction(Claim("salas/tkn123", uidC), r.Fn());
    ASSERT_TRUE(m_queue.PumpUntil([&] { return r.Ready(); }));
    ASSERT_TRUE(r->Ok());
    EXPECT_FALSE(r->Value().AsBool());
    // Any write to the room would have raised its version, so an equal version shows that the
    // claim left it alone.
    EXPECT_EQ(Read(*creator, "salas/tkn123")->doc.version, before->doc.version);
}

TEST_F(SessionTest, StoppedListenersGetNothingMore) {
    auto a = MakeClient(m_dirA.Path());
    const std::string uid = SignIn(*a);
    // A plain int is enough, because the callbacks run on this thread while it pumps the queue.
    int calls = 0;
    auto id = a->ListenDocument("ranking/" + uid, [&](Result<DocumentSnapshot>) { ++calls; });
    // The first snapshot shows that the listener was working. Without this wait the final count
    // could be 0 or 1 depending on timing.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return calls == 1; }));
    a->StopListening(id);
    // Changes the very document that was listened to, so a listener still active would be called
    // again during the pumping below.
    ASSERT_TRUE(Write(*a, "ranking/" + uid, {{"idUsuario", uid}, {"exp", 5}}).Ok());
    m_queue.PumpFor(100ms);
    EXPECT_EQ(calls, 1);
}

TEST_F(SessionTest, ARefusedListenerReportsTheRuleOnce) {
    auto a = MakeClient(m_dirA.Path());
    SignIn(*a);
    std::vector<Result<QuerySnapshot>> got;
    Query q;
    // A collection that the server's rules do not open to a signed-in player.
    q.collection = "secret_things";
    a->ListenQuery(q, [&](Result<QuerySnapshot> s) { got.push_back(std::move(s)); });
    ASSERT_TRUE(m_queue.PumpUntil([&] { return !got.empty(); }));
    // Leaves time for a second report, such as one from a listener that was started again after
    // its refusal.
    m_queue.PumpFor(50ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].Ok());
}

} // namespace
} // namespace cloud
