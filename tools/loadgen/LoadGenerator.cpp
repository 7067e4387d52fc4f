/*
 * Plays a crowd of bingo players against a server and measures how fast it answers. RunLoad starts
 * a server of its own unless addresses are given, then goes through sign-in, room and member
 * writes, listeners, timed ball writes and simultaneous prize claims; each phase needs the state
 * the one before it left. Client work runs on I/O threads, but results pass through one queue that
 * the calling thread drains, so the counters and records need no locks. Times are taken when a
 * result is queued, not when it is handled. FormatReport turns the collected figures into text.
 */
#include "LoadGenerator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cloud/client/Client.h"

// Handed to posix_spawn so that the server inherits this process's environment.
extern char** environ;

namespace loadgen {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The load generator's own "main thread": every client result is run here, in order. Each item
// keeps the time it was handed over on the client's I/O thread, so that a busy main thread does
// not add its own delay to the figures.
class MainQueue {
public:
    // The returned function keeps a pointer to this queue, so the queue must outlive the clients
    // that hold it. The time is read before the lock is taken, so waiting for the lock does not
    // make a result look late.
    cloud::Poster Post() {
        return [this](std::function<void()> fn) {
            auto at = Clock::now();
            std::lock_guard lock(m_mutex);
            m_items.push_back(Item{std::move(fn), at});
            m_cv.notify_one();
        };
    }
    /// When the item now running was handed over (the time its result reached the client).
    Clock::time_point PostedAt() const { return m_postedAt; }
    /// Runs queued work until pred holds or the deadline passes.
    bool RunUntil(const std::function<bool()>& pred, Clock::time_point deadline) {
        // Work is run before pred is tested and pred before the deadline, so a result that came in
        // with the last batch still counts. The wait is cut to 5 ms so that pred is tested again
        // even when nothing is queued.
        for (;;) {
            RunPending();
            if (pred())
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, std::min(deadline, Clock::now() + 5ms), [this] { return !m_items.empty(); });
        }
    }
    // Takes the whole batch out under the lock and runs it without, so I/O threads can go on
    // posting and a callback can post too. What arrives meanwhile waits for the next call.
    void RunPending() {
        std::deque<Item> items;
        {
            std::lock_guard lock(m_mutex);
            items.swap(m_items);
        }
        for (auto& item : items) {
            m_postedAt = item.at;
            item.fn();
        }
    }
    /// Drops what is still queued without running it: once a run is over, its callbacks would
    /// reach into the run's finished state.
    void Discard() {
        // Declared before the lock, so it is destroyed after the lock is released: the callbacks'
        // captures are freed without holding the mutex.
        std::deque<Item> items;
        std::lock_guard lock(m_mutex);
        items.swap(m_items);
    }
    // Returns at the given time or as soon as something is queued. It runs nothing itself; the
    // caller follows it with RunPending.
    void WaitFor(Clock::time_point until) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_until(lock, until, [this] { return !m_items.empty(); });
    }

private:
    struct Item {
        std::function<void()> fn;
        Clock::time_point at;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    // Not guarded by the mutex: it is written by RunPending and read by the callbacks it runs,
    // both on the same thread.
    Clock::time_point m_postedAt{};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because it sorts. The index is rounded to the nearest rank: with 10 values p50 is
// index 5 (4.5 + 0.5) and p99 is index 9 (8.91 + 0.5, cut), the largest one. With few values p99
// therefore equals the maximum. An empty input leaves the defaults and a count of 0.
Percentiles Summarize(std::vector<double> values) {
    Percentiles p;
    p.count = values.size();
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * (values.size() - 1) + 0.5))];
    };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = values.back();
    return p;
}

// The soft open-file limit goes up to the hard one: every player is a socket here and one in the
// server (which raises its own limit the same way).
void RaiseFileLimit(int players) {
    // Failing to raise the limit does not stop the run; it only warns. The limit is read again
    // after the change so that the check below uses what is really in force.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            spdlog::warn("loadgen: cannot raise the open-file limit");
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    // The 256 on top leave room for descriptors that are not player sockets: 1000 players ask for
    // 1256.
    const rlim_t want = static_cast<rlim_t>(players) + 256;
    if (limit.rlim_cur < want)
        spdlog::warn("loadgen: open-file limit {} may be too low for {} players", limit.rlim_cur, players);
}

// Resident memory (KiB) and CPU ticks of a process, from /proc.
std::optional<long> RssKiB(int pid) {
    // A line reads like "VmRSS:   51200 kB": stol skips the blanks and stops at the unit, which
    // gives 51200. A process that is gone has no such file, so the loop finds nothing and the
    // result is nullopt.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return std::nullopt;
}

