// Experience and levels, and the end-of-game results screen.

#include "engine/Assets.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/ScrollList.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FInPosJugador.h"
#include "progress/Ctrl_FinPartida.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "support/EntornoJuego.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_BotGame.h"
#include "wallet/CarteraFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// ---------------------------------------------------------------- levels

struct CasoNivel {
    // Total experience since the start, not the part gained within the current level.
    int32_t exp;
    // The whole part is the level and the fraction the progress towards the next: 105 of the 210
    // points for level 2 give 1.5.
    float nivel;
};

// GoogleTest finds this by argument type and uses it to describe the parameter; it must stay in
// the same namespace as CasoNivel.
void PrintTo(const CasoNivel& c, std::ostream* os) { *os << c.exp << " exp is level " << c.nivel; }

class NivelTest : public ::testing::TestWithParam<CasoNivel> {};

TEST_P(NivelTest, ExperienceGivesTheLevelFromTheStepTable) {
    EXPECT_FLOAT_EQ(Ctrl_Exp::ExpToNivel(GetParam().exp), GetParam().nivel);
}

// The thresholds are running sums of the steps: 210 reaches level 2, 9120 + 800 = 9920 reaches
// level 21, and 54870 + 2350 = 57220 reaches level 51. Changing one step moves the thresholds
// after it.
INSTANTIATE_TEST_SUITE_P(Umbrales, NivelTest,
                         ::testing::Values(CasoNivel{0, 1.0f}, CasoNivel{105, 1.5f}, CasoNivel{210, 2.0f},
                                           CasoNivel{450, 3.0f}, CasoNivel{2970, 10.0f}, CasoNivel{9120, 20.0f},
                                           CasoNivel{9920, 21.0f}, CasoNivel{54870, 50.0f}, CasoNivel{57220, 51.0f}));

// 209 of 210 gives about 1.995. At 9119 the level is about 19.999, and the cast cuts it to 19;
// rounding would show level 20 one point too early.
TEST(ExpTest, JustBelowAThresholdStaysOnTheLevelBelow) {
    EXPECT_LT(Ctrl_Exp::ExpToNivel(209), 2.0f);
    EXPECT_GT(Ctrl_Exp::ExpToNivel(209), 1.99f);
    EXPECT_LT(Ctrl_Exp::ExpToNivel(9119), 20.0f);
    EXPECT_EQ(static_cast<int>(Ctrl_Exp::ExpToNivel(9119)), 19);
}

// The figures fit steps that grow by 30 up to level 20 (210 + 18 x 30 = 750), by 50 from 21 to 50
// (800 + 29 x 50 = 2250) and by 100 from 51 on (2350 + 100 = 2450).
TEST(ExpTest, StepTableHasItsThreeRanges) {
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(2), 210);
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(20), 750);
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(21), 800);
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(50), 2250);
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(51), 2350);
    EXPECT_EQ(Ctrl_Exp::ExpParaNivel(52), 2450); // the next step from 57220 (level 51)
}

// Positions count from zero and come back in the order of the input. Each is the number of higher
// scores: in the second case the 1 has two scores of 100 above it and gets 2, and position 1 stays
// unused.
TEST(PosicionesTest, EqualPointsShareAPositionAndTheNextSkips) {
    EXPECT_EQ(Ctrl_FinPartida::CalcularPosiciones({100, 1, 1, 0}), (std::vector<int32_t>{0, 1, 1, 3}));
    EXPECT_EQ(Ctrl_FinPartida::CalcularPosiciones({1, 100, 0, 100}), (std::vector<int32_t>{2, 0, 3, 0}));
    EXPECT_TRUE(Ctrl_FinPartida::CalcularPosiciones({}).empty());
}

// Other prizes count one point each: 1 + 100 + 1 = 102. So a full card outranks any set of the
// smaller prizes.
TEST(PosicionesTest, PointsCountAFullCardAsOneHundred) {
    EXPECT_EQ(Ctrl_FInPosJugador::CalcularPuntos({ePremio::line, ePremio::bingo, ePremio::corners}), 102);
    EXPECT_EQ(Ctrl_FInPosJugador::CalcularPuntos({}), 0);
}

// ---------------------------------------------------------------- results screen

class FinPartidaTest : public pruebas::EntornoJuego {
protected:
    void SetUp() override {
        CrearRaiz("bingo_progress_");
        AbrirEntorno();
    }
    void TearDown() override {
        engine::Trace::Close();
        LiberarEntorno();
    }

