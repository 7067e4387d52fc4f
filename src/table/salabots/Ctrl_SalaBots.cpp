/*
 * Runs the room where a game against bots is put together. Start empties the rows and keeps Play
 * off; SeleccionarBots then draws the characters and starts RellenarFilas, which seats them with
 * pauses and turns Play on at the end. ClickJugar hands the chosen bots to the GameManager and
 * changes scene. Two flags guard the exits: m_listo opens Play only once the rows are done, and
 * m_saliendo lets just one exit through, whether by Play or Back.
 */
#include "table/salabots/Ctrl_SalaBots.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "table/salabots/ContenidoBots.h"
#include "table/salabots/Ctrl_UsuarioSala.h"

#include <algorithm>

Ctrl_SalaBots* Ctrl_SalaBots::Instance = nullptr;

namespace {

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

} // namespace

void Ctrl_SalaBots::Awake() {
    Instance = this;
    // A list filled in before Awake is kept, and the content file is then not read.
    if (lDatosBotsDisponibles.empty())
        lDatosBotsDisponibles = ContenidoBots::Cargar();
}

void Ctrl_SalaBots::Start() {
    Instance = this;
    if (cartonesPU) {
        // The popup gets its link to the room before it is activated, so the link is already there
        // when it becomes active.
        cartonesPU->_salaBots = this;
        cartonesPU->GetNode().SetActive(true);
    }
    SetBotonJugar(false);
    ActualizarCartones();
    if (AudioManager::Instance)
        AudioManager::Instance->PlayMusic(AudioManager::Instance->musicaMenu, 1.0f);
    // Rows start as empty seats until the set-up popup's OK fills them.
    for (Ctrl_UsuarioSala* fila : lCtrlUsuarios)
        if (fila) {
            fila->GetNode().SetActive(true);
            fila->Vaciar();
        }
}

