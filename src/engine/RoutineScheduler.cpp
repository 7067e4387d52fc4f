/*
 * Keeps started coroutines and resumes them from the frame loop. Start runs a routine at once up
 * to its first wait. Each Step then tests the wait recorded in the routine's shared state and,
 * once it is over, resumes the innermost suspended coroutine. Stopping only marks an entry or
 * destroys its coroutine; Compact erases entries later, when m_depth is back to 0, so the loops
 * and references further up the stack keep their place.
 */
#include "engine/RoutineScheduler.h"

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"

#include <algorithm>

namespace engine {

namespace {
// Clock sums of many small frame times drift below the exact value; a wait of 1 s at 1/60 must
// still end on frame 60.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

RoutineScheduler::~RoutineScheduler() { Clear(); }

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
    Routine::Handle root = routine.Release();
    if (!root)
        return {};
    // Each entry has its own heap allocation, so raw stays valid when the routine starts others
    // and m_entries reallocates.
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->owner = &owner;
    entry->root = root;
    entry->state = std::make_unique<detail::RoutineState>();
    entry->state->resumePoint = root;
    // Must be set before the first resume: a wait's await_suspend dereferences this pointer to
    // record itself.
    root.promise().state = entry->state.get();
    Entry* raw = entry.get();
    m_entries.push_back(std::move(entry));
    RoutineHandle handle{raw->id};
    // A nonzero depth stops nested Stop or Start calls from compacting the list while this
    // routine, or an enclosing Step, is using it.
    ++m_depth;
    Resume(*raw);
    --m_depth;
    if (m_depth == 0)
        Compact();
    return handle;
}

void RoutineScheduler::Resume(Entry& entry) {
    entry.running = true;
    // Cleared before resuming, not after, because the routine records its next wait during
    // resume() and a later reset would erase it.
    entry.state->wait = {};
    std::coroutine_handle<> point = entry.state->resumePoint;
    point.resume();
    entry.running = false;
    // The coroutine is suspended again here, so one that stopped itself while running can now be
    // destroyed. A routine that has ended also needs this, since it suspends at its end and keeps
    // its frame.
    if (entry.stopped || entry.state->failed || entry.root.done())
        Finish(entry);
}

void RoutineScheduler::Finish(Entry& entry) {
    if (!entry.root)
        return;
    entry.stopped = true;
    Routine::Handle root = entry.root;
    // Emptied before destroy(), so a local's destructor that calls back into the scheduler cannot
    // destroy the same coroutine twice.
    entry.root = {};
    root.destroy(); // runs the destructors of the routine's locals (and of nested routines)
}

RoutineScheduler::Entry* RoutineScheduler::FindEntry(std::uint64_t id) {
    for (auto& e : m_entries)
        if (e->id == id)
            return e.get();
    return nullptr;
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!handle)
        return;
    Entry* entry = FindEntry(handle.id);
    if (!entry || entry->stopped)
        return;
    // Only a suspended coroutine may be destroyed, so a running one is just marked and Resume
    // finishes it.
    if (entry->running) {
        entry->stopped = true; // destroyed when it next suspends
        return;
    }
    Finish(*entry);
    if (m_depth == 0)
        Compact();
}

void RoutineScheduler::StopAll(const Component& owner) {
    bool any = false;
    // Goes by index because Finish runs destructors, which may start routines and reallocate the
    // vector.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = *m_entries[i];
        if (e.owner != &owner || e.stopped)
            continue;
        any = true;
        if (e.running)
            e.stopped = true;
        else
            Finish(e);
    }
    if (any && m_depth == 0)
        Compact();
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    for (auto& e : m_entries)
        if (e->id == handle.id)
            return !e->stopped && e->root;
    return false;
}

bool RoutineScheduler::WaitOver(const Entry& entry) const {
    const Engine* engine = Engine::TryGet();
    if (!engine)
        return false;
    // Routines of a node that is about to be destroyed stay suspended instead of running once
    // more.
    if (entry.owner && entry.owner->GetNode().IsPendingDestroy())
        return false;
    const Clocks& clocks = engine->GetClocks();
    detail::RoutineWait& wait = entry.state->wait;
    // A wait begun in frame 10 ends in frame 11 at the earliest, even WaitForSeconds(0).
    if (clocks.frameCount <= wait.startFrame)
        return false; // no wait ends in the frame it began
    switch (wait.kind) {
    case detail::RoutineWait::Kind::None:
    case detail::RoutineWait::Kind::NextFrame: return true;
    case detail::RoutineWait::Kind::Seconds: {
        double now = wait.clock == WaitClock::Game ? clocks.time : clocks.realtime;
        return now - wait.start + kTimeEpsilon >= wait.seconds;
    }
    case detail::RoutineWait::Kind::Until:
    case detail::RoutineWait::Kind::While: {
        bool value = false;
        try {
            // An empty predicate counts as true: WaitUntil then ends on the next frame, while
            // WaitWhile goes on waiting.
            value = wait.predicate ? wait.predicate() : true;
        } catch (const std::exception& e) {
            Log().error("A routine's wait condition threw and the routine was stopped: {}", e.what());
            // The false result keeps Step from resuming the routine; Step then sees this flag and
            // finishes it.
            entry.state->failed = true;
            return false;
        } catch (...) {
            Log().error("A routine's wait condition threw and the routine was stopped");
            entry.state->failed = true;
            return false;
        }
        return wait.kind == detail::RoutineWait::Kind::Until ? value : !value;
    }
    }
    return false;
}

void RoutineScheduler::Step() {
    ++m_depth;
    // Routines started during the step already ran to their first wait: stop at the last
    // entry present when the step began.
    const std::size_t count = m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        Entry& e = *m_entries[i];
        if (e.stopped || e.running || !e.root)
            continue;
        if (WaitOver(e))
            Resume(e);
        else if (e.state->failed)
            Finish(e);
    }
    --m_depth;
    if (m_depth == 0)
        Compact();
}

void RoutineScheduler::Compact() {
    // An entry that is stopped but still running stays, because Resume reads it after the
    // coroutine returns.
    std::erase_if(m_entries, [](const std::unique_ptr<Entry>& e) { return e->stopped && !e->running; });
}

void RoutineScheduler::Clear() {
    // Destroying a routine may run code that stops others; go until none is left.
    while (!m_entries.empty()) {
        // Moved out first, so destructors that call Stop find nothing to erase, and routines they
        // start land in m_entries for the next pass.
        auto entries = std::move(m_entries);
        m_entries.clear();
        for (auto& e : entries)
            if (!e->running)
                Finish(*e);
    }
}

std::size_t RoutineScheduler::Count() const {
    std::size_t n = 0;
    for (auto& e : m_entries)
        n += (!e->stopped && e->root) ? 1 : 0;
    return n;
}

} // namespace engine