    /// A table of the given kind that never draws (its loop is stopped) and the results screen.
    void Construir(eTipo_partida tipo, int32_t expInicial) {
        // The builder runs when the scene is loaded, so gm, mesa and fin are null until LoadScene
        // below. The kind of game is set before the table is added.
        eng->Scenes().Register("Juego2", [this, tipo](engine::Scene& s) {
            gm = &s.Root().AddChild("GameManager").AddComponent<GameManager>();
            gm->tipoPartida = tipo;
            engine::Node& nodo = s.Root().AddChild("Mesa");
            mesa = &nodo.AddComponent<Ctrl_Bingo>();
            fin = &ConstruirFinPartida(nodo, *mesa);
        });
        // Empty scenes that serve only as targets, so that leaving the results has somewhere to go
        // and the test can read the active scene's name.
        eng->Scenes().Register("Menu", [](engine::Scene&) {});
        eng->Scenes().Register("SalaBots", [](engine::Scene&) {});
        SetPref(PrefsKeys::premios_tuto, 1);
        SetPref(PrefsKeys::tuto_bingo, 1);
        ASSERT_TRUE(eng->Scenes().LoadScene("Juego2"));
        SetPref(PrefsKeys::exp, expInicial);
        SetPref(PrefsKeys::nombre, "Ana");
        clock->Step(1);
        // From here the table cannot draw or end the game by itself; the results open only when a
        // test emits the finished signal or calls Mostrar.
        mesa->StopAllRoutines();
    }

    /// Ends the game as the table does: its finished signal carries the game's record.
    void Terminar(int32_t cartones, int32_t exp) {
        // Starts from the table's own record and replaces just two figures. Prizes and bots that a
        // test puts into mesa->model must therefore be set before this call to appear in the
        // standings.
        GameResult r = mesa->ObtResultado();
        r.cartonesGanados = cartones;
        r.expGanada = exp;
        mesa->finished.Emit(r);
    }

    GameManager* gm = nullptr;
    // Points into the Juego2 scene, as fin does, so the tests use both only while that scene is
    // open.
    Ctrl_Bingo* mesa = nullptr;
    Ctrl_FinPartida* fin = nullptr;
};

TEST_F(FinPartidaTest, SevenPointsCountUpInThreesThenSaveAndUploadOnce) {
    Construir(eTipo_partida::solo, 100);
    // The counters are static and keep running from test to test, so only the difference from here
    // is checked.
    const int32_t guardados = Ctrl_Exp::ObtNumGuardados();
    const int32_t subidas = Ctrl_PartidaOnline::ObtNumSubidasRanking();
    const int32_t cartera = gm->ObtNumCartones();
    Terminar(3, 7);
    EXPECT_EQ(gm->ObtNumCartones(), cartera + 3); // credited at once
    EXPECT_EQ(GetPref(PrefsKeys::num_partidas), 1);
    // The count-up begins one second after the results open; at 0.9 s no step has run and the
    // stored experience is untouched.
    Correr(0.9);
    EXPECT_TRUE(Eventos("exp_step").empty());
    EXPECT_EQ(Ctrl_Exp::Obt().ObtExperiencia(), 100);
    Correr(0.5);
    auto pasos = Eventos("exp_step");
    // Steps of at most three points: 7 is added as 3, 3 and 1, so the last one takes the remainder
    // and 100 becomes 107.
    ASSERT_EQ(pasos.size(), 3u);
    EXPECT_EQ(pasos[0]["add"], 3);
    EXPECT_EQ(pasos[1]["add"], 3);
    EXPECT_EQ(pasos[2]["add"], 1);
    EXPECT_TRUE(fin->ExpContada());
    EXPECT_EQ(Ctrl_Exp::Obt().ObtExperiencia(), 107);
    EXPECT_EQ(Ctrl_Exp::ObtNumGuardados(), guardados + 1);
    EXPECT_EQ(Ctrl_PartidaOnline::ObtNumSubidasRanking(), subidas + 1);
    // 107 is still below the 210 of level 2, so no level was crossed and nothing is sent.
    EXPECT_TRUE(Analitica("profile_update").empty());
    auto res = Eventos("results");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0]["exp_total"], 107);
    EXPECT_EQ(res[0]["cards_won"], 3);
    EXPECT_EQ(fin->txtExpNumeros->text, "107 / 210");
    EXPECT_EQ(fin->txtNivel->text, "1");
    EXPECT_EQ(fin->txtNivelSig->text, "2");
    // One of two claim parts is shown: this one when cards were won, the other when there were
    // none.
    EXPECT_TRUE(fin->goClaimPremio->IsActiveSelf());
    EXPECT_FALSE(fin->goClaimNoPremio->IsActiveSelf());
    auto finJuego = Analitica("end_game");
    ASSERT_EQ(finJuego.size(), 1u);
    EXPECT_EQ(finJuego[0]["params"]["game_mode_end"], "normal_mode");
}

