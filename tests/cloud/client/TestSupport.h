#pragma once
// Shared helpers: a hand-drained main-thread queue, temporary folders, log capture, a live server.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/client/Client.h"

namespace cloud::test {

/// Stands in for the engine's main-thread dispatcher: work runs only when the test drains it.
class MainQueue {
public:
    MainQueue() : m_mainThread(std::this_thread::get_id()) {}

    cloud::Poster Post() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(m_mutex);
            if (std::this_thread::get_id() == m_mainThread)
                ++m_postsFromMain;
            m_items.push_back(std::move(fn));
            m_cv.notify_all();
        };
    }

    /// Runs posted work on this thread until pred holds; false on timeout (a failure, not a clock).
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            RunPending();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return pred();
            // Some conditions change on the I/O thread without posting: look again shortly.
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(2), [this] { return !m_items.empty(); });
        }
    }

    /// Drains what is queued now, plus what arrives within the window.
    void PumpFor(std::chrono::milliseconds window) {
        auto deadline = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < deadline) {
            RunPending();
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, deadline, [this] { return !m_items.empty(); });
        }
        RunPending();
    }

    std::thread::id MainThread() const { return m_mainThread; }
    int PostsFromMain() const {
        std::lock_guard lock(m_mutex);
        return m_postsFromMain;
    }

private:
    void RunPending() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_mutex);
                if (m_items.empty())
                    return;
                fn = std::move(m_items.front());
                m_items.pop_front();
            }
            fn();
        }
    }

    std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_items;
    int m_postsFromMain = 0;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Collects every log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};

/// A free loopback port at the time of the call.
unsigned short FreePort();

/// A w×h PNG of these RGBA pixels (row by row).
std::string EncodePng(int w, int h, const std::vector<std::uint8_t>& rgba);

} // namespace cloud::test
