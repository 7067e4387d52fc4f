/*
 * Runs a state machine whose states, transitions and default refer to each other by name, looked
 * up when used, so transitions may be added before their states. Each Update advances the clock,
 * tries the triggers and, if none fired, follows the state's `next` once its length has passed.
 * Every change of state goes through Enter, which sets the new state before it runs the callback,
 * so a callback may itself call Play.
 */
#include "engine/Animator.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"

namespace engine {

namespace {
// Sums of frame times fall a hair short of exact lengths.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

void Animator::AddState(std::string name, float length, std::function<void()> onEnter, std::string next) {
    if (FindState(name)) {
        Log().warn("Animator on '{}': state '{}' defined twice; the first is kept", GetNode().Name(), name);
        return;
    }
    if (m_default.empty())
        m_default = name;
    m_states.push_back({std::move(name), length, std::move(onEnter), std::move(next)});
}

void Animator::AddTransition(std::string from, std::string trigger, std::string to) {
    m_transitions.push_back({std::move(from), std::move(trigger), std::move(to)});
}

void Animator::AddAnyStateTransition(std::string trigger, std::string to) {
    m_transitions.push_back({std::string(), std::move(trigger), std::move(to)});
}

void Animator::SetDefaultState(std::string name) { m_default = std::move(name); }

// Triggers are a set: setting one twice before it is used still causes a single transition.
void Animator::SetTrigger(std::string_view trigger) { m_triggers.emplace(trigger); }

void Animator::ResetTrigger(std::string_view trigger) {
    if (auto it = m_triggers.find(trigger); it != m_triggers.end())
        m_triggers.erase(it);
}

bool Animator::IsTriggerSet(std::string_view trigger) const { return m_triggers.find(trigger) != m_triggers.end(); }

// The pointer leads into m_states, so it holds only until a state is added.
const Animator::State* Animator::FindState(std::string_view name) const {
    for (auto& s : m_states)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool Animator::Play(std::string_view state) {
    const State* s = FindState(state);
    if (!s) {
        Log().warn("Animator on '{}': no state '{}'", GetNode().Name(), state);
        return false;
    }
    // Playing the current state again restarts it: its time returns to zero and its action runs
    // once more. Triggers already set stay set.
    Enter(*s);
    return true;
}

bool Animator::IsInTransition() const {
    const State* s = FindState(m_current);
    return s && m_timeInState + kTimeEpsilon < static_cast<double>(s->length);
}

void Animator::Enter(const State& state) {
    m_current = state.name;
    m_timeInState = 0.0;
    // Set once and never cleared here, so enabling the component again keeps the current state
    // instead of going back to the default.
    m_entered = true;
    // Copy: the action may add states and move the vector.
    std::function<void()> action = state.onEnter;
    // `state` may dangle once the action has run, so the name is copied too. If the action of A
    // plays B, the signal for B is emitted first and the one for A follows, while B stays current.
    std::string name = state.name;
    if (action)
        action();
    onStateEntered.Emit(name);
}

void Animator::OnEnable() {
    if (!m_entered && !m_default.empty())
        if (const State* s = FindState(m_default))
            Enter(*s);
}

bool Animator::TryTransitions() {
    // Transitions from the current state come before "any state" ones, each in the order added.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& t : m_transitions) {
            // The second pass skips a transition into the current state, and its trigger then
            // stays set until it can be used.
            bool fromMatches =
                pass == 0 ? (!t.from.empty() && t.from == m_current) : (t.from.empty() && t.to != m_current);
            if (!fromMatches)
                continue;
            auto trig = m_triggers.find(t.trigger);
            if (trig == m_triggers.end())
                continue;
            const State* target = FindState(t.to);
            if (!target) {
                Log().warn("Animator on '{}': transition to unknown state '{}'", GetNode().Name(), t.to);
                continue;
            }
            // The trigger goes before Enter runs, so one set again by the on-enter action is kept
            // for the next Update. Returning at once also matters: the action may add transitions,
            // which would invalidate the loop and `t`.
            m_triggers.erase(trig);
            Enter(*target);
            return true;
        }
    }
    return false;
}

void Animator::Update() {
    // Covers an animator enabled before its states were added: it enters the default on the first
    // Update that finds one.
    if (!m_entered) {
        OnEnable();
        if (!m_entered)
            return;
    }
    double dt = updateMode == UpdateMode::GameTime ? Time::deltaTime() : Time::unscaledDeltaTime();
    m_timeInState += dt;
    if (TryTransitions())
        return;
    const State* s = FindState(m_current);
    // Time beyond the length is not carried over: with length 0.4 and frames of 0.25, the move
    // comes at 0.5 and `next` starts from 0.
    if (s && !s->next.empty() && m_timeInState + kTimeEpsilon >= static_cast<double>(s->length)) {
        if (const State* next = FindState(s->next))
            Enter(*next);
    }
}

} // namespace engine
