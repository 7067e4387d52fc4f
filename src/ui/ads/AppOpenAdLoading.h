#pragma once
// The loading screen shown while an app-open ad is on its way at launch: the splash's look
// with a spinner. It does not hold the game's start-up back: its first frame raises m_StopApp
// and, in the same frame, m_InitApp.

#include "engine/Component.h"
#include "engine/Signal.h"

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
    void StopApp() { m_StopApp.Emit(); }
    void InitApp() { m_InitApp.Emit(); }

private:
    engine::Node* m_spinner = nullptr;
};

} // namespace AdViews
