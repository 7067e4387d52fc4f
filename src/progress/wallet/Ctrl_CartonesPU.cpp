/*
 * Lets the player set the number of cards and bots for the next game, then stores the choice and
 * closes with an animation. Start seeds both numbers from the last game, the Cambiar methods step
 * them within their limits, and each change rewrites the label and dims the buttons that can go no
 * further. ClickOk locks the popup, sends the window to goPosCerrar, hands the numbers to
 * GameManager, the bots room and the lobby handler, and leaves EsperarOcultar to hide the node
 * later.
 */
#include "progress/wallet/Ctrl_CartonesPU.h"

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"

#include <algorithm>
#include <string>

Ctrl_CartonesPU* Ctrl_CartonesPU::Instance = nullptr;

// Returned by reference so that another layer can assign it. While it is empty, ClickOk skips the
// call.
std::function<void(int32_t)>& Ctrl_CartonesPU::IniciarCartonesHandler() {
    static std::function<void(int32_t)> handler;
    return handler;
}

namespace {
int32_t ObtCartera() { return GameManager::Instance ? GameManager::Instance->ObtNumCartones() : 0; }

void Mostrar(engine::Label* label, int32_t n) {
    if (label)
        label->text = std::to_string(n);
}
} // namespace

void Ctrl_CartonesPU::Start() {
    Instance = this;
    const int32_t ultimo = GameManager::Instance ? GameManager::Instance->numCartones : 1;
    // The last choice may exceed what is left in the wallet: 4 cards last time with 2 in the
    // wallet starts at 2.
    numCartones = std::min(ultimo, ObtCartera());
    Mostrar(txtNumCartones, numCartones);
    ActualizarBotonesCartones();
    // Play again (a replay since the last visit home) keeps the bots chosen last as well.
    if (GameManager::Instance && GameManager::Instance->contReplay > 0 && LastBotsChosen() >= 0) {
        numPlayers = std::clamp(LastBotsChosen(), 0, kMaxBots);
        Mostrar(txtNumPlayers, numPlayers);
        ActualizarBotonesPlayers();
    }
}

// The value outlives the popup, so a popup built for a replay can read what the previous one
// stored. -1 tells "no choice yet" from a real choice of 0 bots.
int32_t& Ctrl_CartonesPU::LastBotsChosen() {
    static int32_t last = -1;
    return last;
}

void Ctrl_CartonesPU::OnDestroy() {
    // A newer popup may have taken Instance already; clearing it then would lose the live one.
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_CartonesPU::Activar(engine::CanvasGroup* grupo, bool activo) {
    if (!grupo)
        return;
    grupo->alpha = activo ? 1.0f : kAlphaDesactivado;
    grupo->interactable = activo;
}

void Ctrl_CartonesPU::ActualizarBotonesCartones() {
    const int32_t cartera = ObtCartera();
    Activar(goBotMenos, numCartones > 1);
    // With 3 cards chosen and 3 in the wallet, plus is dimmed because a fourth cannot be paid; at
    // 4 it is dimmed whatever the wallet holds.
    Activar(goBotMas, numCartones <= kMaxCartones - 1 && cartera >= numCartones + 1);
}

void Ctrl_CartonesPU::ActualizarBotonesPlayers() {
    Activar(playerMenos, numPlayers > 0);
    Activar(playerMas, numPlayers < kMaxBots);
}

void Ctrl_CartonesPU::CambiarNumCartones(int32_t dir) {
    const int32_t n = numCartones + dir;
    const int32_t tope = std::min(ObtCartera(), kMaxCartones);
    // From 4, a step up gives n = 5, and with 10 in the wallet tope is 4, so it stays at 4. From
    // 1, a step down gives 0 and goes back to 1.
    numCartones = n <= 0 ? 1 : std::min(n, tope);
    Mostrar(txtNumCartones, numCartones);
    ActualizarBotonesCartones();
}

void Ctrl_CartonesPU::CambiarNumPlayers(int32_t dir) {
    numPlayers = std::clamp(numPlayers + dir, 0, kMaxBots);
    Mostrar(txtNumPlayers, numPlayers);
    ActualizarBotonesPlayers();
}

void Ctrl_CartonesPU::ClickOk() {
    // A second tap during the closing motions would pick the bots twice.
    if (m_cerrando)
        return;
    m_cerrando = true;
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    if (auto* grupo = GetNode().GetComponent<engine::CanvasGroup>())
        grupo->interactable = false;

    // The animator goes off before the opening tweens are killed, so it cannot drive the window
    // against the closing motion.
    if (animator)
        animator->SetEnabled(false);
    if (goFondo)
        if (auto* fondo = goFondo->GetComponent<engine::Image>()) {
            engine::Tweens::KillAll(*goFondo);
            engine::Tweens::Color(*fondo, engine::Color::Clear(), kTiempoCerrar);
        }
    if (goVentana) {
        engine::Tweens::KillAll(*goVentana);
        if (goPosCerrar && goVentana->GetParent()) {
            const engine::Node& padre = *goVentana->GetParent();
            const engine::Vec2 destino = padre.WorldToLocal(goPosCerrar->WorldCenter());
            // Move takes a position relative to the window's anchor, while destino is measured
            // from the parent's pivot, so the anchor's own offset is taken off. With anchor and
            // pivot both at 0.5 that offset is zero.
            const engine::Vec2 ancla{(goVentana->anchor.x - padre.pivot.x) * padre.size.x,
                                     (goVentana->anchor.y - padre.pivot.y) * padre.size.y};
            engine::Tweens::Move(*goVentana, destino - ancla, kTiempoCerrar).Ease(engine::Ease::InOutQuad);
        }
        engine::Tweens::Scale(*goVentana, 0.0f, kTiempoCerrar).Ease(engine::Ease::InBack);
    }

    if (GameManager::Instance)
        GameManager::Instance->numCartones = numCartones;
    else
        engine::Log().warn("Ctrl_CartonesPU: no GameManager, the card choice is not kept");
    if (_salaBots) {
        LastBotsChosen() = numPlayers;
        _salaBots->SeleccionarBots(numPlayers);
    }
    StartRoutine(EsperarOcultar());
    if (auto& iniciar = IniciarCartonesHandler())
        iniciar(numCartones);
}

// The closing tweens last 0.5 s and the node is hidden at 1.5 s, so they finish before it goes
// inactive.
engine::Routine Ctrl_CartonesPU::EsperarOcultar() {
    co_await engine::WaitForSeconds(kTiempoOcultar);
    Ocultar();
}

void Ctrl_CartonesPU::Ocultar() { GetNode().SetActive(false); }
