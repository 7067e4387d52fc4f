#pragma once
// Notices a frozen main loop: a thread that reports when no frame has beaten for a while.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class Watchdog {
public:
    /// `onStall` runs on the watchdog's thread, once per stall, with a description of it.
    Watchdog(std::chrono::milliseconds stallAfter, std::function<void(const std::string&)> onStall);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    /// Called by the main loop once a frame.
    void Beat();
    /// Freezes the calling thread for longer than the stall limit (to provoke a report).
    void ForceStall();
    int StallsReported() const { return m_reported.load(); }

private:
    void Run();

    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds m_stallAfter;
    std::function<void(const std::string&)> m_onStall;
    std::atomic<Clock::rep> m_lastBeat;
    std::atomic<int> m_reported{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace platform
