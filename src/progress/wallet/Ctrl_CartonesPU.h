#pragma once
// The game set-up popup: how many cards to play (1..4, never more than the wallet) and, in the
// bots room, how many bots (0..3). OK stores the choice and flies the window away.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <cstdint>
#include <functional>

namespace engine {
class Animator;
class Button;
class CanvasGroup;
class Label;
class Node;
} // namespace engine

/// What the popup asks of the bots room that owns it (Ctrl_SalaBots implements it).
class SeleccionBots {
public:
    virtual ~SeleccionBots() = default;
    /// Picks `numBots` bots for the coming game.
    virtual void SeleccionarBots(int32_t numBots) = 0;
};

class Ctrl_CartonesPU : public engine::Component {
public:
    static constexpr int32_t kMaxCartones = 4;
    static constexpr int32_t kMaxBots = 3;
    static constexpr float kAlphaDesactivado = 0.35f;
    static constexpr float kTiempoCerrar = 0.5f;
    static constexpr float kTiempoOcultar = 1.5f;

    /// The popup last started.
    static Ctrl_CartonesPU* Instance;

    /// The bots room that owns the popup; unset in the online lobby.
    SeleccionBots* _salaBots = nullptr;
    engine::Label* txtNumCartones = nullptr;
    engine::Label* txtNumPlayers = nullptr;
    int32_t numCartones = 1;
    int32_t numPlayers = 1;
    engine::CanvasGroup* goBotMas = nullptr;
    engine::CanvasGroup* goBotMenos = nullptr;
    engine::CanvasGroup* playerMas = nullptr;
    engine::CanvasGroup* playerMenos = nullptr;
    /// The dimmed background (has an Image).
    engine::Node* goFondo = nullptr;
    engine::Node* goVentana = nullptr;
    /// Where the window flies when the popup closes.
    engine::Node* goPosCerrar = nullptr;
    /// The popup's own (opening) animator; turned off by OK.
    engine::Animator* animator = nullptr;
    /// The row of bot controls (hidden in the online lobby, where bots do not apply).
    engine::Node* goFilaBots = nullptr;

    /// The bots chosen at the last OK of this run (-1 before any). Play again starts the popup
    /// with them, as it does with the cards (`GameManager::numCartones`).
    static int32_t& LastBotsChosen();

    void CambiarNumCartones(int32_t dir);
    void CambiarNumPlayers(int32_t dir);
    void ClickOk();
    void Ocultar();
    /// True once OK has been pressed (the closing motions run).
    bool Cerrando() const { return m_cerrando; }

    /// Gives the chosen cards to the local player's member row in the online lobby
    /// (Ctrl_UsuarioSala::usuarioLocal->IniciarCartones); filled in by the lobby layer.
    static std::function<void(int32_t)>& IniciarCartonesHandler();

    void Start() override;
    void OnDestroy() override;

private:
    void ActualizarBotonesCartones();
    void ActualizarBotonesPlayers();
    static void Activar(engine::CanvasGroup* grupo, bool activo);
    engine::Routine EsperarOcultar();
    bool m_cerrando = false;
};

/// Builds the set-up popup (shown, with the bots row) under `parent`; it covers the parent's
/// rect. Set `_salaBots` before the first frame; hide `goFilaBots` for the online lobby.
Ctrl_CartonesPU& ConstruirCartonesPU(engine::Node& parent);
