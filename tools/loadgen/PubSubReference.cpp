/*
 * Measures fan-out latency through a Redis-protocol server, with one TCP connection per subscriber
 * and one per publishing room. RunPubSubReference connects them all on the calling thread, then
 * starts the I/O threads and paces the balls itself. It stamps a Ball before handing the command
 * to the room's Publisher; each Subscriber finds that Ball again by the tag in the payload and
 * records the arrival in its atomics. The percentiles come from this shared table, which must
 * outlive the I/O threads, so they are joined before the function returns.
 */
#include "PubSubReference.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <boost/asio.hpp>

#include "cloud/protocol/Messages.h"

namespace loadgen {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Encodes a command as an array of length-prefixed strings, so an argument may contain line
// breaks. {"SUBSCRIBE", "room3"} becomes *2, $9, SUBSCRIBE, $5, room3, each followed by \r\n.
std::string Command(const std::vector<std::string>& args) {
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (const auto& a : args)
        out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    return out;
}

// One ball of one room. Only the pacing thread touches sent, so it is a plain field; the other two
// are updated from I/O threads. The atomics rule out copying and moving, so a vector of these must
// get its size at construction.
struct Ball {
    Clock::time_point sent{};
    std::atomic<int> received{0};
    std::atomic<long long> lastNs{0};
};

// One subscriber: reads pushed messages; the payload starts with "room,ball," to be told apart.
class Subscriber : public std::enable_shared_from_this<Subscriber> {
public:
    Subscriber(asio::io_context& io, std::vector<std::vector<Ball>>& balls) : m_socket(io), m_balls(balls) {}
    tcp::socket& Socket() { return m_socket; }
    // ready counts commands written, not subscriptions confirmed, which is why the caller still
    // pauses after the count is reached. The handler holds cmd so that the bytes live until the
    // write ends.
    void Start(const std::string& channel, std::atomic<int>& ready) {
        auto cmd = std::make_shared<std::string>(Command({"SUBSCRIBE", channel}));
        asio::async_write(m_socket, asio::buffer(*cmd), [self = shared_from_this(), cmd, &ready](auto ec, std::size_t) {
            if (!ec)
                ++ready;
            self->Read();
        });
    }

private:
    // The next read is armed only after Parse returns, so one thread at a time uses the buffers
    // although several run the io_context. An error ends the chain without reconnecting.
    void Read() {
        m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](auto ec, std::size_t n) {
            if (ec)
                return;
            self->m_buffer.append(self->m_chunk.data(), n);
            self->Parse();
            self->Read();
        });
    }
    // Only the payload's head matters: find each "message" push and read "room,ball," from it.
    void Parse() {
        static const std::string kMark = "$7\r\nmessage\r\n";
        std::size_t at;
        while ((at = m_buffer.find(kMark)) != std::string::npos) {
            // channel bulk, then payload bulk
            std::size_t p = at + kMark.size();
            // Steps over one "$len\r\n...\r\n" string, or returns false if it has not fully
            // arrived. From the $ of "$5\r\nroom3\r\n", pos moves on by 11. At most 32 bytes are
            // copied out, enough for two ints and their commas.
            auto bulk = [&](std::size_t& pos, std::string* out) -> bool {
                auto eol = m_buffer.find("\r\n", pos);
                if (eol == std::string::npos)
                    return false;
                std::size_t len = std::stoul(m_buffer.substr(pos + 1, eol - pos - 1));
                if (m_buffer.size() < eol + 2 + len + 2)
                    return false;
                if (out)
                    *out = m_buffer.substr(eol + 2, std::min<std::size_t>(len, 32));
                pos = eol + 2 + len + 2;
                return true;
            };
            std::string head;
            // A partial message stays in the buffer and is scanned again after the next read.
            if (!bulk(p, nullptr) || !bulk(p, &head))
                return;
            m_buffer.erase(0, p);
            int room = 0, ball = 0;
            if (std::sscanf(head.c_str(), "%d,%d,", &room, &ball) == 2 && room >= 0 &&
                room < static_cast<int>(m_balls.size()) && ball > 0 && ball < static_cast<int>(m_balls[room].size())) {
                auto& b = m_balls[room][ball];
                b.lastNs = std::max<long long>(b.lastNs, Clock::now().time_since_epoch().count());
                ++b.received;
            }
        }
    }
    tcp::socket m_socket;
    std::vector<std::vector<Ball>>& m_balls;
    std::array<char, 16384> m_chunk{};
    std::string m_buffer;
};

