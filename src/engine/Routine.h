#pragma once
// Timed routines: C++20 coroutines resumed by the frame loop.
//
//   engine::Routine Blink() { for (;;) { Toggle(); co_await engine::WaitForSeconds(0.5); } }
//   StartRoutine(Blink());
//
// A routine only runs once started by a component (Component::StartRoutine), which owns it.

#include "engine/Coroutine.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Component;

/// Which clock a timed wait counts.
enum class WaitClock { Game, Realtime };

namespace detail {

/// What the innermost suspended coroutine of a started routine waits for.
struct RoutineWait {
    enum class Kind { None, Seconds, NextFrame, Until, While };
    Kind kind = Kind::None;
    WaitClock clock = WaitClock::Game;
    double start = 0.0;
    double seconds = 0.0;
    std::uint64_t startFrame = 0;
    std::function<bool()> predicate;
};

/// Shared by every coroutine of one started routine (the root and the routines it awaits).
struct RoutineState {
    std::coroutine_handle<> resumePoint; // innermost suspended coroutine
    RoutineWait wait;
    bool failed = false;
};

/// Records a wait on the state and fixes its start on the current engine's clocks.
void BeginWait(RoutineState& state, std::coroutine_handle<> waiting, RoutineWait wait);

} // namespace detail

/// The return type of a routine coroutine. Owns its coroutine until it is started or awaited.
class [[nodiscard("a Routine does nothing until started with StartRoutine or awaited")]] Routine {
public:
    struct promise_type {
        detail::RoutineState* state = nullptr;
        std::coroutine_handle<> continuation; // the routine awaiting this one, if nested

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_handle(h) {}
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    Routine(Routine && o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            m_handle = std::exchange(o.m_handle, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(m_handle); }
    /// Hands the coroutine over (to the scheduler).
    Handle Release() { return std::exchange(m_handle, {}); }

    // Awaiting a routine runs it as part of the awaiting one, to its end.
    bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
    std::coroutine_handle<> await_suspend(Handle awaiting) noexcept;
    void await_resume() const noexcept {}

private:
    void Reset() {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    Handle m_handle;
};

/// Identifies one started routine; an empty handle (id 0) refers to none.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

namespace detail {
/// Base of the frame waits: suspends and records what to wait for.
struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    // Copied, so a named wait can be awaited again.
    void await_suspend(Routine::Handle h) { BeginWait(*h.promise().state, h, wait); }
    void await_resume() const noexcept {}
};

/// Base of the waits that hold a condition. GCC destroys a capturing lambda that is a temporary of
/// a co_await expression twice (its captures are freed while the routine still reads them), so
/// these waits are awaited only by name and awaiting a temporary does not compile:
///   auto answered = engine::WaitUntil([r] { return r->done; });
///   co_await answered;
struct ConditionAwaiter : WaitAwaiter {
    ConditionAwaiter& operator co_await() & { return *this; }
    void operator co_await() && = delete;
};
} // namespace detail

/// Waits `seconds` of game time (scaled; never ends while the time scale is 0).
struct WaitForSeconds : detail::WaitAwaiter {
    explicit WaitForSeconds(double seconds) {
        wait.kind = detail::RoutineWait::Kind::Seconds;
        wait.clock = WaitClock::Game;
        wait.seconds = seconds;
    }
};

/// Waits `seconds` of real time (runs while the time scale is 0).
struct WaitForSecondsRealtime : detail::WaitAwaiter {
    explicit WaitForSecondsRealtime(double seconds) {
        wait.kind = detail::RoutineWait::Kind::Seconds;
        wait.clock = WaitClock::Realtime;
        wait.seconds = seconds;
    }
};

/// Resumes on the next frame.
struct NextFrame : detail::WaitAwaiter {
    NextFrame() { wait.kind = detail::RoutineWait::Kind::NextFrame; }
};

/// Resumes on the first later frame on which `pred` is true (checked once a frame). Await it by name.
struct WaitUntil : detail::ConditionAwaiter {
    explicit WaitUntil(std::function<bool()> pred) {
        wait.kind = detail::RoutineWait::Kind::Until;
        wait.predicate = std::move(pred);
    }
};

/// Resumes on the first later frame on which `pred` is false (checked once a frame). Await it by name.
struct WaitWhile : detail::ConditionAwaiter {
    explicit WaitWhile(std::function<bool()> pred) {
        wait.kind = detail::RoutineWait::Kind::While;
        wait.predicate = std::move(pred);
    }
};

} // namespace engine