// With nothing to count there are no steps, but the save and the upload still have to run after
// the usual delay.
TEST_F(FinPartidaTest, NoExperienceStillSavesAndUploadsAfterOneSecond) {
    Construir(eTipo_partida::solo, 0);
    const int32_t guardados = Ctrl_Exp::ObtNumGuardados();
    const int32_t subidas = Ctrl_PartidaOnline::ObtNumSubidasRanking();
    Terminar(0, 0);
    EXPECT_TRUE(fin->goClaimNoPremio->IsActiveSelf());
    EXPECT_FALSE(fin->goClaimPremio->IsActiveSelf());
    Correr(1.1);
    EXPECT_TRUE(fin->ExpContada());
    EXPECT_EQ(Ctrl_Exp::ObtNumGuardados(), guardados + 1);
    EXPECT_EQ(Ctrl_PartidaOnline::ObtNumSubidasRanking(), subidas + 1);
    EXPECT_TRUE(Analitica("profile_update").empty());
}

TEST_F(FinPartidaTest, CrossingALevelSendsProfileUpdateOnceAtTheEnd) {
    Construir(eTipo_partida::solo, 9118); // level 19, two points short of 20
    Terminar(0, 810);                     // 9928: past 20 and 21
    // 810 points in threes are 270 steps of 0.02 s, after the first second; the 271st is a margin.
    Correr(1.0 + 271 * 0.02);
    ASSERT_TRUE(fin->ExpContada());
    auto upd = Analitica("profile_update");
    // The thresholds 9120 and 9920 are both passed, yet a single event goes out, with the final
    // level.
    ASSERT_EQ(upd.size(), 1u);
    EXPECT_EQ(upd[0]["params"]["profile_level"], "21");
    EXPECT_EQ(fin->txtNivel->text, "21");
}

TEST_F(FinPartidaTest, ExperienceIsAddedOnlyByTheCountUpAndSurvivesInTheStore) {
    Construir(eTipo_partida::solo, 0);
    Terminar(0, 30);
    // Ten steps are needed for 30 points, about 0.2 s. 0.05 s into the count only a few have run,
    // so the value must lie strictly between 0 and 30; the full sum appearing already would mean
    // it was added in advance.
    Correr(1.0 + 0.05);
    const int32_t parcial = Ctrl_Exp::Obt().ObtExperiencia();
    EXPECT_GT(parcial, 0);
    EXPECT_LT(parcial, 30);
    Correr(1.0);
    EXPECT_EQ(Ctrl_Exp::Obt().ObtExperiencia(), 30);
}

