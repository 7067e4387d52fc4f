#pragma once
// The main-thread dispatcher: any thread posts work; the frame loop runs it.

#include <functional>

namespace engine {

struct MainThread {
    /// Queues `fn` from any thread; it runs on the main thread in the next frame's queue step.
    static void Post(std::function<void()> fn);
    /// True on the thread that created the current engine.
    static bool IsMainThread();
    /// Runs what was queued before the call (work posted meanwhile waits for the next frame).
    /// Called by the engine; a throwing item is logged and the rest still run.
    static void Drain();
    /// Number of queued items.
    static std::size_t Pending();
    /// Drops queued work (engine shutdown).
    static void Clear();
};

} // namespace engine