// Binding to port 0 lets the system pick an unused port. The acceptor closes on return, which
// frees the port for the server to bind.
unsigned short FreePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The body of a GET on the server's plain HTTP side, or nullopt when it did not answer 200.
std::optional<std::string> HttpGet(unsigned short port, const char* target) {
    namespace http = boost::beast::http;
    // Errors end up as nullopt, not as exceptions, because callers ask while the server may not be
    // listening yet and treat that as "no answer".
    try {
        asio::io_context io;
        boost::beast::tcp_stream stream(io);
        stream.expires_after(1s);
        stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        http::write(stream, req);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        if (res.result_int() != 200)
            return std::nullopt;
        return res.body();
    } catch (...) {
        return std::nullopt;
    }
}

bool Healthy(unsigned short port) { return HttpGet(port, "/healthz").has_value(); }

// The server's commit-latency histogram ("le" bound in seconds -> commits at or under it).
std::vector<std::pair<double, long long>> CommitHistogram(unsigned short port) {
    // A line such as bucket{le="0.005"} 12, after the metric's prefix, becomes (0.005, 12). The
    // "+Inf" bucket is left out as it has no finite bound to report. The list is empty when the
    // server did not answer.
    std::vector<std::pair<double, long long>> buckets;
    auto body = HttpGet(port, "/metrics");
    if (!body)
        return buckets;
    std::istringstream in(*body);
    std::string line;
    const std::string prefix = "bingo_commit_latency_seconds_bucket{le=\"";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        auto close = line.find('"', prefix.size());
        std::string bound = line.substr(prefix.size(), close - prefix.size());
        if (bound == "+Inf")
            continue;
        buckets.emplace_back(std::stod(bound), std::stoll(line.substr(line.rfind(' ') + 1)));
    }
    return buckets;
}

// The bucket bound under which fraction q of the commits made between two histograms fall.
double BucketQuantileMs(const std::vector<std::pair<double, long long>>& before,
                        const std::vector<std::pair<double, long long>>& after, double q) {
    // Returns -1 when the two histograms cannot be compared or nothing was committed in between.
    // Counts are cumulative, so a plain difference per bucket is enough. With counts going from 10
    // and 20 to 15 and 30 for bounds 5 and 10 ms, the total is 10: q = 0.5 needs 5 and gives 5 ms,
    // q = 0.99 needs 9.9 and gives 10 ms.
    if (before.size() != after.size() || after.empty())
        return -1;
    const long long total = after.back().second - before.back().second;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (total > 0 && static_cast<double>(after[i].second - before[i].second) >= q * static_cast<double>(total))
            return after[i].first * 1000;
    return -1;
}

// The port of a ws://127.0.0.1:PORT address.
unsigned short PortOf(const std::string& url) {
    // An address without a port gives 0, also when the colon found is the one of the scheme,
    // because atoi then meets a slash. The histogram requests fail with port 0 and the commit
    // figures stay at -1.
    auto colon = url.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<unsigned short>(std::atoi(url.c_str() + colon + 1));
}

// The bingo-cloud child process of one run.
class ServerProcess {
public:
    // Covers the early returns too: no path leaves the child running or its folder behind. Calling
    // Stop again does nothing.
    ~ServerProcess() { Stop(); }
    bool Start(const std::string& binary, Clock::time_point deadline) {
        char dirTemplate[] = "/tmp/bingo-loadgen-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array.
        if (!mkdtemp(dirTemplate))
            return false;
        m_dir = dirTemplate;
        m_port = FreePort();
        // Every simulated player signs in from 127.0.0.1: the per-address sign-in limit is off.
        std::vector<std::string> args{
            binary, "--listen", "127.0.0.1:" + std::to_string(m_port), "--data-dir", m_dir, "--sign-in-rate", "0"};
        // posix_spawn wants char pointers ended by a null. They point into the strings of args,
        // which must not change or go away before the spawn.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = m_dir + "/server.log";
        // Standard output is opened to the log first and standard error is then copied from it;
        // the other way round, errors would go to the old output. The log lies in the data folder
        // and is deleted with it.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        m_pid = pid;
        // Polls until the health page answers. A child that exits early, for instance because the
        // port is taken, ends the wait at once.
        while (Clock::now() < deadline) {
            if (Healthy(m_port))
                return true;
            int status = 0;
            // WNOHANG only looks. When the child has ended, this call also reaps it, so m_pid goes
            // back to 0 and Stop neither signals nor waits for an id that is no longer ours.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return false;
            }
            std::this_thread::sleep_for(50ms); // a child process starting up, not game time
        }
        // The child may still be running here; m_pid is kept so that Stop ends it.
        return false;
    }
    // Waits for the server to exit before deleting the folder, since it may still be writing there
    // while it shuts down.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            m_dir.clear();
        }
    }
    int Pid() const { return m_pid; }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_pid = 0;
    unsigned short m_port = 0;
    std::string m_dir;
};