TEST_F(FinPartidaTest, StandingsOrderThePlayerAndTheBotsWithCrowns) {
    Construir(eTipo_partida::solo, 0);
    mesa->model.lPremiosGanadosPlayer = {ePremio::line};
    const std::vector<std::vector<ePremio>> premiosBots{{ePremio::bingo, ePremio::outline}, {ePremio::column}, {}};
    // Removes the bots the table made for itself, so the rows are exactly the player and the three
    // added below.
    mesa->model.lBots.clear();
    for (size_t i = 0; i < premiosBots.size(); ++i) {
        auto bot = std::make_shared<Ctrl_BotGame>();
        bot->datosBot = std::make_shared<DatosBot>(DatosBot{"Bot" + std::to_string(i), "pictures/bot_1.png", 3});
        bot->lPremios = premiosBots[i];
        mesa->model.lBots.push_back(bot);
    }
    Terminar(1, 0);
    fin->ClickClaim();
    // The list keeps the player first and then the bots in their order, whatever their points. The
    // text shows the zero-based position plus one: scores 1, 101, 1, 0 give 1, 0, 1, 3 and so 2,
    // 1, 2, 4.
    ASSERT_EQ(fin->lPosJugadores.size(), 4u);
    // Points: player 1, bot0 101, bot1 1, bot2 0 → positions 2, 1, 2, 4.
    EXPECT_EQ(fin->lPosJugadores[0]->txtPos->text, "2");
    EXPECT_EQ(fin->lPosJugadores[1]->txtPos->text, "1");
    EXPECT_EQ(fin->lPosJugadores[2]->txtPos->text, "2");
    EXPECT_EQ(fin->lPosJugadores[3]->txtPos->text, "4");
    EXPECT_TRUE(fin->lPosJugadores[1]->goCorona->IsActiveSelf());
    EXPECT_FALSE(fin->lPosJugadores[0]->goCorona->IsActiveSelf());
    EXPECT_EQ(fin->lPosJugadores[0]->txtNombre->text, "Ana");
    // The cards in a row are the sum of the payouts of its prizes; entries 4 and 5 of the table
    // belong to outline and bingo.
    EXPECT_EQ(fin->lPosJugadores[1]->txtCartones->text,
              std::to_string(mesa->model.aPremiosCartones[5] + mesa->model.aPremiosCartones[4]));
    // Covers hide the prizes won.
    EXPECT_FALSE(fin->lPosJugadores[1]->lGoPremiosTapados[5]->IsActiveSelf());
    EXPECT_TRUE(fin->lPosJugadores[1]->lGoPremiosTapados[0]->IsActiveSelf());
    // On screen the rows are ordered by position, so the winner is the first sibling although it
    // is second in lPosJugadores.
    EXPECT_EQ(fin->lPosJugadores[1]->GetNode().SiblingIndex(), 0);
    // Four rows keep the fixed height; the list grows with its content only above six.
    EXPECT_FALSE(fin->vlJugadores->fitContent);
    auto taps = Analitica("button_tap");
    ASSERT_FALSE(taps.empty());
    EXPECT_EQ(taps.back()["params"]["button_name"], "claim_btn");
    EXPECT_EQ(taps.back()["params"]["screen_name"], "gameend_screen");
}

TEST_F(FinPartidaTest, MoreThanSixRowsLetTheListGrowAndTwoFullCardsShareTheCrown) {
    Construir(eTipo_partida::solo, 0);
    mesa->model.lPremiosGanadosPlayer = {ePremio::bingo};
    mesa->model.lBots.clear();
    // Six bots and the player make seven rows, the smallest number that lets the list grow.
    for (int i = 0; i < 6; ++i) {
        auto bot = std::make_shared<Ctrl_BotGame>();
        bot->datosBot = std::make_shared<DatosBot>(DatosBot{"B", "pictures/bot_2.png", 1});
        // Bot 2 is row 3, because the player takes row 0.
        if (i == 2)
            bot->lPremios = {ePremio::bingo};
        mesa->model.lBots.push_back(bot);
    }
    Terminar(0, 0);
    fin->MostrarUltimaPantalla();
    ASSERT_EQ(fin->lPosJugadores.size(), 7u);
    EXPECT_TRUE(fin->vlJugadores->fitContent);
    EXPECT_EQ(fin->lPosJugadores[0]->txtPos->text, "1");
    EXPECT_EQ(fin->lPosJugadores[3]->txtPos->text, "1");
    EXPECT_TRUE(fin->lPosJugadores[0]->goCorona->IsActiveSelf());
    EXPECT_TRUE(fin->lPosJugadores[3]->goCorona->IsActiveSelf());
    // Showing the standings again replaces the rows.
    fin->MostrarUltimaPantalla();
    clock->Step(1);
    // Rows already marked for destruction can still be among the children, so they are left out;
    // without the replacement there would be 14 live rows.
    size_t vivas = 0;
    for (auto& hijo : fin->vlJugadores->GetNode().Children())
        vivas += hijo->IsPendingDestroy() ? 0 : 1;
    EXPECT_EQ(vivas, 7u);
}

