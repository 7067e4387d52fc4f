#include "progress/wallet/Ctrl_VisibleSiRewarded.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Log.h"
#include "engine/Node.h"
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
}

void Ctrl_VisibleSiRewarded::RewardedLoaded() {
    BuscarComponentes();
    cv->alpha = 1.0f;
    if (button)
        button->interactable = true;
    engine::Log().info("[EMADSMANAGER] Ctrl_VisibleSiRewarded: Rewarded Loaded event received");
}
