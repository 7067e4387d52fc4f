/*
 * Work posted from any thread collects in a mutex-guarded vector until Drain takes the whole batch
 * and runs it, in posting order, on the thread that called Drain.
 */
#include "engine/MainThread.h"

#include "engine/Engine.h"
#include "engine/Log.h"

#include <exception>
#include <mutex>
#include <vector>

namespace engine {

namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
} // namespace

void MainThread::Post(std::function<void()> fn) {
    if (!fn)
        return;
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(fn));
}

bool MainThread::IsMainThread() {
    Engine* engine = Engine::TryGet();
    return engine && engine->MainThreadId() == std::this_thread::get_id();
}

void MainThread::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        // Items run after the lock is released, so one that calls Post or Pending does not
        // deadlock on the non-recursive mutex.
        batch.swap(g_queue);
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (const std::exception& e) {
            Log().error("Main-thread work threw: {}", e.what());
        } catch (...) {
            Log().error("Main-thread work threw an unknown exception");
        }
    }
}

std::size_t MainThread::Pending() {
    std::lock_guard lock(g_mutex);
    return g_queue.size();
}

void MainThread::Clear() {
    // Declared outside the locked scope so captured objects are destroyed after unlocking; their
    // destructors may then call Post.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(g_mutex);
        dropped.swap(g_queue);
    }
}

} // namespace engine