// The screen shows what the record says, whatever the table holds: an online record's members.
TEST_F(FinPartidaTest, TheRecordAloneDecidesTheEventAndTheStandings) {
    // The table is a solo game but the record below says multi, so an event or a row taken from
    // the table would show up as wrong.
    Construir(eTipo_partida::solo, 0);
    GameResult r;
    r.tipoPartida = eTipo_partida::multi;
    r.numCartones = 2;
    r.aPremiosCartones = {1, 1, 1, 1, 2, 4};
    r.standings.push_back(GameStanding{false, "Eva", 5, "", "id-eva", {ePremio::line}});
    // Outline pays 2 and bingo 4, which gives the 6 cards checked below; the full card also brings
    // 101 points against Eva's 1, hence position 1.
    r.standings.push_back(GameStanding{false, "Leo", 2, "", "id-leo", {ePremio::outline, ePremio::bingo}});
    mesa->finished.Emit(r);
    auto fin_ = Analitica("end_game");
    ASSERT_EQ(fin_.size(), 1u);
    EXPECT_EQ(fin_[0]["params"]["game_mode_end"], "friends_mode_joined");
    fin->ClickClaim();
    ASSERT_EQ(fin->lPosJugadores.size(), 2u);
    EXPECT_EQ(fin->lPosJugadores[0]->txtNombre->text, "Eva");
    EXPECT_EQ(fin->lPosJugadores[1]->txtNombre->text, "Leo");
    EXPECT_EQ(fin->lPosJugadores[1]->txtCartones->text, "6");
    EXPECT_EQ(fin->lPosJugadores[1]->txtPos->text, "1");
    // A second report changes nothing on screen.
    GameResult otro = r;
    // If the second record were taken over, the standings would be left without rows.
    otro.standings.clear();
    mesa->finished.Emit(otro);
    fin->MostrarUltimaPantalla();
    EXPECT_EQ(fin->lPosJugadores.size(), 2u);
}

TEST_F(FinPartidaTest, DoubleDoesNothingWithoutARewardedAd) {
    Construir(eTipo_partida::solo, 0);
    Terminar(4, 0);
    const int32_t cartera = gm->ObtNumCartones();
    // Counted before the click, because a press that does nothing must not be logged as a tap
    // either.
    const size_t taps = Analitica("button_tap").size();
    fin->ClickClaimDuplicar();
    // Longer than the two seconds after which an earned reward shows the standings, so a delayed
    // reaction would be seen too.
    Correr(3);
    EXPECT_EQ(gm->ObtNumCartones(), cartera);
    EXPECT_EQ(Analitica("button_tap").size(), taps);
    EXPECT_FALSE(fin->ClasificacionMostrada());
}

TEST_F(FinPartidaTest, EarnedRewardDoublesOnceAndShowsTheStandingsTwoSecondsLater) {
    Construir(eTipo_partida::solo, 0);
    Terminar(4, 0);
    // Read after the results have credited the 4 cards won, so the reward's further 4 make the
    // double. The second call for the same reward must add nothing.
    const int32_t cartera = gm->ObtNumCartones();
    fin->RewardedEarned();
    fin->RewardedEarned();
    EXPECT_EQ(gm->ObtNumCartones(), cartera + 4);
    EXPECT_TRUE(fin->goPartRewarded->IsActiveSelf());
    // 1.9 s and then 0.2 s more fall on either side of the two-second delay.
    Correr(1.9);
    EXPECT_FALSE(fin->ClasificacionMostrada());
    Correr(0.2);
    EXPECT_TRUE(fin->ClasificacionMostrada());
}

TEST_F(FinPartidaTest, HomeGoesToTheMenuAndResetsTheReplays) {
    Construir(eTipo_partida::solo, 0);
    // Set to values other than the defaults so that the reset can be seen.
    gm->contReplay = 3;
    gm->replayMulti = true;
    Terminar(0, 0);
    fin->ClickHome();
    EXPECT_EQ(gm->contReplay, 0);
    EXPECT_FALSE(gm->replayMulti);
    // The counters are reset at once, while the scene change takes a moment; hence this wait and
    // the order of the checks.
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Menu");
}

TEST_F(FinPartidaTest, ReplayOfASoloGameOpensTheBotsRoom) {
    Construir(eTipo_partida::solo, 0);
    Terminar(0, 0);
    fin->ClickReplay();
    EXPECT_EQ(gm->contReplay, 1);
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "SalaBots");
}

TEST_F(FinPartidaTest, ReplayAfterATutorialOnlyCountsTheReplay) {
    // A tutorial sends no end_game event and its replay opens no other scene. As the screen stays,
    // both presses are counted.
    Construir(eTipo_partida::tutorial, 0);
    Terminar(0, 0);
    EXPECT_TRUE(Analitica("end_game").empty());
    fin->ClickReplay();
    fin->ClickReplay();
    EXPECT_EQ(gm->contReplay, 2);
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Juego2");
}

