#pragma once
// Signal<Args...>: a list of callbacks. Connections are scoped handles; connecting or
// disconnecting while the signal is being emitted is safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
struct SlotBase {
    bool connected = true;
};
} // namespace detail

/// A handle to one connected callback. It disconnects when destroyed, unless Detach() was called.
class [[nodiscard("a Connection disconnects when destroyed: keep it, or call Detach()")]] Connection {
public:
    Connection() = default;
    explicit Connection(std::weak_ptr<detail::SlotBase> slot) : m_slot(std::move(slot)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection && o) noexcept : m_slot(std::move(o.m_slot)) {}
    Connection& operator=(Connection&& o) noexcept {
        if (this != &o) {
            Disconnect();
            m_slot = std::move(o.m_slot);
        }
        return *this;
    }
    ~Connection() { Disconnect(); }

    void Disconnect() {
        if (auto slot = m_slot.lock())
            slot->connected = false;
        m_slot.reset();
    }
    /// Leaves the callback connected for the signal's whole life and forgets the handle.
    void Detach() { m_slot.reset(); }
    bool Connected() const {
        auto slot = m_slot.lock();
        return slot && slot->connected;
    }

private:
    std::weak_ptr<detail::SlotBase> m_slot;
};

template <class... Args>
class Signal {
public:
    using Callback = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Connection Connect(Callback fn) {
        auto slot = std::make_shared<Slot>();
        slot->fn = std::move(fn);
        m_slots.push_back(slot);
        return Connection(slot);
    }

    /// Calls every callback connected when the emit began and still connected when its turn comes.
    void Emit(Args... args) {
        if (m_slots.empty())
            return;
        std::vector<std::shared_ptr<Slot>> snapshot = m_slots;
        std::weak_ptr<bool> alive = m_alive;
        for (auto& slot : snapshot) {
            if (alive.expired())
                return; // a callback destroyed the signal's owner
            if (slot->connected)
                slot->fn(args...);
        }
        if (alive.expired())
            return;
        std::erase_if(m_slots, [](const std::shared_ptr<Slot>& s) { return !s->connected; });
    }

    void DisconnectAll() {
        for (auto& slot : m_slots)
            slot->connected = false;
        m_slots.clear();
    }

    std::size_t ConnectionCount() const {
        std::size_t n = 0;
        for (auto& slot : m_slots)
            n += slot->connected ? 1 : 0;
        return n;
    }

    ~Signal() { DisconnectAll(); }

private:
    struct Slot : detail::SlotBase {
        Callback fn;
    };
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace engine
