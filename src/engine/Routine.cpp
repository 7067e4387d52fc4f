/*
 * Links nested routines: awaiting one starts it at once, and its end resumes the caller in turn.
 * Both share one state, which holds the failure flag, the current wait and the handle to resume.
 */
#include "engine/Routine.h"

#include "engine/Engine.h"
#include "engine/Log.h"

namespace engine {

std::coroutine_handle<>
Routine::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
    auto& promise = h.promise();
    // After a failure the caller is not resumed, so an exception in a nested routine stops the
    // whole chain.
    if (promise.state && promise.state->failed)
        return std::noop_coroutine();
    if (promise.continuation)
        return promise.continuation; // a nested routine ended: its caller goes on in the same frame
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() noexcept {
    // Rethrowing the current exception lets the handlers below tell its type.
    try {
        throw;
    } catch (const std::exception& e) {
        Log().error("A routine threw and was stopped: {}", e.what());
    } catch (...) {
        Log().error("A routine threw an unknown exception and was stopped");
    }
    if (state)
        state->failed = true;
}

std::coroutine_handle<> Routine::await_suspend(Handle awaiting) noexcept {
    auto& child = m_handle.promise();
    // Must be set before the child runs, because its waits and failures are recorded there.
    child.state = awaiting.promise().state;
    child.continuation = awaiting;
    return m_handle;
}

namespace detail {

void BeginWait(RoutineState& state, std::coroutine_handle<> waiting, RoutineWait wait) {
    Engine* engine = Engine::TryGet();
    if (engine) {
        const Clocks& clocks = engine->GetClocks();
        wait.start = wait.clock == WaitClock::Game ? clocks.time : clocks.realtime;
        wait.startFrame = clocks.frameCount;
    }
    // This is the innermost waiting routine, so resuming goes straight to it and not through its
    // callers.
    state.resumePoint = waiting;
    state.wait = std::move(wait);
}

} // namespace detail

} // namespace engine