// The crowd is laid out room by room: with rooms of 4, players 4 to 7 are room 1. The first of a
// room creates it and writes its balls, the claimers are counted from its end. uid is empty until
// the sign-in has answered.
struct Player {
    std::unique_ptr<cloud::Client> client;
    std::string uid;
    int room = 0;
};

// The life of one ball write: when it was sent, when its writer got the answer, how many snapshots
// showed it, and when the latest of those arrived.
struct BallRecord {
    Clock::time_point sent{};
    std::optional<Clock::time_point> acked;
    int received = 0;
    Clock::time_point last{};
};

cloud::Map RoomFields(const std::string& code, const std::string& creator) {
    cloud::Map room{{"id", code},
                    {"id_creador", creator},
                    {"nombre_creador", "--noname"},
                    {"nivel_creador", 1},
                    {"iniciado", true},
                    {"numeros_salidos", cloud::Array{}},
                    {"id_replay", code + "r"},
                    {"momento_creacion", cloud::Timestamp{1}},
                    {"ultima_actualizacion", cloud::Timestamp{1}}};
    // The prizes start as empty maps. The claims in RunLoad rely on that: a non-empty premio_line
    // means somebody has already won.
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        room[std::string("premio_") + p] = cloud::Map{};
    return room;
}

// Four base-36 digits with the lowest first: 0 gives lg0000 and 37 gives lg1100. Codes stay
// distinct up to 36^4 rooms.
std::string RoomCode(int r) {
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string code = "lg";
    for (int i = 0; i < 4; ++i) {
        code += digits[r % 36];
        r /= 36;
    }
    return code;
}

// Wall-clock microseconds for stored documents. Latencies use the steady clock instead, which does
// not jump when the system time is set.
cloud::Timestamp Now() {
    return cloud::Timestamp{
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()};
}

} // namespace

// User plus system time in clock ticks, or nullopt when the process cannot be read. The program
// name stands in brackets and may itself hold blanks or brackets, so counting starts after the
// last closing one, at field 3; fields 14 and 15 are the two times.
std::optional<long long> CpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoll(f);
        if (i == 15)
            stime = std::stoll(f);
    }
    return utime + stime;
}

