#pragma once
// Dims a button whose action needs a rewarded ad while no rewarded ad is ready.

#include "engine/Component.h"
#include "engine/Signal.h"

namespace engine {
class Button;
class CanvasGroup;
} // namespace engine

class Ctrl_VisibleSiRewarded : public engine::Component {
public:
    static constexpr float kAlphaDesactivado = 0.4f;

    /// The button's fade group and button; found on the own node when not set.
    engine::CanvasGroup* cv = nullptr;
    engine::Button* button = nullptr;

    /// Fade 1 and clickable when a rewarded ad is ready, else fade 0.4 and not clickable.
    void CheckRewardedLoaded();
    /// A rewarded ad has become ready: fade 1 and clickable.
    void RewardedLoaded();

    /// Raised by the ad layer when a rewarded ad becomes ready; every live decorator listens.
    static engine::Signal<>& RewardedAdLoadedEvent();

    void Awake() override;
    void OnEnable() override;
    /// A tap on the dimmed button says why nothing happens ("No video right now").
    void Update() override;
    /// Whether the button is dimmed for want of a rewarded ad.
    bool Dimmed() const { return m_dimmed; }

private:
    void BuscarComponentes();
    bool m_dimmed = false;
    bool m_held = false;
};
