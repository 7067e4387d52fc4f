#include "platform/Watchdog.h"

#include <algorithm>

namespace platform {

Watchdog::Watchdog(std::chrono::milliseconds stallAfter, std::function<void(const std::string&)> onStall)
    : m_stallAfter(stallAfter), m_onStall(std::move(onStall)), m_lastBeat(Clock::now().time_since_epoch().count()) {
#ifndef __EMSCRIPTEN__
    m_thread = std::thread([this] { Run(); });
#endif
}

Watchdog::~Watchdog() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

#ifdef __EMSCRIPTEN__
// The browser runs the page on one thread, so nothing can watch the loop while it is frozen: the
// next frame reports the gap it ends instead.
void Watchdog::Beat() {
    const auto now = Clock::now();
    const auto since = now - Clock::time_point(Clock::duration(m_lastBeat.load()));
    m_lastBeat.store(now.time_since_epoch().count());
    if (since < m_stallAfter)
        return;
    ++m_reported;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    if (m_onStall)
        m_onStall("main loop gave no frame for " + std::to_string(ms) + " ms");
}
#else
void Watchdog::Beat() { m_lastBeat.store(Clock::now().time_since_epoch().count()); }
#endif

void Watchdog::ForceStall() {
    std::this_thread::sleep_for(m_stallAfter + m_stallAfter / 5 + std::chrono::milliseconds(100));
}

void Watchdog::Run() {
    // Checks several times per limit, so a stall is noticed soon after it reaches the limit.
    const auto step = std::max<std::chrono::milliseconds>(m_stallAfter / 10, std::chrono::milliseconds(5));
    Clock::rep reportedBeat = 0;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, step, [this] { return m_stop; })) {
        const Clock::rep beat = m_lastBeat.load();
        const auto since = Clock::now() - Clock::time_point(Clock::duration(beat));
        // One report per stall: the same last beat is never reported twice.
        if (since >= m_stallAfter && beat != reportedBeat) {
            reportedBeat = beat;
            ++m_reported;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
            lock.unlock();
            if (m_onStall)
                m_onStall("main loop gave no frame for " + std::to_string(ms) + " ms");
            lock.lock();
        }
    }
}

} // namespace platform
