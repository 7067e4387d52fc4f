// The draw loop: its timing, speeds, pauses, the ball counts of each kind of game and the ends.

#include "MesaFixture.h"

#include <set>

namespace {

using namespace mesatest;

constexpr double kTol = 4 * kFrame;

class BucleTest : public MesaTest {
protected:
    double Inicio() {
        auto v = Eventos("table_start");
        return v.empty() ? -1.0 : v.front()["t"].get<double>();
    }
    std::vector<double> TiemposBolas() {
        std::vector<double> t;
        for (auto& e : Eventos("ball"))
            t.push_back(e["t"].get<double>());
        return t;
    }
};

struct CasoIntervalo {
    float velocidad;
    bool autoPlay;
    double primeraBola;
};

void PrintTo(const CasoIntervalo& c, std::ostream* os) {
    *os << "speed " << c.velocidad << (c.autoPlay ? " autoplay" : "") << " first ball " << c.primeraBola << "s";
}

class IntervaloTest : public BucleTest, public ::testing::WithParamInterface<CasoIntervalo> {};

TEST_P(IntervaloTest, FirstBallComesOneIntervalAfterTheStart) {
    const CasoIntervalo caso = GetParam();
    Config cfg;
    cfg.velocidad = caso.velocidad;
    Construir(cfg);
    mesa->model.autoPlay = caso.autoPlay;
    Correr(caso.primeraBola + 0.5);
    auto bolas = TiemposBolas();
    ASSERT_FALSE(bolas.empty());
    EXPECT_NEAR(bolas[0] - Inicio(), caso.primeraBola, kTol);
    EXPECT_EQ(mesa->model.bolasPartida, mesa->model.numBolas - 1);
}

INSTANTIATE_TEST_SUITE_P(Velocidades, IntervaloTest,
                         ::testing::Values(CasoIntervalo{1.0f, false, 7.0}, CasoIntervalo{2.0f, false, 3.5},
                                           CasoIntervalo{0.5f, false, 14.0}, CasoIntervalo{1.5f, false, 7.0 / 1.5},
                                           CasoIntervalo{0.5f, true, 7.0 / 3.0}));

TEST_F(BucleTest, TwoPrizesOnOneBallDelayTheNextBallBySevenSeconds) {
    Config cfg;
    cfg.velocidad = 2.0f;
    Construir(cfg);
    Correr(3.6); // first ball at 3.5 s
    ASSERT_EQ(TiemposBolas().size(), 1u);
    FijarCartones();
    const Carton& c = mesa->views.lCartones[0]->carton;
    auto fila = Fila(c, 0);
    auto col = Columna(c, 0);
    Sacar(fila);
    Sacar(col);
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.numPremiosDadosEnBola, 2);
    Correr(15.0);
    auto bolas = TiemposBolas();
    ASSERT_GE(bolas.size(), 2u);
    EXPECT_NEAR(bolas[1] - bolas[0], 7.0 / 2.0 + 7.0, kTol);
    // The count resets with the ball: the one after comes a plain interval later.
    ASSERT_GE(bolas.size(), 3u);
    EXPECT_NEAR(bolas[2] - bolas[1], 3.5, kTol);
}

TEST_F(BucleTest, SpeedChangeMidIntervalChangesOnlyTheRemainingSteps) {
    Construir(Config{});
    Correr(0.1);
    const double inicio = Inicio();
    // Three and a half steps at speed 1, then the rest at speed 2: the running step keeps its
    // second, the three left take half a second each.
    CorrerHasta([&] { return Ahora() - inicio >= 3.5; }, 10);
    mesa->SetVelocidad(2.0f);
    Correr(3.0);
    auto bolas = TiemposBolas();
    ASSERT_FALSE(bolas.empty());
    EXPECT_NEAR(bolas[0] - inicio, 4.0 + 1.5, kTol);
    EXPECT_FLOAT_EQ(GetPref(PrefsKeys::velocidadBolas), 2.0f);
}

struct CasoVelocidad {
    float actual;
    float siguiente;
};

void PrintTo(const CasoVelocidad& c, std::ostream* os) { *os << c.actual << "x then " << c.siguiente << "x"; }

class CicloVelocidadTest : public BucleTest, public ::testing::WithParamInterface<CasoVelocidad> {};

