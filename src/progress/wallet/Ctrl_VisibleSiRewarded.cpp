/*
 * Keeps a button's look and clickability in step with whether a rewarded ad is ready. OnEnable
 * asks AdsManager for the current state, and the shared signal, joined in Awake, lights the button
 * when an ad arrives later. Update watches for presses on the dimmed button and posts a notice
 * through ShortNotice.
 */
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "progress/wallet/ShortNotice.h"
#include "services/ads/AdsManager.h"

engine::Signal<>& Ctrl_VisibleSiRewarded::RewardedAdLoadedEvent() {
    static engine::Signal<> signal;
    return signal;
}

void Ctrl_VisibleSiRewarded::Awake() {
    Listen(RewardedAdLoadedEvent(), [this] { RewardedLoaded(); });
}

void Ctrl_VisibleSiRewarded::OnEnable() {
    BuscarComponentes();
    CheckRewardedLoaded();
}

void Ctrl_VisibleSiRewarded::BuscarComponentes() {
    if (!cv)
        cv = GetNode().GetComponent<engine::CanvasGroup>();
    // Both callers use cv without a null check, so a missing group is added here. The button may
    // stay null and is tested at each use.
    if (!cv)
        cv = &GetNode().AddComponent<engine::CanvasGroup>();
    if (!button)
        button = GetNode().GetComponent<engine::Button>();
}

void Ctrl_VisibleSiRewarded::CheckRewardedLoaded() {
    BuscarComponentes();
    const bool listo = Brevant::AdsManager::Instance().IsRewardedAdLoaded();
    cv->alpha = listo ? 1.0f : kAlphaDesactivado;
    if (button)
        button->interactable = listo;
    m_dimmed = !listo;
}

void Ctrl_VisibleSiRewarded::Update() {
    // The press edge over the dimmed button (the button itself ignores it while locked).
    const bool held = engine::Input::PointerHeld();
    const bool pressed = held && !m_held;
    // Stored before the early return, so a press begun while the button was lit is not taken for a
    // new one once it dims.
    m_held = held;
    if (!pressed || !m_dimmed)
        return;
    const engine::Node* hit = engine::Input::HitTest(engine::Input::PointerPosition());
    // The hit node is often a child, such as the button's face, so the search climbs through the
    // parents to find this node.
    for (const engine::Node* n = hit; n; n = n->GetParent())
        if (n == &GetNode()) {
            ShortNotice::Post("aviso_sin_video");
            return;
        }
}

void Ctrl_VisibleSiRewarded::RewardedLoaded() {
    BuscarComponentes();
    cv->alpha = 1.0f;
    if (button)
        button->interactable = true;
    m_dimmed = false;
    engine::Log().info("[EMADSMANAGER] Ctrl_VisibleSiRewarded: Rewarded Loaded event received");
}
