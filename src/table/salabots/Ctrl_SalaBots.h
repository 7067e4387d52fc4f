#pragma once
// The bots room ("SalaBots"): the set-up popup chooses cards and opponents, the room picks that
// many bot characters at random, fills its four rows one by one and enables Play.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "shell/DatosBot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class CanvasGroup;
class Label;
class Node;
} // namespace engine

class Ctrl_UsuarioSala;

class Ctrl_SalaBots : public engine::Component, public SeleccionBots {
public:
    /// The live bots room, or nullptr.
    static Ctrl_SalaBots* Instance;

    /// Every character that can be chosen (content: assets/content/bots.json).
    std::vector<std::shared_ptr<DatosBot>> lDatosBotsDisponibles;
    /// The characters chosen for this game, in their list order.
    std::vector<std::shared_ptr<DatosBot>> lDatosBotsSeleccionados;
    int32_t numBots = 3;
    /// Row 0 the player, rows 1-3 the bots.
    std::vector<Ctrl_UsuarioSala*> lCtrlUsuarios;
    /// The Play button's node; its fade group is found on it.
    engine::Node* goBotPlay = nullptr;
    engine::Label* txtNumCartones = nullptr;
    Ctrl_CartonesPU* cartonesPU = nullptr;

    // Pauses of the filling routine (content).
    float fEsperaJugador = 0.5f;
    float fEsperaBotMin = 0.75f;
    float fEsperaBotMax = 1.75f;
    float fEsperaOcultar = 0.25f;

    /// Chooses `bots` (0-3) characters and fills the rows; the set-up popup's OK calls it.
    void SeleccionarBots(int32_t bots) override;
    void ClickJugar();
    void ClickBack();

    /// True once Play is enabled.
    bool Listo() const { return m_listo; }
    /// Shows the wallet in txtNumCartones.
    void ActualizarCartones();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine RellenarFilas();
    void SetBotonJugar(bool activo);

    engine::RoutineHandle m_relleno;
    bool m_listo = false;
    bool m_saliendo = false;
};
