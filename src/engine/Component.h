#pragma once
// Component: behaviour attached to a Node, with the lifecycle calls of a component engine.

#include "engine/Routine.h"
#include "engine/Signal.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class Node;
class Engine;
class Component;

namespace detail {
/// One per class: its address is the class's key. A component's own class also remembers, for
/// each type it was asked to be, whether it is one and where that part sits in the object, so
/// a lookup never repeats the run-time type check (a string compare for every miss).
struct ComponentType {
    struct Kind {
        const ComponentType* type;
        bool is;
        std::ptrdiff_t offset;
    };
    mutable std::vector<Kind> kinds;
};
template <class T>
inline const ComponentType kComponentType{};

/// True unless T is known to keep Component's own Start, Update, OnEnable and OnDisable: only
/// then can the update walk pass it by. An override the check cannot see (a private one)
/// counts as one.
template <class Base>
constexpr bool KeepsHook(void (Base::*)()) {
    return std::is_same_v<Base, Component>;
}
template <class T>
constexpr bool NeedsUpdateWalk() {
    constexpr bool keepsAll = requires {
        requires KeepsHook(&T::Start);
        requires KeepsHook(&T::Update);
        requires KeepsHook(&T::OnEnable);
        requires KeepsHook(&T::OnDisable);
    };
    return !keepsAll;
}
} // namespace detail

/// Base of every behaviour and widget. Lifecycle, in order:
///   Awake()     once, when added (deferred to activation for a scene still loading);
///   OnEnable()  whenever it becomes enabled on a node active in the hierarchy;
///   Start()     once, before its first Update;
///   Update()    every frame while enabled and active, in creation order;
///   OnDisable() whenever it stops being enabled and active;
///   OnDestroy() once, when its node is destroyed (end of frame).
/// A component that throws from Start/Update is logged once and never updated again.
class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    Node& GetNode() const { return *m_node; }

    /// Disabled components are not updated; their routines keep running.
    /// Writing the field directly takes effect at the next frame's update walk;
    /// SetEnabled() applies it (OnEnable/OnDisable) at once.
    bool enabled = true;
    void SetEnabled(bool value);
    bool IsEnabled() const { return enabled; }
    /// Enabled, on a node active in the hierarchy, in a live scene, not being destroyed.
    bool IsActiveAndEnabled() const;

    /// Starts a routine owned by this component and runs it at once up to its first wait.
    /// A component whose node is inactive cannot start routines (logged; empty handle).
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    /// True while the routine has neither ended nor been stopped.
    bool IsRoutineRunning(RoutineHandle handle) const;

    /// Connects to a signal for as long as this component lives.
    template <class... Args, class Fn>
    void Listen(Signal<Args...>& signal, Fn&& fn) {
        m_listens.push_back(signal.Connect(std::forward<Fn>(fn)));
    }

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    /// Creation serial: components are updated in increasing order.
    std::uint64_t Serial() const { return m_serial; }

    /// This component as a T (its own class, a base of it or another base such as
    /// PointerHandler), or nullptr. Costs a pointer compare for its own class and a short scan
    /// of remembered answers otherwise. Main thread only, like the rest of the node tree.
    template <class T>
    T* As() {
        if constexpr (std::is_base_of_v<Component, T>)
            if (m_type == &detail::kComponentType<T>)
                return static_cast<T*>(this);
        return static_cast<T*>(Cast(&detail::kComponentType<T>, &Probe<T>));
    }
    template <class T>
    const T* As() const {
        return const_cast<Component*>(this)->As<T>();
    }

private:
    friend class Node;
    friend class Engine;

    // The run-time check behind a first lookup: T's address in the object, or nullptr.
    template <class T>
    static void* Probe(Component* self) {
        if constexpr (std::is_same_v<T, Component>)
            return self;
        else
            return dynamic_cast<T*>(self);
    }
    void* Cast(const detail::ComponentType* want, void* (*probe)(Component*));

    const detail::ComponentType* m_type = nullptr; // the class it was created as
    Node* m_node = nullptr;
    std::uint64_t m_serial = 0;
    std::size_t m_registryIndex = 0; // in the update walk, when it takes part
    bool m_walked = true;            // has a Start, Update, OnEnable or OnDisable of its own
    bool m_registered = false;
    bool m_awoken = false;
    bool m_started = false;
    bool m_notifiedActive = false; // the last state OnEnable/OnDisable told the component
    bool m_failed = false;
    bool m_destroyed = false;
    std::vector<Connection> m_listens;
};

} // namespace engine