void Ctrl_SalaBots::OnDestroy() {
    // Clears the pointer only if it still refers to this room; another room may have registered
    // itself in the meantime.
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_SalaBots::Update() {
    if (engine::Input::BackPressed())
        ClickBack();
}

void Ctrl_SalaBots::ActualizarCartones() {
    if (txtNumCartones && GameManager::Instance)
        txtNumCartones->text = std::to_string(GameManager::Instance->ObtNumCartones());
}

void Ctrl_SalaBots::SetBotonJugar(bool activo) {
    // The flag is set before the node is checked, so ClickJugar obeys it even in a scene without a
    // Play button.
    m_listo = activo;
    if (!goBotPlay)
        return;
    if (auto* cg = goBotPlay->GetComponent<engine::CanvasGroup>()) {
        cg->alpha = activo ? 1.0f : 0.5f;
        cg->interactable = activo;
    }
    if (auto* b = goBotPlay->GetComponent<engine::Button>())
        b->interactable = activo;
    // Earlier tweens are stopped first, since a breathing loop left from a previous choice would
    // fight the pop over the same scale. The callback holds a reference instead of a raw pointer
    // because the node may be gone when the pop ends.
    if (activo) {
        // Invites the tap: a pop, then a slow breathing.
        engine::Tweens::KillAll(*goBotPlay);
        goBotPlay->scale = {0.85f, 0.85f};
        engine::Tweens::Scale(*goBotPlay, {1.0f, 1.0f}, 0.35f)
            .Ease(engine::Ease::OutBack)
            .OnComplete([n = goBotPlay->Ref()] {
                if (engine::Node* node = n.GetLive())
                    engine::Tweens::Scale(*node, {1.05f, 1.05f}, 0.7f)
                        .Ease(engine::Ease::InOut)
                        .Loops(-1, engine::LoopMode::Yoyo);
            });
    }
}

void Ctrl_SalaBots::SeleccionarBots(int32_t bots) {
    // 1.
    numBots = std::clamp(bots, 0, 3);
    // Starts from the full list and removes random entries until numBots remain: with 8 characters
    // and 3 bots, five are removed. With fewer characters than asked for, all of them stay.
    lDatosBotsSeleccionados = lDatosBotsDisponibles;
    // 2. The characters kept stay in their list order.
    while (static_cast<int32_t>(lDatosBotsSeleccionados.size()) > numBots) {
        // The index must be below the list's size for the erase to be valid, so this relies on
        // Range leaving out its upper bound.
        const int32_t i = engine::Random::Range(0, static_cast<int32_t>(lDatosBotsSeleccionados.size()));
        lDatosBotsSeleccionados.erase(lDatosBotsSeleccionados.begin() + i);
    }
    // 3. A second choice starts the seating again.
    if (m_relleno)
        StopRoutine(m_relleno);
    // By now the old routine is stopped, so it can neither seat anyone in the emptied rows nor
    // turn Play on early. Rows are activated again because an earlier run may have hidden them.
    SetBotonJugar(false);
    for (Ctrl_UsuarioSala* fila : lCtrlUsuarios)
        if (fila) {
            fila->GetNode().SetActive(true);
            fila->Vaciar();
        }
    m_relleno = StartRoutine(RellenarFilas());
}

engine::Routine Ctrl_SalaBots::RellenarFilas() {
    // Local copies live as long as the routine, so its loops keep a fixed list across the waits
    // even if the members are reassigned.
    const auto elegidos = lDatosBotsSeleccionados;
    const auto filas = lCtrlUsuarios;
    // 1.
    if (!filas.empty() && filas[0])
        filas[0]->IniciarUsuarioLocal();
    engine::Trace::Emit("room_seat", {{"row", 0}});
    co_await engine::WaitForSeconds(fEsperaJugador);
    // 2.
    size_t ultimaFila = 0;
    for (size_t i = 0; i < elegidos.size(); ++i) {
        co_await engine::WaitForSeconds(engine::Random::Range(fEsperaBotMin, fEsperaBotMax));
        const size_t fila = i + 1;
        if (fila < filas.size() && filas[fila])
            filas[fila]->IniciarBot(elegidos[i]);
        // Counts the seat even when its row is null, so the hiding step below starts after the
        // last bot. With 2 bots it ends at 2 and only row 3 is hidden; with none it stays 0 and
        // rows 1 to 3 go.
        ultimaFila = fila;
        engine::Trace::Emit("room_seat", {{"row", static_cast<int>(fila)}});
        if (AudioManager::Instance && AudioManager::Instance->audioAddPlayer)
            AudioManager::Instance->PlaySound(AudioManager::Instance->audioAddPlayer, true);
    }
    // 3.
    for (size_t fila = ultimaFila + 1; fila < 4; ++fila) {
        co_await engine::WaitForSeconds(fEsperaOcultar);
        if (fila < filas.size() && filas[fila])
            filas[fila]->GetNode().SetActive(false);
        engine::Trace::Emit("room_hide", {{"row", static_cast<int>(fila)}});
    }
    // 4.
    SetBotonJugar(true);
    engine::Trace::Emit("room_ready", {{"bots", static_cast<int>(elegidos.size())}});
}

void Ctrl_SalaBots::ClickJugar() {
    // Play leaves once; the button is out of use until the rows are filled.
    if (!m_listo || m_saliendo)
        return;
    m_saliendo = true;
    Click();
    if (GameManager::Instance) {
        // The bots are stored before the scene change is requested, so they are in place for the
        // next scene.
        GameManager::Instance->lBotsPartidaAct = lDatosBotsSeleccionados;
        GameManager::Instance->CambiarEscena("Juego2");
    } else {
        engine::Log().warn("ClickJugar: no GameManager to change the scene");
    }
}

// Unlike Play, this does not wait for m_listo, so the player can leave while the rows are still
// filling. Update calls it for the back key too.
void Ctrl_SalaBots::ClickBack() {
    if (m_saliendo)
        return;
    m_saliendo = true;
    Click();
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("Menu");
    else
        engine::Log().warn("ClickBack: no GameManager to change the scene");
}
