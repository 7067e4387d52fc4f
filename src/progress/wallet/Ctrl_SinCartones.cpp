/*
 * Counts down for a player and then starts a rewarded interstitial, unless the popup is closed or
 * the ad is asked for sooner. OnEnable clears cerrar and starts CuentaAtras; ClickStart jumps
 * straight to MostrarAnuncio. The flag cerrar is shared by all these paths, so the end of the
 * countdown does not ask for a second ad. The reward adds the cards and hides the popup.
 */
#include "progress/wallet/Ctrl_SinCartones.h"

#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "progress/wallet/Cartera.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"

#include <string>

void Ctrl_SinCartones::OnEnable() {
    m_frameAbierto = engine::Time::frameCount();
    cerrar = false;
    if (goVentana) {
        engine::Tweens::KillAll(*goVentana);
        goVentana->scale = {0.6f, 0.6f};
        engine::Tweens::Scale(*goVentana, 1.0f, 0.4f).Ease(engine::Ease::OutBack).Realtime();
    }
    // At most one countdown may run, or two would write the same label and each could reach the
    // ad.
    if (m_cuenta)
        StopRoutine(m_cuenta);
    m_cuenta = StartRoutine(CuentaAtras());
}

void Ctrl_SinCartones::OnDisable() {
    cerrar = true;
    if (m_cuenta) {
        StopRoutine(m_cuenta);
        m_cuenta = {};
    }
}

void Ctrl_SinCartones::Update() {
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        ClickCerrar();
}

engine::Routine Ctrl_SinCartones::CuentaAtras() {
    // Real time: the countdown belongs to the menu, whatever the game's time scale.
    for (int32_t s = kSegundosCuenta; s >= 1; --s) {
        if (txtNumSegundos)
            txtNumSegundos->text = std::to_string(s);
        co_await engine::WaitForSecondsRealtime(1.0);
    }
    // The handle is dropped before the ad is asked for: a reward hides the popup, and OnDisable
    // would otherwise try to stop the routine that is still executing here. With 4 seconds the
    // label shows 4, 3, 2, 1 and this point comes after the fourth wait.
    m_cuenta = {};
    if (Abierto() && !cerrar)
        MostrarAnuncio();
}

void Ctrl_SinCartones::MostrarAnuncio() {
    engine::NodeRef ref = GetNode().Ref();
    Brevant::AdsManager::Instance().ShowRewardedInterstitial([ref] {
        if (engine::Node* n = ref.GetLive())
            if (auto* popup = n->GetComponent<Ctrl_SinCartones>())
                popup->RewardedEarned();
    });
}

void Ctrl_SinCartones::Mostrar() { GetNode().SetActive(true); }

void Ctrl_SinCartones::Ocultar() { GetNode().SetActive(false); }

bool Ctrl_SinCartones::Abierto() const { return GetNode().IsActiveInHierarchy(); }

void Ctrl_SinCartones::ClickStart() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    // The countdown keeps running under the ad; this flag makes its end do nothing.
    cerrar = true;
    MostrarAnuncio();
}

void Ctrl_SinCartones::ClickCerrar() {
    Ocultar();
    cerrar = true;
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

void Ctrl_SinCartones::RewardedEarned() {
    Cartera::AddCartones(Cartera::kCartonesRewarded);
    Ocultar();
    cerrar = true;
}
