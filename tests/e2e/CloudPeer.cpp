// A minimal second player for end-to-end tests: signs in to a cloud and either writes its
// ranking document or listens to the ranking collection, printing one line per event.
//   cloud_peer URL DATA_DIR write EXP
//   cloud_peer URL DATA_DIR listen SECONDS   (prints "seen ID EXP" for every document it sees)
#include "cloud/embedded/CloudConnection.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>

namespace {

// The peer's "main thread": results are queued by the client and run here.
class Queue {
public:
    // The returned function keeps a pointer to this queue, so the queue must outlive whatever
    // holds it. It may be called from another thread: the push is made under the lock and wakes a
    // waiting RunFor.
    cloud::Poster Poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(fn));
            m_cv.notify_one();
        };
    }
    // Runs queued functions in order on the calling thread until the span has passed or Stop was
    // called. The deadline is checked between functions, so a long one can overrun it, and
    // functions still queued at the end are not run.
    void RunFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        std::unique_lock lock(m_mutex);
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            if (m_items.empty()) {
                // A wake-up may come from a post, the deadline or nothing at all, so the loop goes
                // back to test its conditions instead of assuming there is an item.
                m_cv.wait_until(lock, end);
                continue;
            }
            auto fn = std::move(m_items.front());
            m_items.pop_front();
            // The mutex is not recursive, so it is released while the function runs; otherwise a
            // function that posts more work would deadlock.
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    // Takes no lock and wakes nobody, because it is called from functions that RunFor is running;
    // the loop sees the flag as soon as they return.
    void Stop() { m_stop = true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_items;
    bool m_stop = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: cloud_peer URL DATA_DIR write EXP | listen SECONDS\n";
        return 2;
    }
    const std::string url = argv[1], mode = argv[3];
    const long arg = std::stol(argv[4]);
    // Declared before the settings and the connection, so it is destroyed after them and the
    // poster they hold stays valid.
    Queue queue;
    cloud::CloudSettings settings;
    settings.mode = cloud::CloudMode::Remote;
    settings.url = url;
    settings.dataDir = argv[2];
    settings.post = queue.Poster();
    auto opened = cloud::CloudConnection::Open(std::move(settings));
    if (!opened.Ok()) {
        std::cerr << "cloud_peer: " << opened.Err().message << "\n";
        return 1;
    }
    cloud::Client& client = opened.Value()->GetClient();
    // Failure is the default, so a run that times out without an answer exits with 1. Only an
    // accepted write or a received snapshot changes it to 0.
    int code = 1;
    client.SignInAnonymously([&](cloud::Result<std::string> id) {
        if (!id.Ok()) {
            std::cerr << "cloud_peer: sign-in failed: " << id.Err().message << "\n";
            queue.Stop();
            return;
        }
        std::cout << "id " << id.Value() << std::endl;
        if (mode == "write") {
            client.Set("ranking/" + id.Value(), {{"idUsuario", id.Value()}, {"exp", cloud::Value(std::int64_t{arg})}},
                       cloud::SetMode::Merge, [&](cloud::Status s) {
                           std::cout << (s.Ok() ? "wrote" : "refused " + s.Err().message) << std::endl;
                           code = s.Ok() ? 0 : 1;
                           queue.Stop();
                       });
        } else {
            cloud::Query query;
            query.collection = "ranking";
            client.ListenQuery(query, [&](cloud::Result<cloud::QuerySnapshot> snap) {
                // A failed snapshot prints nothing and leaves the exit code as it was, while the
                // peer goes on running.
                if (!snap.Ok())
                    return;
                for (const auto& change : snap.Value().changes) {
                    auto exp = change.doc.fields.find("exp");
                    std::cout << "seen " << change.doc.path << " "
                              << (exp == change.doc.fields.end() ? "-" : cloud::ValueToJson(exp->second).dump())
                              << std::endl;
                }
                // Printed even when the snapshot has no changes, and flushed at once, so a process
                // polling the output knows the listener is ready before it starts a writer.
                std::cout << "snapshot" << std::endl;
                code = 0;
            });
        }
    });
    // Writing normally ends early through Stop, with 50 seconds as the limit; listening lasts the
    // full number of seconds given unless sign-in fails.
    queue.RunFor(std::chrono::seconds(mode == "write" ? 50 : arg));
    return code;
}