TEST_P(CicloVelocidadTest, SpeedButtonCyclesThroughTheList) {
    Config cfg;
    cfg.velocidad = GetParam().actual;
    Construir(cfg);
    Frame();
    mesa->ClickVelocidad();
    EXPECT_FLOAT_EQ(mesa->model.velAct, GetParam().siguiente);
    EXPECT_FLOAT_EQ(GetPref(PrefsKeys::velocidadBolas), GetParam().siguiente);
    auto taps = Analitica("button_tap");
    ASSERT_FALSE(taps.empty());
    EXPECT_EQ(taps.back()["params"]["button_name"], "speed_btn");
}

INSTANTIATE_TEST_SUITE_P(Lista, CicloVelocidadTest,
                         ::testing::Values(CasoVelocidad{2.0f, 0.5f}, CasoVelocidad{0.5f, 1.0f},
                                           CasoVelocidad{1.0f, 1.5f}, CasoVelocidad{1.25f, 0.5f}));

TEST_F(BucleTest, UnusableStoredSpeedFallsBackToOne) {
    Config cfg;
    cfg.velocidad = 0.0f;
    Construir(cfg);
    Frame();
    EXPECT_FLOAT_EQ(mesa->model.velAct, 1.0f);
    mesa->SetVelocidad(-3.0f);
    EXPECT_FLOAT_EQ(mesa->model.velAct, 1.0f);
    Correr(7.2);
    EXPECT_EQ(TiemposBolas().size(), 1u);
}

TEST_F(BucleTest, PauseInASoloGameFreezesTheLoop) {
    Construir(Config{});
    Correr(3.0);
    mesa->SetPausa(true);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.0f);
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf());
    Correr(10.0);
    EXPECT_TRUE(TiemposBolas().empty());
    mesa->SetPausa(false);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
    Correr(4.2);
    auto bolas = TiemposBolas();
    ASSERT_EQ(bolas.size(), 1u);
    EXPECT_NEAR(bolas[0] - Inicio(), 17.0, kTol);
}

TEST_F(BucleTest, PauseInTheTutorialFreezesNothing) {
    Config cfg;
    cfg.tipo = eTipo_partida::tutorial;
    Construir(cfg);
    Correr(3.0);
    mesa->SetPausa(true);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    Correr(4.2);
    auto bolas = TiemposBolas();
    ASSERT_EQ(bolas.size(), 1u);
    EXPECT_NEAR(bolas[0] - Inicio(), 7.0, kTol);
}

TEST_F(BucleTest, BackKeyOpensThePauseOnlyWhenNoPopupIsOpen) {
    Construir(Config{});
    Frame();
    mesa->SetPopUpActive("Matrix");
    eng->GetInput().BackKey();
    Frame();
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    mesa->SetPopUpInactive("Matrix");
    eng->GetInput().BackKey();
    Frame();
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    InGamePopups p;
    EXPECT_FALSE(TableModel::PopupDeNombre("Pausa", p));
}

TEST_F(BucleTest, SinglePlayerDrawsFiftyDistinctBallsThenShowsTheResults) {
    Construir(Config{}); // solo, no bots
    Frame();
    EXPECT_TRUE(mesa->model.singlePlayer);
    EXPECT_EQ(mesa->model.numBolas, 50);
    mesa->model.autoPlay = true;
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 200));
    auto bolas = Eventos("ball");
    ASSERT_EQ(bolas.size(), 50u);
    std::set<int> distintas;
    for (auto& b : bolas) {
        const int n = b["n"];
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 75);
        distintas.insert(n);
    }
    EXPECT_EQ(distintas.size(), 50u);
    EXPECT_EQ(bolas.back()["left"], 0);
    // No rewarded ad is ready, so the end comes at once and no offer is made.
    EXPECT_TRUE(Eventos("extra_balls_offer").empty());
    EXPECT_EQ(Eventos("game_end").size(), 1u);
    // The table marks the results as open when it hands the record over.
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::FinPartida));
}

