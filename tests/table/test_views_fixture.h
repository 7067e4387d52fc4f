#pragma once
// The table fixture with the real "Juego2" scene built by ConstruirMesa: every view, popup and
// control of the table, on the headless engine.

#include "MesaFixture.h"

#include "shell/GameTextsContainer.h"
#include "table/Ctrl_BolasPooling.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_NumCarton.h"
#include "table/Ctrl_NumMatriz.h"
#include "table/Ctrl_NumeroSalido.h"
#include "table/Ctrl_PremioDisponible.h"
#include "table/Ctrl_PremioGanado.h"
#include "table/EscenaJuego.h"

namespace vistastest {

class VistasTest : public mesatest::MesaTest {
protected:
    void ConstruirEscena(engine::Scene& s, const mesatest::Config& cfg) override {
        engine::Node& nodoGm = s.Root().AddChild("GameManager");
        gm = &nodoGm.AddComponent<GameManager>();
        gm->tipoPartida = cfg.tipo;
        gm->tipoUsuario = cfg.usuario;
        gm->numCartones = cfg.numCartones;
        if (conTextos)
            gm->textsContainer_ = &nodoGm.AddComponent<GameTextsContainer>();
        for (int i = 0; i < cfg.numBots; ++i)
            gm->lBotsPartidaAct.push_back(std::make_shared<DatosBot>(DatosBot{
                "Bot" + std::to_string(i + 1), "pictures/bot_" + std::to_string(i + 1) + ".png", cfg.nivelBots}));
        mesa = &ConstruirMesa(s.Root());
        mesa->model.lVelocidadesDisponibles = {0.5f, 1.0f, 1.5f, 2.0f};
        mesa->model.autoPlay = false;
        mesa->model.aPremiosCartones = {1, 1, 1, 1, 2, 4};
        mesa->model.aPremiosExperiencia = {20, 20, 25, 25, 50, 100};
        if (intervaloLargo)
            mesa->model.fTiempoEntreBolas = 600.0f;
    }

    /// Load the text table (the screen tests read the texts).
    bool conTextos = false;
    /// Keep the draw loop from drawing during the test (balls are shown by hand).
    bool intervaloLargo = false;

    /// Builds and runs the set-up until every card view has been shown.
    void Empezar(const mesatest::Config& cfg) {
        Construir(cfg);
        Correr(0.3 * 4 + 0.6);
    }

    Ctrl_Carton& Carton0() { return *mesa->views.lCartones.at(0); }
    Ctrl_NumCarton& Celda(Ctrl_Carton& c, int fila, int col) {
        return *c.lNumCarton.at(static_cast<size_t>(fila * 5 + col));
    }
    /// Draws a specific number as the table would show it (displays, board).
    void MostrarNumero(int n) {
        Sacar({n});
        mesa->MostrarBola(n);
    }
};

} // namespace vistastest