// The player count is rounded to whole rooms: 10 players in rooms of 4 make 2 rooms and 8 players,
// while 3 players still make one full room of 4. The one deadline covers all phases together.
LoadReport RunLoad(const LoadSettings& s) {
    LoadReport report;
    const auto deadline = Clock::now() + std::chrono::seconds(s.maxSeconds);
    const int roomSize = std::max(2, s.roomSize);
    const int rooms = std::max(1, s.players / roomSize);
    const int players = rooms * roomSize;
    report.players = players;
    report.rooms = rooms;
    RaiseFileLimit(players);

    ServerProcess child;
    std::vector<std::string> urls = s.urls;
    int serverPid = s.serverPid;
    // With addresses given, no server is started and serverPid comes from the settings; when that
    // is 0, the server's memory and CPU figures are skipped.
    if (urls.empty()) {
        if (!child.Start(s.serverBinary, std::min(deadline, Clock::now() + 20s))) {
            report.failure = "could not start " + s.serverBinary;
            return report;
        }
        urls.push_back(child.Url());
        serverPid = child.Pid();
    }
    // Read before the first client exists, as the base that later readings are compared with.
    const auto rssBefore = serverPid ? RssKiB(serverPid) : std::nullopt;

    // One context per thread, players dealt round them, as the server does: threads sharing one
    // context spent a tenth of their time waking each other through its lock.
    const int threadCount = std::max(1, s.ioThreads);
    // The contexts sit behind pointers so that they keep their address when the vector grows; the
    // threads and clients hold raw pointers to them.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::vector<std::thread> ioThreads;
    for (int i = 0; i < threadCount; ++i) {
        contexts.push_back(std::make_unique<asio::io_context>(1));
        // Without the guard, run() would return at once, since the context has no work before the
        // first client is made.
        guards.push_back(asio::make_work_guard(*contexts.back()));
        ioThreads.emplace_back([io = contexts.back().get()] { io->run(); });
    }
    MainQueue queue;
    // Sized once and not resized while clients live: callbacks reach players by index through a
    // reference to this vector.
    std::vector<Player> crowd(static_cast<std::size_t>(players));

    // Returns false so that a phase can record its reason and leave in one statement.
    auto fail = [&](std::string why) {
        report.failure = std::move(why);
        return false;
    };

    // The phases sit in a lambda so that a failure in one of them still goes through the shutdown
    // below. Callbacks refer to this lambda's local variables, so none may run after it has
    // returned.
    auto run = [&]() -> bool {
        // 1. Everyone signs in and connects.
        const auto connectStart = Clock::now();
        int signedIn = 0, signInErrors = 0;
        for (int i = 0; i < players; ++i) {
            cloud::ClientOptions o;
            // Neighbours in a room sit on different nodes, so every write crosses between them.
            o.url = urls[static_cast<std::size_t>(i) % urls.size()];
            o.post = queue.Post();
            o.ioContext = contexts[static_cast<std::size_t>(i % threadCount)].get();
            o.secrets = cloud::MakeMemorySecretStore();
            // Every client gets its own seed, the same one in each run with the same crowd.
            o.seed = static_cast<std::uint64_t>(i) + 1;
            crowd[i].room = i / roomSize;
            crowd[i].client = std::make_unique<cloud::Client>(std::move(o));
            crowd[i].client->SignInAnonymously([&, i](cloud::Result<std::string> r) {
                if (r) {
                    crowd[i].uid = r.Value();
                    ++signedIn;
                } else {
                    ++signInErrors;
                }
            });
        }
        // Errors count as answers here, so a refused sign-in is reported as such instead of
        // waiting for the deadline.
        if (!queue.RunUntil([&] { return signedIn + signInErrors == players; }, deadline))
            return fail("sign-in timed out");
        if (signInErrors)
            return fail(std::to_string(signInErrors) + " sign-ins failed");
        auto allOnline = [&] {
            return std::all_of(crowd.begin(), crowd.end(), [](const Player& p) {
                return p.client->GetConnectionState() == cloud::ConnectionState::Online;
            });
        };
        if (!queue.RunUntil(allOnline, deadline))
            return fail("not every player connected");
        report.connectSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
        // An average: the growth of the whole server process since the first reading, divided by
        // the players.
        if (auto rss = serverPid ? RssKiB(serverPid) : std::nullopt; rss && rssBefore) {
            report.serverRssPerConnectionKiB = static_cast<double>(*rss - *rssBefore) / players;
        }

        // 2. Rooms and members.
        int acks = 0, writeErrors = 0;
        // Shared by the room and member writes. acks is set back to 0 between them; writeErrors is
        // not, because a single error ends the run anyway.
        auto countAck = [&](const cloud::Status& st) {
            if (st)
                ++acks;
            else {
                ++writeErrors;
                spdlog::warn("loadgen: write failed: {}", st.Err().message);
            }
        };
        for (int r = 0; r < rooms; ++r) {
            auto& creator = crowd[static_cast<std::size_t>(r) * static_cast<std::size_t>(roomSize)];
            creator.client->Set("salas/" + RoomCode(r), RoomFields(RoomCode(r), creator.uid), cloud::SetMode::Merge,
                                countAck);
        }
        if (!queue.RunUntil([&] { return acks + writeErrors == rooms; }, deadline) || writeErrors)
            return fail("room creation failed");
        acks = 0;
        // The creator writes a member document as well, so a full member list has roomSize
        // entries.
        for (int i = 0; i < players; ++i) {
            const auto& p = crowd[i];
            cloud::Map member{{"nombre", "lg" + std::to_string(i)},
                              {"avance", 0},
                              {"nivel", 1},
                              {"numCartones", 1},
                              {"idUsuario", p.uid},
                              {"momento_union", Now()},
                              {"chat", cloud::Array{}},
                              {"ready", true}};
            p.client->Set("salas/" + RoomCode(p.room) + "/usuarios/" + p.uid, std::move(member), cloud::SetMode::Merge,
                          countAck);
        }
        if (!queue.RunUntil([&] { return acks + writeErrors == players; }, deadline) || writeErrors)
            return fail("member writes failed");

        // 3. Every member listens to its room and to the room's members.
        std::vector<std::vector<BallRecord>> balls(rooms, std::vector<BallRecord>(s.balls + 1));
        // The last line prize each room's listeners saw (only that is checked: copying every whole
        // snapshot here cost the load generator more than the check).
        std::vector<cloud::Map> lastPrize(rooms);
        int firstRoomSnaps = 0, fullMemberLists = 0, listenErrors = 0;
        // A query listener reports again with each change, so this flag makes sure a player's full
        // list is counted once.
        std::vector<char> memberListFull(players, 0);
        for (int i = 0; i < players; ++i) {
            const int r = crowd[i].room;
            // Copied into the mutable callback, so each listener has its own flag and counts its
            // first snapshot only.
            bool first = true;
            crowd[i].client->ListenDocument(
                "salas/" + RoomCode(r), [&, r, first](cloud::Result<cloud::DocumentSnapshot> snap) mutable {
                    if (!snap) {
                        ++listenErrors;
                        return;
                    }
                    if (first) {
                        first = false;
                        ++firstRoomSnaps;
                    }
                    const auto& fields = snap->doc.fields;
                    auto prize = fields.find("premio_line");
                    lastPrize[r] =
                        prize != fields.end() && prize->second.IsMap() ? prize->second.AsMap() : cloud::Map{};
                    auto it = fields.find("numeros_salidos");
                    if (it == fields.end() || !it->second.IsArray())
                        return;
                    // The length of the list tells which ball a snapshot shows: 3 numbers mean
                    // ball 3. An empty list is the starting state and is not recorded.
                    const auto k = it->second.AsArray().size();
                    if (k == 0 || k >= balls[r].size())
                        return;
                    auto& rec = balls[r][k];
                    ++rec.received;
                    // Overwritten by every listener of the room, so in the end it holds the
                    // arrival at the last one.
                    rec.last = queue.PostedAt();
                });
            cloud::Query q;
            q.collection = "salas/" + RoomCode(r) + "/usuarios";
            q.orderBy = cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc};
            crowd[i].client->ListenQuery(q, [&, i](cloud::Result<cloud::QuerySnapshot> snap) {
                if (!snap) {
                    ++listenErrors;
                    return;
                }
                if (!memberListFull[i] && static_cast<int>(snap->docs.size()) == roomSize) {
                    memberListFull[i] = 1;
                    ++fullMemberLists;
                }
            });
        }
        if (!queue.RunUntil([&] { return (firstRoomSnaps == players && fullMemberLists == players) || listenErrors; },
                            deadline))
            return fail("listeners did not all start");
        if (listenErrors)
            return fail(std::to_string(listenErrors) + " listeners refused");
        if (auto rss = serverPid ? RssKiB(serverPid) : std::nullopt; rss && rssBefore) {
            report.serverRssPerListeningPlayerKiB = static_cast<double>(*rss - *rssBefore) / players;
        }

        // 4. Each creator publishes the growing list every interval; rooms are spread over the interval.
        const auto cpuBefore = serverPid ? CpuTicks(serverPid) : std::nullopt;
        // Measured next to the server's share, to show whether the load generator itself was the
        // busy one.
        const auto ownCpuBefore = CpuTicks(getpid());
        const auto phaseStart = Clock::now();
        const auto interval = std::chrono::milliseconds(std::max(1, s.intervalMs));
        std::vector<cloud::Array> drawn(rooms);
        int written = 0, ballAcks = 0;
        Clock::time_point lastAck = phaseStart;
        // The due time is worked out from the phase start, not from the previous write, so delays
        // do not add up. With 4 rooms and 1000 ms, write 5 falls due at 1000 + 1 * 1000 / 4 = 1250
        // ms.
        const int totalBalls = rooms * s.balls;
        // Writes in the order they fall due: ball k of room r at (k - 1) intervals plus r / rooms of one.
        auto dueAt = [&](int n) { return phaseStart + interval * (n / rooms) + interval * (n % rooms) / rooms; };
        // Each turn sends all writes that are due, handles the results that came in, then sleeps
        // until the next due time or the next result. After a hold-up the inner loop catches up at
        // once.
        while (written < totalBalls) {
            auto now = Clock::now();
            if (now >= deadline)
                return fail("draw phase ran out of time");
            while (written < totalBalls && dueAt(written) <= now) {
                // Turns the running number back into room and ball: with 4 rooms, write 5 is ball
                // 2 of room 1.
                const int r = written % rooms;
                const int k = written / rooms + 1;
                // Values stay within 1 to 75. As 7 and 75 share no factor, a room repeats no
                // number in its first 75 balls: room 0 draws 8, 15, 22 and so on.
                drawn[r].insert(drawn[r].begin(), cloud::Value(1 + (k * 7 + r) % 75)); // newest first
                // Stamped before the call, so the time spent in Set is part of the latency.
                balls[r][k].sent = Clock::now();
                crowd[static_cast<std::size_t>(r) * static_cast<std::size_t>(roomSize)].client->Set(
                    "salas/" + RoomCode(r), {{"numeros_salidos", drawn[r]}, {"ultima_actualizacion", Now()}},
                    cloud::SetMode::Merge, [&, r, k](const cloud::Status& st) {
                        if (!st) {
                            ++writeErrors;
                            return;
                        }
                        balls[r][k].acked = queue.PostedAt();
                        lastAck = *balls[r][k].acked;
                        ++ballAcks;
                    });
                ++written;
            }
            queue.RunPending();
            if (written < totalBalls)
                queue.WaitFor(std::min(dueAt(written), deadline));
        }
        auto allSeen = [&] {
            // Cheap test first: the walk over all records is pointless while writes are
            // unanswered.
            if (ballAcks + writeErrors < totalBalls)
                return false;
            for (const auto& room : balls)
                for (std::size_t k = 1; k < room.size(); ++k)
                    if (room[k].received < roomSize)
                        return false;
            return true;
        };
        // The result is ignored on purpose: balls still missing after 15 s are counted below, so
        // that the claims can be measured all the same.
        queue.RunUntil(allSeen, std::min(deadline, Clock::now() + 15s));
        if (writeErrors)
            return fail(std::to_string(writeErrors) + " ball writes failed");
        // The figures must be taken before the claims start. Snapshots caused by a claim carry the
        // full list too and would move the last ball's arrival time.
        std::vector<double> fromWrite, fromAck;
        for (const auto& room : balls)
            for (std::size_t k = 1; k < room.size(); ++k) {
                const auto& rec = room[k];
                // A ball without all its arrivals has no time for its last listener, so it is
                // counted as missed and kept out of the latencies.
                if (rec.received < roomSize || !rec.acked) {
                    ++report.writesMissed;
                    continue;
                }
                fromWrite.push_back(Ms(rec.last - rec.sent));
                // Listeners can get the snapshot before the writer gets its answer: a last arrival
                // at 12 ms and an answer at 13 ms count as 0, not -1.
                fromAck.push_back(std::max(0.0, Ms(rec.last - *rec.acked)));
            }
        report.fanoutFromWrite = Summarize(fromWrite);
        report.fanoutFromAck = Summarize(fromAck);
        // Ends at the last answer, so the wait for late listeners does not lower the rate.
        const double drawSeconds = std::chrono::duration<double>(lastAck - phaseStart).count();
        report.commitsPerSecond = drawSeconds > 0 ? ballAcks / drawSeconds : 0;

        // 5. Claims: several members of each room claim the line prize at the same instant.
        const int claimers = std::clamp(s.claimers, 1, roomSize);
        struct ClaimOutcome {
            int room = 0;
            std::string uid;
            std::optional<cloud::Result<cloud::Value>> result;
            Clock::time_point start{}, end{};
            // Set on the claimer's transaction thread by its first attempt, read once the claim is done.
            std::optional<Clock::time_point> firstRead;
        };
        std::vector<ClaimOutcome> claims;
        // The transactions below hold references to the elements, so the vector must not move
        // them: space is reserved here and nothing is added after the first transaction starts.
        claims.reserve(static_cast<std::size_t>(rooms) * static_cast<std::size_t>(claimers));
        // Claimers are taken from the end of the room: with 5 members and 2 claimers, members 4
        // and 3 claim. The creator takes part only when everybody does. As the claims lie room by
        // room, n % claimers gives c back in the loops below.
        for (int r = 0; r < rooms; ++r)
            for (int c = 0; c < claimers; ++c)
                claims.push_back(ClaimOutcome{r, crowd[r * roomSize + roomSize - 1 - c].uid, {}, {}, {}, {}});
        // Each claimer runs one read-only transaction first: a client starts its transaction thread
        // on its first transaction, and thousands of thread starts at one instant would be timed as
        // claim latency although no server is involved.
        int warmed = 0;
        // Failed warm-ups count as well; the aim is only that the transaction has run once.
        for (std::size_t n = 0; n < claims.size(); ++n) {
            const std::string path = "salas/" + RoomCode(claims[n].room);
            crowd[claims[n].room * roomSize + roomSize - 1 - static_cast<int>(n % claimers)].client->RunTransaction(
                [path](cloud::Transaction& tx) -> cloud::Result<cloud::Value> {
                    auto doc = tx.Get(path);
                    if (!doc)
                        return doc.Err();
                    return cloud::Value(true);
                },
                [&](const cloud::Result<cloud::Value>&) { ++warmed; });
        }
        if (!queue.RunUntil([&] { return warmed == static_cast<int>(claims.size()); }, deadline))
            return fail("claimers did not get ready");
        // The server's own view of the burst: how long its commits took from arrival to answer.
        const auto commitsBefore = CommitHistogram(PortOf(urls.front()));
        int finished = 0;
        // Nothing is run from the queue inside this loop, so the claims go out as close together
        // as possible.
        for (std::size_t n = 0; n < claims.size(); ++n) {
            auto& claim = claims[n];
            const std::string path = "salas/" + RoomCode(claim.room);
            const std::string uid = claim.uid;
            claim.start = Clock::now();
            crowd[claim.room * roomSize + roomSize - 1 - static_cast<int>(n % claimers)].client->RunTransaction(
                [path, uid, &claim](cloud::Transaction& tx) -> cloud::Result<cloud::Value> {
                    auto doc = tx.Get(path);
                    // The body can run more than once for one claim, so a repeated attempt must
                    // not overwrite the first time.
                    if (!claim.firstRead)
                        claim.firstRead = Clock::now();
                    if (!doc)
                        return doc.Err();
                    auto it = doc->fields.find("premio_line");
                    // A prize already set means this claimer lost: it returns false and writes
                    // nothing. That is a normal outcome, not an error.
                    if (it != doc->fields.end() && it->second.IsMap() && !it->second.AsMap().empty())
                        return cloud::Value(false);
                    tx.Update(path, {{"premio_line", cloud::Map{{"usuarioId", uid}, {"usuarioNombre", "lg"}}}});
                    return cloud::Value(true);
                },
                [&, n](cloud::Result<cloud::Value> r) {
                    claims[n].result = std::move(r);
                    claims[n].end = queue.PostedAt();
                    ++finished;
                });
        }
        if (!queue.RunUntil([&] { return finished == static_cast<int>(claims.size()); }, deadline))
            return fail("claims timed out");
        // Only the first address is asked, so with several nodes this covers the commits of that
        // node alone.
        const auto commitsAfter = CommitHistogram(PortOf(urls.front()));
        report.claimCommitP50Ms = BucketQuantileMs(commitsBefore, commitsAfter, 0.50);
        report.claimCommitP99Ms = BucketQuantileMs(commitsBefore, commitsAfter, 0.99);
        std::vector<double> claimMs, firstReadMs, winnerMs, loserMs;
        std::vector<int> winners(rooms, 0);
        std::vector<std::string> winnerUid(rooms);
        for (const auto& c : claims) {
            claimMs.push_back(Ms(c.end - c.start));
            if (c.firstRead)
                firstReadMs.push_back(Ms(*c.firstRead - c.start));
            // The first star opens the optional, filled for every claim once finished has reached
            // the total; the test is then on the transaction's own result. A failed claim counts
            // in the overall latency but in neither the winners' nor the losers'.
            if (!*c.result) {
                ++report.claimErrors;
                spdlog::warn("loadgen: claim failed: {}: {}", c.result->Err().code, c.result->Err().message);
            } else if (c.result->Value().AsBool()) {
                ++report.claimWins;
                winnerMs.push_back(claimMs.back());
                ++winners[c.room];
                winnerUid[c.room] = c.uid;
            } else {
                ++report.claimLosses;
                loserMs.push_back(claimMs.back());
            }
        }
        report.claimLatency = Summarize(claimMs);
        report.claimFirstRead = Summarize(firstReadMs);
        report.claimWinners = Summarize(winnerMs);
        report.claimLosers = Summarize(loserMs);
        // Covers draws and claims together. Ticks divided by ticks per second are CPU seconds: 300
        // ticks at 100 per second over 2 s give 150%, or one and a half cores.
        if (auto cpuAfter = serverPid ? CpuTicks(serverPid) : std::nullopt; cpuAfter && cpuBefore) {
            const double seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
            report.serverCpuPercent =
                100.0 * static_cast<double>(*cpuAfter - *cpuBefore) / sysconf(_SC_CLK_TCK) / seconds;
        }
        if (auto ownAfter = CpuTicks(getpid()); ownAfter && ownCpuBefore) {
            const double seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
            report.ownCpuPercent =
                100.0 * static_cast<double>(*ownAfter - *ownCpuBefore) / sysconf(_SC_CLK_TCK) / seconds;
        }
        if (double load[1]; getloadavg(load, 1) == 1)
            report.loadAverage = load[0];
        if (auto rss = serverPid ? RssKiB(serverPid) : std::nullopt)
            report.serverRssMiB = *rss / 1024.0;
        // Every room's listeners must end up showing the one winner.
        queue.RunUntil(
            [&] {
                // Waits only for rooms with exactly one winner whose prize still looks empty; the
                // others cannot pass the check below however long it waits.
                for (int r = 0; r < rooms; ++r) {
                    if (winners[r] == 1 && lastPrize[r].empty())
                        return false;
                }
                return true;
            },
            std::min(deadline, Clock::now() + 5s));
        for (int r = 0; r < rooms; ++r) {
            if (winners[r] != 1)
                continue;
            // The listeners must show the same user whose transaction reported the win, not just
            // some winner.
            auto who = lastPrize[r].find("usuarioId");
            if (who != lastPrize[r].end() && who->second == cloud::Value(winnerUid[r]))
                ++report.roomsWithOneWinner;
        }
        // Both conditions are tested last, after all figures are in the report, so a failed run
        // can still be studied. Failed claims alone do not fail it as long as each room has its
        // one winner.
        if (report.roomsWithOneWinner != rooms)
            return fail("some room did not have exactly one winner");
        if (report.writesMissed)
            return fail(std::to_string(report.writesMissed) + " balls did not reach every listener");
        return true;
    };

    report.completed = run();
    crowd.clear(); // clients first: they post their last work to the context
    // With the guards gone and the contexts stopped, run() returns in every thread, even if work
    // is left. The threads must be joined before they and the contexts are destroyed.
    guards.clear();
    for (auto& io : contexts)
        io->stop();
    for (auto& t : ioThreads)
        t.join();
    // Comes after the joins, when no I/O thread can post any more.
    queue.Discard();
    // The server goes last so that the clients do not see it vanish while they close.
    child.Stop();
    return report;
}

