/*
 * Runs the gift popup that adds cards to the wallet. Activating the node runs OnEnable, which
 * clears the paid flag, writes both amounts and replays the pop-in. The player then takes the
 * plain gift through ClickOk, or asks for a rewarded ad through ClickDuplicar, whose callback
 * comes back in OnRewardedEarned. Both routes hide the popup and then meet in Conceder, where
 * m_concedido lets the first one pay and turns a second one away.
 */
#include "progress/wallet/Ctrl_Cartones1VezDia.h"

#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "progress/wallet/Cartera.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"

#include <string>

void Ctrl_Cartones1VezDia::Start() {
    if (audio_premio && AudioManager::Instance)
        AudioManager::Instance->PlaySound(audio_premio, true);
}

void Ctrl_Cartones1VezDia::OnEnable() {
    m_concedido = false;
    if (txtCartones)
        txtCartones->text = "+" + std::to_string(numCartones);
    if (txtCartonesDoble)
        txtCartonesDoble->text = "+" + std::to_string(2 * numCartones);
    if (goVentana) {
        // A popup reopened during the 0.4 s pop-in may still have a scale tween running, which
        // would fight the new one.
        engine::Tweens::KillAll(*goVentana);
        goVentana->scale = {0.6f, 0.6f};
        engine::Tweens::Scale(*goVentana, 1.0f, 0.4f).Ease(engine::Ease::OutBack).Realtime();
    }
}

void Ctrl_Cartones1VezDia::Mostrar() { GetNode().SetActive(true); }

void Ctrl_Cartones1VezDia::Ocultar() { GetNode().SetActive(false); }

bool Ctrl_Cartones1VezDia::Abierto() const { return GetNode().IsActiveInHierarchy(); }

void Ctrl_Cartones1VezDia::ClickOk() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    Ocultar();
    Conceder(numCartones);
}

void Ctrl_Cartones1VezDia::ClickDuplicar() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    auto& ads = Brevant::AdsManager::Instance();
    if (!ads.IsRewardedAdLoaded())
        return;
    // The reward may come after the menu has gone: it is then lost with the popup.
    engine::NodeRef ref = GetNode().Ref();
    ads.ShowRewarded([ref] {
        if (engine::Node* n = ref.GetLive())
            if (auto* popup = n->GetComponent<Ctrl_Cartones1VezDia>())
                popup->OnRewardedEarned();
    });
}

void Ctrl_Cartones1VezDia::OnRewardedEarned() {
    Ocultar();
    // With the default numCartones of 3 this pays 6, unless OK has already paid 3 for this
    // opening.
    Conceder(2 * numCartones);
}

void Ctrl_Cartones1VezDia::Conceder(int32_t cartones) {
    // One gift per opening: a late reward after OK must not pay the day twice.
    if (m_concedido)
        return;
    m_concedido = true;
    Cartera::AddCartones(cartones);
}
