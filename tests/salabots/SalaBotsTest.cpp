// The bots room: choosing the characters, filling the four rows, Play and back.

#include "SalaFixture.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "progress/Ctrl_Exp.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "table/salabots/Ctrl_UsuarioSala.h"

#include <algorithm>
#include <set>

namespace {

using salatest::SalaTest;

// Opens the bots room with a chosen wallet and seed, and reads the outcome from the controllers
// and from the times in the trace.
class SalaBotsTest : public SalaTest {
protected:
    void AbrirSala(int cartera = 5, uint64_t seed = 7) {
        // Stored before Abrir, which makes the manager and runs this on it. The wallet is
        // therefore in the preferences by the time the room is built.
        preparar = [cartera](GameManager& g) {
            g.tipoPartida = eTipo_partida::solo;
            SetPref(PrefsKeys::cartones, cartera);
        };
        Abrir("SalaBots", seed);
        ASSERT_NE(sala, nullptr);
    }
    engine::CanvasGroup& GrupoJugar() { return *sala->goBotPlay->GetComponent<engine::CanvasGroup>(); }
    // Times of one kind of event, in the order in which Eventos returns them.
    std::vector<double> Tiempos(const std::string& ev) const {
        std::vector<double> t;
        for (auto& e : Eventos(ev))
            t.push_back(e["t"].get<double>());
        return t;
    }
};

TEST_F(SalaBotsTest, OpensWithThePopupAndPlayDimmedAndShowsTheWallet) {
    // The wallet is 7 and not the helper's default of 5, so the label must show the value stored
    // for this test.
    AbrirSala(7);
    EXPECT_TRUE(sala->cartonesPU->GetNode().IsActiveInHierarchy());
    EXPECT_FLOAT_EQ(GrupoJugar().alpha, 0.5f);
    EXPECT_FALSE(GrupoJugar().interactable);
    EXPECT_EQ(sala->txtNumCartones->text, "7");
    EXPECT_GE(sala->lDatosBotsDisponibles.size(), 8u);
    for (Ctrl_UsuarioSala* fila : sala->lCtrlUsuarios)
        EXPECT_FALSE(fila->Ocupada());
}

TEST_F(SalaBotsTest, ThreeBotsOutOfFiveKeepTheirListOrder) {
    AbrirSala();
    std::vector<std::shared_ptr<DatosBot>> cinco(sala->lDatosBotsDisponibles.begin(),
                                                 sala->lDatosBotsDisponibles.begin() + 5);
    // The vectors hold shared pointers, which compare by address, so two choices are equal when
    // they name the same characters in the same order.
    std::set<std::vector<std::shared_ptr<DatosBot>>> distintas;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        engine::Random::Seed(seed);
        // Put back for each seed, so that every round chooses from the same five characters.
        sala->lDatosBotsDisponibles = cinco;
        sala->SeleccionarBots(3);
        const auto& elegidos = sala->lDatosBotsSeleccionados;
        ASSERT_EQ(elegidos.size(), 3u);
        std::vector<size_t> indices;
        for (const auto& d : elegidos)
            indices.push_back(static_cast<size_t>(std::find(cinco.begin(), cinco.end(), d) - cinco.begin()));
        // Sorted with no equal neighbours means strictly rising, so the three are distinct and in
        // list order: 0, 2, 4 passes, while 0, 2, 2 and 2, 0, 4 fail.
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()) &&
                    std::adjacent_find(indices.begin(), indices.end()) == indices.end())
            << "seed " << seed;
        EXPECT_LT(indices.back(), 5u);
        distintas.insert(elegidos);
    }
    // Three out of five allow 10 combinations. Thirty seeds must reach at least four of them.
    EXPECT_GT(distintas.size(), 3u) << "the choice must depend on the generator";
}