// One room's publisher: its writes go out in order, one at a time; replies are read and dropped.
class Publisher : public std::enable_shared_from_this<Publisher> {
public:
    explicit Publisher(asio::io_context& io) : m_socket(io), m_strand(io.get_executor()) {}
    tcp::socket& Socket() { return m_socket; }
    void Start() { Drain(); }
    void Publish(std::string command) {
        // The strand keeps this push from running alongside a write handler that pops the queue. A
        // size of 1 after the push means no write was under way; otherwise the current write's
        // handler goes on to this command.
        asio::post(m_strand, [self = shared_from_this(), command = std::move(command)]() mutable {
            self->m_queue.push_back(std::move(command));
            if (self->m_queue.size() == 1)
                self->WriteNext();
        });
    }

private:
    void WriteNext() {
        asio::async_write(m_socket, asio::buffer(m_queue.front()),
                          asio::bind_executor(m_strand, [self = shared_from_this()](auto ec, std::size_t) {
                              if (ec)
                                  return;
                              // The write reads straight from the front string, so it is removed
                              // only afterwards; push_back on a deque leaves that string in place
                              // meanwhile.
                              self->m_queue.pop_front();
                              if (!self->m_queue.empty())
                                  self->WriteNext();
                          }));
    }
    void Drain() {
        m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](auto ec, std::size_t) {
            if (!ec)
                self->Drain();
        });
    }
    tcp::socket m_socket;
    asio::strand<asio::io_context::executor_type> m_strand;
    std::deque<std::string> m_queue;
    std::array<char, 4096> m_chunk{};
};

} // namespace