TEST_F(FinPartidaTest, BackKeyOnTheResultsGoesHome) {
    Construir(eTipo_partida::solo, 0);
    Terminar(0, 0);
    eng->GetInput().BackKey();
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Menu");
}

// ---------------------------------------------------------------- leaving during the count-up

enum class Salida { Home, Replay, BackKey };

struct CasoSalida {
    Salida salida;
    double segundos; // how long the count-up ran before leaving
};

void PrintTo(const CasoSalida& c, std::ostream* os) {
    // Indexed by the value of Salida, so the names must follow the order of the enum.
    const char* nombres[] = {"home", "replay", "back key"};
    *os << nombres[static_cast<int>(c.salida)] << " after " << c.segundos << " s";
}

// The fixture already derives from the GoogleTest base, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second copy of that base.
class SalirContandoTest : public FinPartidaTest, public ::testing::WithParamInterface<CasoSalida> {};

TEST_P(SalirContandoTest, LeavingAddsWhatIsLeftThenSavesAndUploadsOnce) {
    // 200 + 40 = 240 passes the 210 of level 2, so leaving early must also send the
    // profile_update.
    Construir(eTipo_partida::solo, 200); // 10 short of level 2
    const int32_t guardados = Ctrl_Exp::ObtNumGuardados();
    const int32_t subidas = Ctrl_PartidaOnline::ObtNumSubidasRanking();
    fin->Mostrar(0, 40);
    Correr(GetParam().segundos);
    // 40 points take 14 steps, about 0.28 s after the first second. Even the longest case, 1.05 s,
    // leaves while points are still outstanding.
    ASSERT_LT(Ctrl_Exp::Obt().ObtExperiencia(), 240);
    ASSERT_FALSE(fin->ExpContada());
    switch (GetParam().salida) {
    case Salida::Home: fin->ClickHome(); break;
    case Salida::Replay: fin->ClickReplay(); break;
    case Salida::BackKey:
        // The key is only noted here and handled in the next frame, while the two clicks act at
        // once; without the Frame the checks below would come too early.
        eng->GetInput().BackKey();
        Frame();
        break;
    }
    // At once, before the scene goes.
    EXPECT_TRUE(fin->ExpContada());
    // The remainder is added in the same call that leaves, since the routine that counts will not
    // live on to finish it once the scene changes.
    EXPECT_EQ(Ctrl_Exp::Obt().ObtExperiencia(), 240);
    EXPECT_EQ(Ctrl_Exp::ObtNumGuardados(), guardados + 1);
    EXPECT_EQ(Ctrl_PartidaOnline::ObtNumSubidasRanking(), subidas + 1);
    Correr(2);
    EXPECT_NE(eng->Scenes().ActiveScene().Name(), "Juego2");
    // Nothing counted twice once the scene is gone.
    EXPECT_EQ(GetPref(PrefsKeys::exp), 240);
    EXPECT_EQ(Ctrl_Exp::ObtNumGuardados(), guardados + 1);
    EXPECT_EQ(Ctrl_PartidaOnline::ObtNumSubidasRanking(), subidas + 1);
    // The steps must add up to 40 however they are split between the count-up and the remainder
    // added on leaving.
    int32_t sumados = 0;
    for (const auto& paso : Eventos("exp_step"))
        sumados += paso["add"].get<int32_t>();
    EXPECT_EQ(sumados, 40);
    ASSERT_EQ(Eventos("results").size(), 1u);
    EXPECT_EQ(Eventos("results")[0]["exp_total"], 240);
    auto upd = Analitica("profile_update");
    ASSERT_EQ(upd.size(), 1u);
    EXPECT_EQ(upd[0]["params"]["profile_level"], "2");
}

// 0.0 and 0.5 s leave before the first step, 1.05 s in the middle of the steps.
INSTANTIATE_TEST_SUITE_P(Salidas, SalirContandoTest,
                         ::testing::Values(CasoSalida{Salida::Home, 0.0}, CasoSalida{Salida::Home, 0.5},
                                           CasoSalida{Salida::Home, 1.05}, CasoSalida{Salida::Replay, 0.5},
                                           CasoSalida{Salida::Replay, 1.05}, CasoSalida{Salida::BackKey, 0.5},
                                           CasoSalida{Salida::BackKey, 1.05}));