TEST_F(SalaBotsTest, ZeroBotsHideTheThreeBotRowsAQuarterSecondApartThenEnablePlay) {
    AbrirSala();
    // Taken before the choice, because the expected delays count from that call.
    const double t0 = Ahora();
    sala->SeleccionarBots(0);
    EXPECT_TRUE(sala->lCtrlUsuarios[0]->Ocupada());
    EXPECT_FALSE(sala->Listo());
    Correr(2.0);
    const auto ocultas = Eventos("room_hide");
    ASSERT_EQ(ocultas.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ocultas[i]["row"], static_cast<int>(i + 1));
        // Rows 1, 2 and 3 are due at 0.75, 1.0 and 1.25 s. The tolerance of 0.02 s is a little
        // more than one frame at 60 Hz.
        EXPECT_NEAR(ocultas[i]["t"].get<double>() - t0, 0.5 + 0.25 * static_cast<double>(i + 1), 0.02);
        EXPECT_FALSE(sala->lCtrlUsuarios[i + 1]->GetNode().IsActiveSelf());
    }
    ASSERT_EQ(Tiempos("room_ready").size(), 1u);
    // Play becomes ready at the same moment as the last row hides, not a step later.
    EXPECT_NEAR(Tiempos("room_ready")[0], ocultas.back()["t"].get<double>(), 1e-6);
    EXPECT_TRUE(sala->Listo());
    EXPECT_FLOAT_EQ(GrupoJugar().alpha, 1.0f);
    EXPECT_TRUE(GrupoJugar().interactable);
}

TEST_F(SalaBotsTest, ThreeBotsHideNoRowAndEnablePlayRightAfterTheThirdSeat) {
    AbrirSala();
    const double t0 = Ahora();
    sala->SeleccionarBots(3);
    // Longer than the slowest case, 0.5 + 3 * 1.75 = 5.75 s.
    Correr(7.0);
    EXPECT_TRUE(Eventos("room_hide").empty());
    const auto asientos = Tiempos("room_seat");
    // Four seats: entry 0 is the player's own row, and the bots follow from entry 1.
    ASSERT_EQ(asientos.size(), 4u);
    // Each bot takes 0.75 to 1.75 s after the one before (the player's row waits 0.5 s).
    double antes = t0 + 0.5;
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GE(asientos[i] - antes, 0.75 - 0.02);
        EXPECT_LE(asientos[i] - antes, 1.75 + 0.02);
        antes = asientos[i];
    }
    ASSERT_EQ(Tiempos("room_ready").size(), 1u);
    EXPECT_NEAR(Tiempos("room_ready")[0], asientos[3], 1e-6);
    for (size_t i = 1; i < 4; ++i) {
        Ctrl_UsuarioSala& fila = *sala->lCtrlUsuarios[i];
        EXPECT_TRUE(fila.bot);
        // Row 0 belongs to the player, so row i shows the chosen bot i - 1.
        EXPECT_EQ(fila.datosBot, sala->lDatosBotsSeleccionados[i - 1]);
        EXPECT_NE(fila.txtNombre->text.find("BOT"), std::string::npos) << fila.txtNombre->text;
        EXPECT_TRUE(fila.goMarcaBot->IsActiveSelf());
        EXPECT_FALSE(fila.goCartonesEditar->IsActiveSelf());
    }
}

struct CasoNivel {
    int nivelJugador;
    int nivelMax; // highest level a bot may get
};

/// The least experience that reaches a level.
int ExpDeNivel(int nivel) {
    // Climbs in steps of 5, so the result is the first multiple of 5 that reaches the level; a
    // level already reached with 0 gives 0.
    int exp = 0;
    while (static_cast<int>(Ctrl_Exp::ExpToNivel(exp)) < nivel)
        exp += 5;
    return exp;
}

class NivelesBots : public SalaBotsTest, public ::testing::WithParamInterface<CasoNivel> {};