std::string RunPubSubReference(const LoadSettings& s, unsigned short port) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(s.maxSeconds);
    const int roomSize = std::max(2, s.roomSize);
    // Players who do not fill a room are dropped: 1005 players in rooms of 10 give 100 rooms and
    // 1000 subscribers. Fewer players than one room holds still give one full room.
    const int rooms = std::max(1, s.players / roomSize);
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::vector<std::vector<Ball>> balls(rooms);
    for (auto& b : balls)
        b = std::vector<Ball>(s.balls + 1);
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);

    std::atomic<int> ready = 0;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    std::vector<std::shared_ptr<Publisher>> publishers;
    std::ostringstream out;
    try {
        for (int i = 0; i < rooms * roomSize; ++i) {
            auto sub = std::make_shared<Subscriber>(io, balls);
            sub->Socket().connect(server);
            sub->Socket().set_option(tcp::no_delay(true));
            sub->Start("room" + std::to_string(i / roomSize), ready);
            subscribers.push_back(sub);
        }
        for (int r = 0; r < rooms; ++r) {
            auto pub = std::make_shared<Publisher>(io);
            pub->Socket().connect(server);
            pub->Socket().set_option(tcp::no_delay(true));
            pub->Start();
            publishers.push_back(pub);
        }
    } catch (const std::exception& e) {
        return std::string("reference: cannot connect: ") + e.what() + "\n";
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(1, s.ioThreads); ++i)
        threads.emplace_back([&io] { io.run(); });
    while (ready < rooms * roomSize && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last SUBSCRIBE answers

    const long long cpuBefore = s.serverPid ? CpuTicks(s.serverPid).value_or(-1) : -1;
    const long long ownBefore = CpuTicks(getpid()).value_or(-1);
    const auto phaseStart = Clock::now();
    const auto interval = std::chrono::milliseconds(std::max(1, s.intervalMs));
    // Balls are numbered across the rooms in turn, and the rooms are staggered within each
    // interval. With 4 rooms and 500 ms, n = 5 is due at 500 + 500 * 1 / 4 = 625 ms.
    auto dueAt = [&](int n) { return phaseStart + interval * (n / rooms) + interval * (n % rooms) / rooms; };
    std::vector<cloud::Array> drawn(rooms);
    const int total = rooms * s.balls;
    for (int n = 0; n < total && Clock::now() < deadline;) {
        auto now = Clock::now();
        // now is taken once per pass, so a late loop sends all that was due by then before it
        // checks the deadline again.
        while (n < total && dueAt(n) <= now) {
            const int r = n % rooms, k = n / rooms + 1;
            // The newest number goes first. Room 0 draws 8, 15, 22 and so on; 7 and 75 share no
            // factor, so a room's numbers repeat only after 75 balls.
            drawn[r].insert(drawn[r].begin(), cloud::Value(1 + (k * 7 + r) % 75));
            // The bytes a room listener gets from bingo-cloud for this ball, behind a short tag.
            cloud::Snapshot snap;
            snap.listen = 2;
            snap.doc = cloud::Document{"salas/room" + std::to_string(r), true, n + 1,
                                       cloud::Map{{"numeros_salidos", drawn[r]}}};
            std::string payload =
                std::to_string(r) + "," + std::to_string(k) + "," + cloud::SerializeServerMessage(snap);
            // Stamped after serialization, which therefore stays out of the latency, and before
            // Publish, so that no arrival can precede it.
            balls[r][k].sent = Clock::now();
            publishers[r]->Publish(Command({"PUBLISH", "room" + std::to_string(r), payload}));
            ++n;
        }
        if (n < total)
            std::this_thread::sleep_until(std::min(dueAt(n), deadline));
    }
    // Let the last messages arrive.
    auto allIn = [&] {
        for (auto& room : balls)
            for (std::size_t k = 1; k < room.size(); ++k)
                if (room[k].received < roomSize)
                    return false;
        return true;
    };
    const auto drainEnd = std::min(deadline, Clock::now() + std::chrono::seconds(10));
    while (!allIn() && Clock::now() < drainEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
    std::vector<double> ms;
    int missed = 0;
    for (auto& room : balls)
        for (std::size_t k = 1; k < room.size(); ++k) {
            // Without all its arrivals a ball has no last one to time, so it is counted apart from
            // the percentiles. Balls not sent before the deadline count as missed too.
            if (room[k].received < roomSize) {
                ++missed;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(
                             Clock::time_point(Clock::duration(room[k].lastNs.load())) - room[k].sent)
                             .count());
        }
    std::sort(ms.begin(), ms.end());
    // Picks the nearest rank: for 100 samples, 0.99 gives 98.01 + 0.5, cut to index 98, the 99th
    // smallest.
    auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    out.precision(3);
    out << std::fixed << "reference pub/sub, " << rooms * roomSize << " subscribers in " << rooms << " channels of "
        << roomSize << ", " << s.balls << " messages per channel every " << s.intervalMs << " ms\n";
    out << "publish sent -> last subscriber: p50 " << at(0.5) << " ms, p99 " << at(0.99) << " ms, max "
        << (ms.empty() ? 0 : ms.back()) << " ms (" << ms.size() << "), missed " << missed << "\n";
    const long long tck = sysconf(_SC_CLK_TCK);
    if (cpuBefore >= 0)
        out << "server CPU: " << 100.0 * (CpuTicks(s.serverPid).value_or(-1) - cpuBefore) / tck / seconds
            << " % of one core\n";
    out << "load generator CPU: " << 100.0 * (CpuTicks(getpid()).value_or(-1) - ownBefore) / tck / seconds
        << " % of one core\n";
    if (double load[1]; getloadavg(load, 1) == 1)
        out << "machine load average (1 min) at the end: " << load[0] << "\n";
    guard.reset();
    // Pending socket reads would keep run() from returning even without the guard, so the joins
    // below need this stop.
    io.stop();
    for (auto& t : threads)
        t.join();
    return out.str();
}

} // namespace loadgen