TEST_F(BucleTest, SoloWithBotsDrawsAllSeventyFiveBalls) {
    Config cfg;
    cfg.numBots = 2;
    cfg.nivelBots = -1; // bots that never look: nobody ends the game early
    Construir(cfg);
    Frame();
    EXPECT_FALSE(mesa->model.singlePlayer);
    ASSERT_EQ(mesa->model.lBots.size(), 2u);
    mesa->model.autoPlay = true;
    Correr(76 * 7.0 / 3.0 + 5);
    EXPECT_EQ(Eventos("ball").size(), 75u);
    EXPECT_EQ(mesa->model.bolasPartida, 0);
    EXPECT_FALSE(mesa->model.ResultadosMostrados());
    // Every card is complete by now: the next claim takes the full card and ends the game.
    FijarCartones();
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer.back(), ePremio::bingo);
    Correr(3.5 * 6 + 2);
    EXPECT_TRUE(mesa->model.ResultadosMostrados());
    EXPECT_EQ(Eventos("ball").size(), 75u);
}

// A game with bots must end even when nobody claims the full card after the last ball (a player
// with no cards, or one who walked away): the bots go on looking every 2–3 s until one takes it.
TEST_F(BucleTest, AfterTheLastBallTheBotsKeepLookingUntilTheFullCardIsWon) {
    Config cfg;
    cfg.numCartones = 0;
    cfg.numBots = 2;
    cfg.nivelBots = -1; // they never look while the balls are drawn
    Construir(cfg);
    Frame();
    mesa->model.autoPlay = true;
    ASSERT_TRUE(CorrerHasta([&] { return Eventos("ball").size() == 75u; }, 200));
    Correr(3.0 + kTol); // the last ball's own check has come and gone
    EXPECT_TRUE(mesa->model.Disponible(ePremio::bingo));
    mesa->model.lBots[1]->pComprobar = 100.0f; // the second bot now looks whenever it checks
    const double desde = Eventos("ball").back()["t"].get<double>();
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 60));
    auto premios = Eventos("prize");
    ASSERT_FALSE(premios.empty());
    EXPECT_EQ(premios.back()["prize"], "bingo");
    EXPECT_EQ(premios.back()["winner"], "bot:Bot2");
    // One check 2–3 s later takes every prize left; the results follow its banners.
    EXPECT_LE(premios.back()["t"].get<double>() - desde, 3.0 + 3.0 + kTol);
    EXPECT_EQ(Eventos("game_end").size(), 1u);
    EXPECT_EQ(Eventos("ball").size(), 75u);
}

// The single player's last ball is called in full and gets the same claim window as every other
// ball: a prize it completes can still be claimed and is paid by the results.
TEST_F(BucleTest, SinglePlayerLastBallKeepsTheClaimWindowBeforeTheResults) {
    Construir(Config{}); // solo, no bots, speed 1
    ASSERT_TRUE(CorrerHasta([&] { return Eventos("ball").size() == 50u; }, 400));
    const double ultima = Eventos("ball").back()["t"].get<double>();
    Correr(1.0); // a person's reaction to the last ball
    EXPECT_FALSE(mesa->model.ResultadosMostrados());
    FijarCartones();
    Sacar(Fila(mesa->views.lCartones[0]->carton, 0));
    mesa->ClickBingo();
    const std::vector<ePremio> premios = mesa->model.lPremiosGanadosPlayer;
    ASSERT_FALSE(premios.empty());
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 60));
    auto fin = Eventos("game_end");
    ASSERT_EQ(fin.size(), 1u);
    // Paid: every prize of the claim, each with the first-claim bonus.
    int32_t cartones = 0;
    for (ePremio p : premios)
        cartones += mesa->model.aPremiosCartones[static_cast<size_t>(p)] + mesa->model.catonesExtra1;
    EXPECT_EQ(fin[0]["cards_won"], cartones);
    // The window is the ball interval (7 s at speed 1), then the banners' time and 0.7 s.
    const double n = static_cast<double>(premios.size());
    EXPECT_NEAR(fin[0]["t"].get<double>() - ultima, 7.0 + 3.5 * n + 0.7, kTol);
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), premios.size());
    EXPECT_LT(banners.back()["t"].get<double>() + 3.0, fin[0]["t"].get<double>());
}

// Automatic play has a short interval: the last ball still waits for its whole call-out (3 s).
TEST_F(BucleTest, SinglePlayerLastBallWaitsForItsCallOut) {
    Construir(Config{});
    Frame();
    mesa->model.autoPlay = true;
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 200));
    const double ultima = Eventos("ball").back()["t"].get<double>();
    EXPECT_NEAR(Eventos("game_end").back()["t"].get<double>() - ultima, 3.0 + 0.7, kTol);
}