TEST_P(NivelesBots, BotsAreSeatedBelowThePlayersLevel) {
    AbrirSala();
    // Stored after the room is open but before any bots are chosen, so the levels drawn below come
    // from this experience.
    SetPref(PrefsKeys::exp, ExpDeNivel(GetParam().nivelJugador));
    const int nivelJugador = static_cast<int>(Ctrl_Exp::Obt().ObtNivelAct());
    ASSERT_EQ(nivelJugador, GetParam().nivelJugador);
    std::set<int> niveles;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        engine::Random::Seed(seed);
        sala->SeleccionarBots(3);
        // Outlasts the slowest seating of 5.75 s, so the levels are read after the three bots have
        // sat down.
        Correr(6.0);
        for (size_t i = 1; i < 4; ++i) {
            const int nivel = sala->lDatosBotsSeleccionados[i - 1]->nivel;
            EXPECT_GE(nivel, 1);
            EXPECT_LE(nivel, GetParam().nivelMax);
            // A player at level 1 has no level below, so the bound is lifted to 2 and the bots get
            // level 1. A player at level 6 gets bots from 1 to 5.
            EXPECT_LT(nivel, std::max(2, nivelJugador));
            niveles.insert(nivel);
        }
    }
    // With a wider range the 36 seated bots must not all share one level. In the level 1 case
    // there is only one possible value.
    if (GetParam().nivelMax > 2) {
        EXPECT_GT(niveles.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Niveles, NivelesBots, ::testing::Values(CasoNivel{1, 1}, CasoNivel{6, 5}, CasoNivel{20, 19}),
                         [](const auto& info) { return "PlayerLevel" + std::to_string(info.param.nivelJugador); });

TEST_F(SalaBotsTest, OkWithThreeCardsAndTwoBotsSeatsThemAndClosesThePopup) {
    AbrirSala(10);
    Ctrl_CartonesPU& pu = *sala->cartonesPU;
    // The popup starts at one card and one bot, so two steps give 3 cards and one step gives 2
    // bots. The wallet of 10 does not limit this.
    pu.CambiarNumCartones(+1);
    pu.CambiarNumCartones(+1);
    pu.CambiarNumPlayers(+1);
    ASSERT_EQ(pu.numCartones, 3);
    ASSERT_EQ(pu.numPlayers, 2);
    pu.ClickOk();
    EXPECT_EQ(gm->numCartones, 3);
    EXPECT_EQ(sala->lDatosBotsSeleccionados.size(), 2u);
    ASSERT_EQ(Ctrl_UsuarioSala::usuarioLocal, sala->lCtrlUsuarios[0]);
    EXPECT_EQ(sala->lCtrlUsuarios[0]->numCartones, 3);
    for (engine::Label* l : sala->lCtrlUsuarios[0]->lTxtCartones)
        EXPECT_EQ(l->text, "3");
    // The popup outlives the click: it is still active after 1.4 s and gone by 1.6 s.
    Correr(1.4);
    EXPECT_TRUE(pu.GetNode().IsActiveSelf());
    Correr(0.2);
    EXPECT_FALSE(pu.GetNode().IsActiveSelf());
    Correr(5.0);
    EXPECT_TRUE(sala->Listo());
    // Two bots take rows 1 and 2, which leaves row 3 to be hidden.
    EXPECT_FALSE(sala->lCtrlUsuarios[3]->GetNode().IsActiveSelf());
}

TEST_F(SalaBotsTest, ThePlayersRowStepsCardsWithinOneToFourAndTheWallet) {
    AbrirSala(2);
    // The last choice of 4 exceeds the wallet of 2, so the row has to start at the wallet's limit.
    gm->numCartones = 4;
    sala->SeleccionarBots(1);
    Ctrl_UsuarioSala& fila = *sala->lCtrlUsuarios[0];
    EXPECT_EQ(fila.numCartones, 2); // the smaller of the last choice and the wallet
    fila.ClickAddCarton();
    EXPECT_EQ(fila.numCartones, 2);
    EXPECT_FALSE(fila.goBotAddCarton->GetComponent<engine::Button>()->interactable);
    EXPECT_FLOAT_EQ(fila.goBotAddCarton->GetComponent<engine::CanvasGroup>()->alpha, 0.35f);
    fila.ClickRemoveCarton();
    EXPECT_EQ(fila.numCartones, 1);
    // A step on the row also updates the manager's number, which is what the table will use.
    EXPECT_EQ(gm->numCartones, 1);
    fila.ClickRemoveCarton();
    EXPECT_EQ(fila.numCartones, 1);
    EXPECT_FALSE(fila.goBotRemoveCarton->GetComponent<engine::Button>()->interactable);
    EXPECT_TRUE(fila.goBotAddCarton->GetComponent<engine::Button>()->interactable);
}

TEST_F(SalaBotsTest, PlayStoresTheChosenBotsAndOpensTheTableOnce) {
    AbrirSala();
    sala->SeleccionarBots(2);
    sala->ClickJugar(); // not ready yet: nothing happens
    EXPECT_TRUE(Eventos("scene_request").empty());
    Correr(5.0);
    ASSERT_TRUE(sala->Listo());
    // A copy, so the comparison after Play does not depend on what the room does with its own
    // list.
    const auto elegidos = sala->lDatosBotsSeleccionados;
    sala->ClickJugar();
    // The second click must not ask for the scene again.
    sala->ClickJugar();
    EXPECT_EQ(gm->lBotsPartidaAct, elegidos);
    auto peticiones = Eventos("scene_request");
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(peticiones[0]["name"], "Juego2");
}

TEST_F(SalaBotsTest, TheBackKeyGoesBackToTheMenu) {
    AbrirSala();
    eng->GetInput().BackKey();
    // The key press is handled in the next frame, so one has to run before the trace is read.
    Frame();
    auto peticiones = Eventos("scene_request");
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(peticiones[0]["name"], "Menu");
}

} // namespace
