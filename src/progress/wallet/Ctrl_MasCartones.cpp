/*
 * Shows the wallet count and offers more cards for a rewarded ad. Each opening runs OnEnable,
 * which notes the frame, refreshes the count and replays the pop-in. ClickGetMore asks for the ad
 * if one is loaded, and its callback reaches RewardedEarned, which adds the cards and hides the
 * popup. ClickCerrar, from the button or the back key, hides it without paying.
 */
#include "progress/wallet/Ctrl_MasCartones.h"

#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "progress/wallet/Cartera.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"

#include <string>

void Ctrl_MasCartones::OnEnable() {
    m_frameAbierto = engine::Time::frameCount();
    MostrarCartera();
    if (goVentana) {
        engine::Tweens::KillAll(*goVentana);
        goVentana->scale = {0.6f, 0.6f};
        engine::Tweens::Scale(*goVentana, 1.0f, 0.4f).Ease(engine::Ease::OutBack).Realtime();
    }
}

void Ctrl_MasCartones::Update() {
    // The press that opened the popup this frame must not close it again.
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        ClickCerrar();
}

void Ctrl_MasCartones::MostrarCartera() {
    if (txtCartones && GameManager::Instance)
        txtCartones->text = std::to_string(GameManager::Instance->ObtNumCartones());
}

void Ctrl_MasCartones::Mostrar() { GetNode().SetActive(true); }

void Ctrl_MasCartones::Ocultar() { GetNode().SetActive(false); }

bool Ctrl_MasCartones::Abierto() const { return GetNode().IsActiveInHierarchy(); }

void Ctrl_MasCartones::ClickGetMore() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    auto& ads = Brevant::AdsManager::Instance();
    if (!ads.IsRewardedAdLoaded())
        return;
    // The callback holds a NodeRef instead of this because the popup may be destroyed while the ad
    // plays; GetLive then gives null and the reward is dropped.
    engine::NodeRef ref = GetNode().Ref();
    ads.ShowRewarded([ref] {
        if (engine::Node* n = ref.GetLive())
            if (auto* popup = n->GetComponent<Ctrl_MasCartones>())
                popup->RewardedEarned();
    });
}

void Ctrl_MasCartones::RewardedEarned() {
    Cartera::AddCartones(Cartera::kCartonesRewarded);
    // The count is read from GameManager, so it is refreshed after the cards are added.
    MostrarCartera();
    Ocultar();
}

void Ctrl_MasCartones::ClickCerrar() {
    Ocultar();
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}