std::string FormatReport(const LoadSettings& s, const LoadReport& r) {
    std::ostringstream out;
    // Formats into a stream of its own, so that the fixed three decimals do not carry over to the
    // other numbers of the report.
    auto pct = [](const Percentiles& p) {
        std::ostringstream o;
        o.precision(3);
        o << std::fixed << "p50 " << p.p50 << " ms, p99 " << p.p99 << " ms, max " << p.max << " ms (" << p.count << ")";
        return o.str();
    };
    // The room size gets the same lower bound of 2 as in RunLoad, so the text matches what was
    // run.
    out << "players " << r.players << " in " << r.rooms << " rooms of " << std::max(2, s.roomSize) << ", " << s.balls
        << " balls every " << s.intervalMs << " ms, " << s.claimers << " claimers per room\n";
    out << "connected in " << r.connectSeconds << " s\n";
    out << "fan-out, write sent -> last listener:  " << pct(r.fanoutFromWrite) << "\n";
    out << "fan-out, write acked -> last listener: " << pct(r.fanoutFromAck) << "\n";
    out << "balls missed by some listener: " << r.writesMissed << "\n";
    out << "commits per second (ball writes): " << r.commitsPerSecond << "\n";
    out << "claim latency: " << pct(r.claimLatency) << "\n";
    out << "... of which sent -> first read answered: " << pct(r.claimFirstRead) << "\n";
    out << "... winners: " << pct(r.claimWinners) << "; losers: " << pct(r.claimLosers) << "\n";
    // A negative figure means it was not measured, and its line is left out, here and below.
    // Testing p50 is enough: both come from the same two histograms, and if one has a value, so
    // has the other.
    if (r.claimCommitP50Ms >= 0)
        out << "server commit time during the claims (node 1, histogram bucket): p50 <= " << r.claimCommitP50Ms
            << " ms, p99 <= " << r.claimCommitP99Ms << " ms\n";
    out << "claims: " << r.claimWins << " won, " << r.claimLosses << " lost, " << r.claimErrors
        << " failed; rooms with exactly one winner: " << r.roomsWithOneWinner << " of " << r.rooms << "\n";
    if (r.serverRssPerConnectionKiB >= 0)
        out << "server memory per connection: " << r.serverRssPerConnectionKiB << " KiB\n";
    if (r.serverRssPerListeningPlayerKiB >= 0)
        out << "server memory per player with its member document and 2 listeners: " << r.serverRssPerListeningPlayerKiB
            << " KiB\n";
    if (r.serverRssMiB >= 0)
        out << "server resident memory at the end: " << r.serverRssMiB << " MiB\n";
    if (r.serverCpuPercent >= 0)
        out << "server CPU during draws and claims: " << r.serverCpuPercent << " % of one core\n";
    if (r.ownCpuPercent >= 0)
        out << "load generator CPU over the same phases: " << r.ownCpuPercent << " % of one core\n";
    if (r.loadAverage >= 0)
        out << "machine load average (1 min) at the end: " << r.loadAverage << "\n";
    out << (r.completed ? "result: PASS" : "result: FAIL: " + r.failure) << "\n";
    return out.str();
}

} // namespace loadgen