TEST_F(FinPartidaTest, LeavingAfterTheCountSavesNothingMore) {
    Construir(eTipo_partida::solo, 0);
    fin->Mostrar(0, 7);
    // Three steps after the first second are over by about 1.06 s, so the save and upload are done
    // before the counters are read.
    Correr(1.2);
    ASSERT_TRUE(fin->ExpContada());
    const int32_t guardados = Ctrl_Exp::ObtNumGuardados();
    const int32_t subidas = Ctrl_PartidaOnline::ObtNumSubidasRanking();
    fin->ClickHome();
    Correr(2);
    EXPECT_EQ(Ctrl_Exp::Obt().ObtExperiencia(), 7);
    EXPECT_EQ(Ctrl_Exp::ObtNumGuardados(), guardados);
    EXPECT_EQ(Ctrl_PartidaOnline::ObtNumSubidasRanking(), subidas);
    EXPECT_EQ(Eventos("results").size(), 1u);
}

// ---------------------------------------------------------------- rewarded ads on the results

class FinPartidaAnunciosTest : public FinPartidaTest {
protected:
    // The test ads are a member of the fixture and the manager's instance is static, so the
    // pointer is installed here and taken out in TearDown before the object goes.
    void SetUp() override {
        FinPartidaTest::SetUp();
        Brevant::AdsManager::SetInstance(&ads);
    }
    void TearDown() override {
        Brevant::AdsManager::SetInstance(nullptr);
        FinPartidaTest::TearDown();
    }

    // Found by its path below the claim part, so renaming either node breaks these tests.
    engine::Node& BotonX2() const {
        engine::Node* n = fin->goClaimPremio->Find("Duplicar/Boton");
        EXPECT_NE(n, nullptr);
        return *n;
    }
    // A node without a CanvasGroup has nothing that dims it and counts as fully opaque.
    float Opacidad(engine::Node& n) const {
        auto* grupo = n.GetComponent<engine::CanvasGroup>();
        return grupo ? grupo->alpha : 1.0f;
    }
    bool Pulsable(engine::Node& n) const { return n.GetComponent<engine::Button>()->interactable; }
    /// A solo game's results with nothing won, then the wallet set as a replay finds it.
    void AbrirConCartera(int32_t cartera) {
        Construir(eTipo_partida::solo, 0);
        fin->Mostrar(0, 0);
        // Written after the results are shown, so the test's figure is what the replay finds,
        // including zero and negative values.
        SetPref(PrefsKeys::cartones, cartera);
    }

    carteratest::AnunciosPrueba ads;
};

TEST_F(FinPartidaAnunciosTest, ClaimDoubleIsDimmedAndDeadWithoutARewardedAd) {
    Construir(eTipo_partida::solo, 0);
    fin->Mostrar(4, 0);
    Frame();
    engine::Node& x2 = BotonX2();
    EXPECT_FLOAT_EQ(Opacidad(x2), Ctrl_VisibleSiRewarded::kAlphaDesactivado);
    EXPECT_FALSE(Pulsable(x2));
    const int32_t cartera = gm->ObtNumCartones();
    const size_t taps = Analitica("button_tap").size();
    // Goes through the input rather than calling the screen's method, so the button's disabled
    // state is part of what is tested.
    engine::Input::Click(x2);
    Correr(3);
    EXPECT_EQ(ads.mostradosRewarded, 0);
    EXPECT_EQ(gm->ObtNumCartones(), cartera);
    EXPECT_EQ(Analitica("button_tap").size(), taps);
}

TEST_F(FinPartidaAnunciosTest, ClaimDoubleLightsUpWhenARewardedAdIsReadyAndDoubles) {
    Construir(eTipo_partida::solo, 0);
    fin->Mostrar(4, 0);
    Frame();
    engine::Node& x2 = BotonX2();
    ASSERT_FALSE(Pulsable(x2));
    // An ad that loads while the screen is open lights the button up.
    ads.rewardedListo = true;
    // The test sets the ready flag itself, so it also has to send the signal that a real load
    // would bring. The button is checked without another frame, so it must react to the signal
    // directly.
    Ctrl_VisibleSiRewarded::RewardedAdLoadedEvent().Emit();
    EXPECT_FLOAT_EQ(Opacidad(x2), 1.0f);
    EXPECT_TRUE(Pulsable(x2));
    const int32_t cartera = gm->ObtNumCartones();
    engine::Input::Click(x2);
    Frame();
    ASSERT_EQ(ads.mostradosRewarded, 1);
    EXPECT_EQ(Analitica("button_tap").back()["params"]["button_name"], "claim_x2_btn");
    // Showing the ad pays nothing yet; the cards come only with the reward.
    ads.Recompensar();
    EXPECT_EQ(gm->ObtNumCartones(), cartera + 4);
    Correr(2.1);
    EXPECT_TRUE(fin->ClasificacionMostrada());
}

