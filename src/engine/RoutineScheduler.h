#pragma once
// RoutineScheduler: the started routines of one engine, resumed in start order.

#include "engine/Routine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Component;

class RoutineScheduler {
public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    /// Takes the routine and runs it at once up to its first wait.
    RoutineHandle Start(Component& owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(const Component& owner);
    bool IsRunning(RoutineHandle handle) const;
    /// The engine's routine step: resumes routines whose wait is over, in start order.
    void Step();
    /// Destroys every routine (engine shutdown).
    void Clear();
    std::size_t Count() const;
    /// True while a routine is being run (its code may be on the stack).
    bool Busy() const { return m_depth > 0; }

private:
    struct Entry {
        std::uint64_t id = 0;
        Component* owner = nullptr;
        Routine::Handle root;
        std::unique_ptr<detail::RoutineState> state;
        bool running = false;
        bool stopped = false;
    };
    bool WaitOver(const Entry& entry) const;
    void Resume(Entry& entry);
    void Finish(Entry& entry);
    Entry* FindEntry(std::uint64_t id);
    void Compact();

    std::vector<std::unique_ptr<Entry>> m_entries; // start order
    std::uint64_t m_nextId = 1;
    int m_depth = 0; // Step or Start running: entries are erased afterwards
};

} // namespace engine
