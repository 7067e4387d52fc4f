// A whole game on the real table scene: every ball shown and circled, marks made automatically,
// claims pressed on the button, banners and indicators in step with the controller.

#include "test_views_fixture.h"

#include "engine/Button.h"
#include "engine/Input.h"

using namespace vistastest;
using mesatest::Config;

namespace {

class PartidaVistas : public VistasTest {};

TEST_F(PartidaVistas, SinglePlayerGameWithAutoPlayKeepsEveryViewInStep) {
    Construir({.numCartones = 2});
    mesa->model.autoPlay = true;
    int bolasVistas = 0;
    size_t premiosVistos = 0;
    const bool acabada = CorrerHasta(
        [&] {
            const int salidas = static_cast<int>(mesa->model.bingo.lBolasSalidas.size());
            if (salidas != bolasVistas) {
                bolasVistas = salidas;
                // The newest display shows the newest ball, and the board circles every ball.
                EXPECT_FALSE(mesa->views.lNumerosSalidos.empty());
                if (!mesa->views.lNumerosSalidos.empty()) {
                    EXPECT_EQ(mesa->views.lNumerosSalidos.front()->numero, mesa->model.bingo.lBolasSalidas.front());
                }
                EXPECT_LE(mesa->views.lNumerosSalidos.size(), 5u);
            }
            // Press the button as a player would once a prize is on the cards.
            if (mesa->views.btnBingo->interactable && !mesa->ObtPremiosCartonesJugador().empty())
                mesa->views.btnBingo->Click();
            if (mesa->model.lPremiosGanadosPlayer.size() != premiosVistos) {
                premiosVistos = mesa->model.lPremiosGanadosPlayer.size();
                const ePremio ultimo = mesa->model.lPremiosGanadosPlayer.back();
                EXPECT_FALSE(mesa->views.lIndicadoresPremios[static_cast<size_t>(ultimo)]->Disponible());
            }
            return mesa->model.ResultadosMostrados();
        },
        400.0);
    ASSERT_TRUE(acabada);
    // A game ends on the full card (24 numbers at least) or when its 50 balls run out.
    EXPECT_GE(bolasVistas, 24);
    EXPECT_LE(bolasVistas, 50);
    int circulados = 0;
    for (auto* c : mesa->views.matrizNumerosSalidos->lNumeros)
        circulados += c->marcado ? 1 : 0;
    EXPECT_EQ(circulados, static_cast<int>(mesa->model.bingo.lBolasSalidas.size()));
    // Automatic marking left no wrong mark.
    for (Ctrl_Carton* c : mesa->views.lCartones)
        EXPECT_FALSE(c->HayAlgunError());
    // Every prize won by the player shows taken.
    for (ePremio p : mesa->model.lPremiosGanadosPlayer)
        EXPECT_FALSE(mesa->views.lIndicadoresPremios[static_cast<size_t>(p)]->Disponible());
    EXPECT_FALSE(mesa->model.lPremiosGanadosPlayer.empty());
}

} // namespace