TEST_F(BucleTest, OnlineMemberDrawsNothingAndHidesTheSpeed) {
    Config cfg;
    cfg.tipo = eTipo_partida::multi;
    cfg.usuario = eTipo_usuario::usuario;
    Construir(cfg);
    engine::Node& vel = mesa->GetNode().AddChild("Velocidad");
    mesa->views.goVelocidad = &vel;
    Correr(20);
    EXPECT_TRUE(Eventos("ball").empty());
    EXPECT_FALSE(vel.IsActiveSelf());
    EXPECT_EQ(mesa->model.ObtModo(), eModoMesa::MiembroOnline);
    // The room's list arrives: the newest number is shown once.
    mesa->model.bingo.EstablecerBolasSalidas({42, 7});
    mesa->ActualizarBolasOnline();
    mesa->ActualizarBolasOnline();
    EXPECT_EQ(mesa->model.ultimoNumOnline, 42);
    auto start = Analitica("start_game");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["params"]["game_mode_start"], "friends_mode_joined");
}

TEST_F(BucleTest, StartGameEventNamesTheModeAndTheTutorialSendsNone) {
    Config cfg;
    cfg.numCartones = 3;
    Construir(cfg);
    Frame();
    auto start = Analitica("start_game");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["params"]["cards_number_start"], 3);
    EXPECT_EQ(start[0]["params"]["replay_number_start"], 0);
    EXPECT_EQ(start[0]["params"]["game_mode_start"], "normal_mode");
}

TEST_F(BucleTest, TutorialSendsNoStartEvent) {
    Config cfg;
    cfg.tipo = eTipo_partida::tutorial;
    Construir(cfg);
    Frame();
    EXPECT_TRUE(Analitica("start_game").empty());
    EXPECT_EQ(mesa->model.numBolas, 75);
}

TEST_F(BucleTest, BackLeavesForTheMenuWithoutResults) {
    Construir(Config{});
    Correr(8);
    mesa->ClickBack();
    Correr(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Menu");
    EXPECT_TRUE(Eventos("game_end").empty());
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(BucleTest, FirstSoloGameOpensThePrizeListAndFreezesTime) {
    Config cfg;
    cfg.primeraPartida = true;
    Construir(cfg);
    Frame();
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::TutoPremios));
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.0f);
    EXPECT_EQ(GetPref(PrefsKeys::premios_tuto), 1);
    Correr(10);
    EXPECT_TRUE(Eventos("ball").empty());
    mesa->MostrarPopUpPremios(false);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
}

struct CasoCartones {
    int numCartones;
    size_t vistas;
};

void PrintTo(const CasoCartones& c, std::ostream* os) { *os << c.numCartones << " cards"; }

class CartonesTest : public BucleTest, public ::testing::WithParamInterface<CasoCartones> {};

TEST_P(CartonesTest, CardsAreChargedAndSurplusViewsRemoved) {
    Config cfg;
    cfg.numCartones = GetParam().numCartones;
    Construir(cfg);
    Frame();
    EXPECT_EQ(gm->ObtNumCartones(), 5 - GetParam().numCartones);
    EXPECT_EQ(mesa->views.lCartones.size(), GetParam().vistas);
    EXPECT_EQ(mesa->views.lGoPosCartones.size(), GetParam().vistas);
    if (GetParam().vistas == 1) {
        EXPECT_FLOAT_EQ(mesa->views.lCartones[0]->GetNode().scale.x, 1.0f);
    } else if (GetParam().vistas > 1) {
        EXPECT_FLOAT_EQ(mesa->views.lCartones[0]->GetNode().scale.x, 0.6f);
    }
    // Shown one every 0.3 s.
    for (size_t i = 0; i < mesa->views.lCartones.size(); ++i) {
        EXPECT_FALSE(mesa->views.lCartones[i]->GetNode().IsActiveSelf());
        Correr(0.3 + 2 * kFrame);
        EXPECT_TRUE(mesa->views.lCartones[i]->GetNode().IsActiveSelf());
        EXPECT_TRUE(mesa->views.lCartones[i]->carton.EstaGenerado());
    }
}

INSTANTIATE_TEST_SUITE_P(Numeros, CartonesTest,
                         ::testing::Values(CasoCartones{0, 0}, CasoCartones{1, 1}, CasoCartones{2, 2},
                                           CasoCartones{4, 4}));

} // namespace
