#pragma once
// Animator: named states defined in code, switched by triggers.
//
//   anim.AddState("Hidden", 0.0f, [&] { ... });
//   anim.AddState("Shown", 0.4f, [&] { Tweens::Scale(node, {1, 1}, 0.4f).Ease(Ease::OutBack); });
//   anim.AddTransition("Hidden", "Show", "Shown");
//   anim.SetTrigger("Show");

#include "engine/Component.h"
#include "engine/Signal.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Animator : public Component {
public:
    enum class UpdateMode { GameTime, Realtime };

    /// Adds a state: `onEnter` runs each time it is entered; `length` is how long its entry
    /// animation lasts (IsInTransition() is true meanwhile). When `next` is given the animator
    /// moves there by itself once `length` has passed. The first state added is the default.
    void AddState(std::string name, float length, std::function<void()> onEnter = {}, std::string next = {});
    void AddTransition(std::string from, std::string trigger, std::string to);
    /// A transition taken from whatever state is current (except `to` itself).
    void AddAnyStateTransition(std::string trigger, std::string to);
    void SetDefaultState(std::string name);

    /// Triggers stay set until a transition uses them (or ResetTrigger).
    void SetTrigger(std::string_view trigger);
    void ResetTrigger(std::string_view trigger);
    bool IsTriggerSet(std::string_view trigger) const;
    /// Enters a state at once (its on-enter runs). False for an unknown state.
    bool Play(std::string_view state);

    const std::string& CurrentState() const { return m_current; }
    bool IsInState(std::string_view state) const { return m_current == state; }
    /// True while the current state's length has not yet passed since it was entered.
    bool IsInTransition() const;
    /// Seconds (of the animator's clock) since the current state was entered.
    double TimeInState() const { return m_timeInState; }

    UpdateMode updateMode = UpdateMode::GameTime;
    Signal<const std::string&> onStateEntered;

    void OnEnable() override;
    void Update() override;

private:
    struct State {
        std::string name;
        float length = 0.0f;
        std::function<void()> onEnter;
        std::string next;
    };
    struct Transition {
        std::string from; // empty: any state
        std::string trigger;
        std::string to;
    };
    const State* FindState(std::string_view name) const;
    void Enter(const State& state);
    bool TryTransitions();

    std::vector<State> m_states;
    std::vector<Transition> m_transitions;
    std::set<std::string, std::less<>> m_triggers;
    std::string m_default;
    std::string m_current;
    double m_timeInState = 0.0;
    bool m_entered = false;
};

} // namespace engine
