#pragma once
// The loading screen shown while an app-open ad is about to show: the splash's look with a
// spinner. The presenter puts it up for a moment before the ad's view on a return to the game
// and takes it down once the view is up (or the show fails). Over the splash it does not hold
// the game's start-up back: its first frame raises m_StopApp and, in the same frame, m_InitApp.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"

#include <functional>

namespace engine {
class Node;
}

namespace AdViews {

class AppOpenAdLoading : public engine::Component {
public:
    static constexpr const char* kNodeName = "AppOpenAdLoading";
    /// Builds the component and its (hidden) loading screen on a new node of `parent`.
    static AppOpenAdLoading& Build(engine::Node& parent);

    engine::Node* loadingScreen = nullptr;
    engine::Signal<> m_StopApp;
    engine::Signal<> m_InitApp;

    void Awake() override;
    void Start() override;
    void Update() override;
    void Show();
    void Hide();
    /// Shows the screen and, after `seconds` of real time, runs `then` (the ad's view comes up).
    void ShowThen(double seconds, std::function<void()> then);
    /// Whether a `ShowThen` still waits to run.
    bool IsWaiting() const { return m_waiting; }
    void StopApp() { m_StopApp.Emit(); }
    void InitApp() { m_InitApp.Emit(); }

private:
    engine::Routine Lead(double seconds, std::function<void()> then);

    engine::Node* m_spinner = nullptr;
    engine::RoutineHandle m_lead;
    bool m_waiting = false;
};

} // namespace AdViews