// ---------------------------------------------------------------- replay with an empty wallet

struct CasoReplay {
    // The wallet before the press; it can be negative, as one of the rows has it.
    int32_t cartera;
    bool intersticial; // a rewarded interstitial is ready
    bool rewarded;     // a rewarded ad is ready
    bool sigue;        // the bots room opens
    bool sinCartones;
    bool masCartones;
    // The wallet right after the press, including any card given so that the game can go on.
    int32_t carteraDespues;
};

void PrintTo(const CasoReplay& c, std::ostream* os) {
    *os << "wallet " << c.cartera << (c.intersticial ? ", interstitial" : "") << (c.rewarded ? ", rewarded" : "");
}

class ReplayCarteraTest : public FinPartidaAnunciosTest, public ::testing::WithParamInterface<CasoReplay> {};

TEST_P(ReplayCarteraTest, ReplayRunsTheMenusWalletCheck) {
    const CasoReplay& c = GetParam();
    AbrirConCartera(c.cartera);
    ads.interstitialListo = c.intersticial;
    ads.rewardedListo = c.rewarded;
    fin->ClickReplay();
    EXPECT_EQ(fin->outOfCardsPopup->Abierto(), c.sinCartones);
    EXPECT_EQ(fin->moreCardsPopup->Abierto(), c.masCartones);
    EXPECT_EQ(gm->ObtNumCartones(), c.carteraDespues);
    // A replay that is stopped by a popup is not counted, though the press itself is logged in
    // both cases.
    EXPECT_EQ(gm->contReplay, c.sigue ? 1 : 0);
    EXPECT_EQ(Analitica("button_tap").back()["params"]["button_name"], "replay_btn");
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), c.sigue ? "SalaBots" : "Juego2");
}

// An empty wallet with an interstitial ready opens the out-of-cards popup even if a rewarded ad is
// ready too; with only the rewarded ad it opens the more-cards popup. With no ad, one card is
// added and the game goes on: 0 becomes 1, and -1 becomes 0 and still goes on. A wallet of 2
// passes untouched, whatever ads are ready.
INSTANTIATE_TEST_SUITE_P(Replay, ReplayCarteraTest,
                         ::testing::Values(CasoReplay{0, true, true, false, true, false, 0},
                                           CasoReplay{0, false, true, false, false, true, 0},
                                           CasoReplay{0, false, false, true, false, false, 1},
                                           CasoReplay{-1, false, false, true, false, false, 0},
                                           CasoReplay{2, true, true, true, false, false, 2}));

TEST_F(FinPartidaAnunciosTest, OutOfCardsRewardOnTheResultsLetsTheReplayGoOn) {
    AbrirConCartera(0);
    ads.interstitialListo = true;
    fin->ClickReplay();
    ASSERT_TRUE(fin->outOfCardsPopup->Abierto());
    Correr(4.2); // the countdown shows the ad by itself
    ASSERT_TRUE(ads.HayAnuncio());
    ads.Recompensar();
    EXPECT_EQ(gm->ObtNumCartones(), 4);
    EXPECT_EQ(fin->txtCartonesTotales->text, "4");
    EXPECT_FALSE(fin->outOfCardsPopup->Abierto());
    // The reward closes the popup but does not resume the replay; the player has to press again.
    // Only this second press counts, so contReplay ends at 1.
    fin->ClickReplay();
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "SalaBots");
    EXPECT_EQ(gm->contReplay, 1);
}

TEST_F(FinPartidaAnunciosTest, BackKeyOnARefillPopupClosesOnlyThePopup) {
    AbrirConCartera(0);
    ads.rewardedListo = true;
    fin->ClickReplay();
    ASSERT_TRUE(fin->moreCardsPopup->Abierto());
    Frame();
    eng->GetInput().BackKey();
    // Long enough for a scene change, so staying in Juego2 proves that the popup took the key and
    // the results did not also act on it.
    Correr(2);
    EXPECT_FALSE(fin->moreCardsPopup->Abierto());
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Juego2");
    // The next press is the results' own: home.
    eng->GetInput().BackKey();
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Menu");
}

} // namespace
