// The table model without the engine: set-up of the five cases, claims and awards, rewards, the
// lock, speeds, popup flags, the bots' decisions, the timeline and the result record.

#include "rules/IRandom.h"
#include "rules/SeededRandom.h"
#include "shell/DatosBot.h"
#include "table/TableModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

/// A fixed card: column c holds 15c+1 … 15c+5 from the top, free centre.
Carton CartonFijo() {
    Carton c;
    // Cell (f, col) gets 15·col + 1 + f, so row 0 reads 1, 16, 31, 46, 61 and column 1 reads 16 to
    // 20. No number repeats, so drawing one row marks nothing in another.
    for (int f = 0; f < 5; ++f)
        for (int col = 0; col < 5; ++col)
            c.mNumeros[f][col] = 15 * col + 1 + f;
    // The loop has just written 33 here, so the zero must come after it. Fila and Columna skip
    // zeros and give four numbers through the centre.
    c.mNumeros[2][2] = 0;
    return c;
}

// Puts numbers straight into the drawn list, newest first, without SacarBola, so bolasPartida and
// numPremiosDadosEnBola do not move. Numbers already out are skipped, which lets a test draw a row
// and a column that share a cell.
void Sacar(TableModel& m, const std::vector<int>& nums) {
    for (int n : nums)
        if (!m.bingo.BolaSalida(n))
            m.bingo.lBolasSalidas.insert(m.bingo.lBolasSalidas.begin(), n);
}

// Numbers of row f from left to right without the free centre: row 2 of the fixed card gives 3,
// 18, 48, 63.
std::vector<int> Fila(const Carton& c, int f) {
    std::vector<int> v;
    for (int col = 0; col < 5; ++col)
        if (c.mNumeros[f][col] > 0)
            v.push_back(c.mNumeros[f][col]);
    return v;
}

// Numbers of a column from the top, again without the free centre: column 2 of the fixed card
// gives 31, 32, 34, 35.
std::vector<int> Columna(const Carton& c, int col) {
    std::vector<int> v;
    for (int f = 0; f < 5; ++f)
        if (c.mNumeros[f][col] > 0)
            v.push_back(c.mNumeros[f][col]);
    return v;
}

// A solo game ready to draw. Setup alone leaves the drum empty, and SacarBola would return -1, so
// Iniciar has to follow it.
TableModel Solo(bool conBots, int32_t cartones = 1) {
    TableModel m;
    m.Setup(eTipo_partida::solo, eTipo_usuario::creador, cartones, conBots);
    m.bingo.Iniciar(TableModel::kNumBolas);
    return m;
}

// ---------------------------------------------------------------- set-up

struct CasoModo {
    eTipo_partida tipo;
    eTipo_usuario usuario;
    bool bots;
    eModoMesa modo;
    // Expected start value of both bolasPartida, which falls with the draws, and numBolas.
    int32_t bolas;
    bool dibuja;
    // False for the tutorial and for an online member; an online creator's pause does freeze time.
    bool pausaCongela;
};

class ModoMesa : public ::testing::TestWithParam<CasoModo> {};

// Only Setup runs here, so everything checked is decided before the drum is filled or a ball is
// drawn.
TEST_P(ModoMesa, TheKindOfGameFixesTheCaseTheBallsAndWhatThePauseFreezes) {
    const CasoModo c = GetParam();
    TableModel m;
    m.Setup(c.tipo, c.usuario, 2, c.bots);
    EXPECT_EQ(m.ObtModo(), c.modo);
    EXPECT_EQ(m.bolasPartida, c.bolas);
    EXPECT_EQ(m.numBolas, c.bolas);
    // The flag means solo without bots, not solo in general: the SoloConBots row expects false.
    EXPECT_EQ(m.singlePlayer, c.modo == eModoMesa::SinglePlayer);
    EXPECT_EQ(m.DrawsBalls(), c.dibuja);
    EXPECT_EQ(m.PauseFreezesTime(), c.pausaCongela);
    EXPECT_EQ(m.lPremiosDisponibles, (std::vector<ePremio>{ePremio::line, ePremio::column, ePremio::diagonal,
                                                           ePremio::corners, ePremio::outline, ePremio::bingo}));
}

// A solo game splits into two modes by its bots flag and an online game into two by the kind of
// user. Only solo without bots is cut to 50 balls.
INSTANTIATE_TEST_SUITE_P(
    Casos, ModoMesa,
    ::testing::Values(
        CasoModo{eTipo_partida::solo, eTipo_usuario::creador, true, eModoMesa::SoloConBots, 75, true, true},
        CasoModo{eTipo_partida::solo, eTipo_usuario::creador, false, eModoMesa::SinglePlayer, 50, true, true},
        CasoModo{eTipo_partida::tutorial, eTipo_usuario::creador, false, eModoMesa::Tutorial, 75, true, false},
        CasoModo{eTipo_partida::multi, eTipo_usuario::creador, false, eModoMesa::CreadorOnline, 75, true, true},
        CasoModo{eTipo_partida::multi, eTipo_usuario::usuario, false, eModoMesa::MiembroOnline, 75, false, false}));

TEST(TableModelSetup, CardsAreClampedToZeroToFour) {
    TableModel m;
    m.Setup(eTipo_partida::solo, eTipo_usuario::creador, 9, false);
    EXPECT_EQ(m.ObtNumCartonesPartida(), 4);
    // The second Setup on the same model must replace the earlier count of 4, not keep it.
    m.Setup(eTipo_partida::solo, eTipo_usuario::creador, -2, false);
    EXPECT_EQ(m.ObtNumCartonesPartida(), 0);
}

// ---------------------------------------------------------------- claims and awards

TEST(TableModelClaims, OrderingPutsPrizesInValueOrderKeepingEqualOnesInInputOrder) {
    // The line appears twice and the full card comes first, so dropping duplicates or keeping the
    // input order would both fail.
    const std::vector<ePremio> entrada{ePremio::bingo, ePremio::line, ePremio::outline, ePremio::line, ePremio::column};
    EXPECT_EQ(TableModel::OrdenarPremios(entrada),
              (std::vector<ePremio>{ePremio::line, ePremio::line, ePremio::column, ePremio::outline, ePremio::bingo}));
    EXPECT_TRUE(TableModel::OrdenarPremios({}).empty());
}

TEST(TableModelClaims, PrizesMetOnSeveralCardsAreCountedOnceAndOnlyWhileAvailable) {
    TableModel m = Solo(false, 2);
    // Two equal cards meet the same prizes together; counting per card would list the line twice.
    const Carton a = CartonFijo(), b = CartonFijo();
    EXPECT_TRUE(m.PrizesMetBy({&a, &b}).empty()); // before the first ball
    // Row 0 and column 0 share the number 1, so the two calls put nine balls out, enough for a
    // line and a column but no diagonal, corners or outline.
    Sacar(m, Fila(a, 0));
    Sacar(m, Columna(a, 0));
    EXPECT_EQ(m.PrizesMetBy({&a, &b}), (std::vector<ePremio>{ePremio::line, ePremio::column}));
    ASSERT_TRUE(m.QuitarPremio(ePremio::line));
    // With the line taken, the same drawn balls give only the column. A null card in the list is
    // passed over.
    EXPECT_EQ(m.PrizesMetBy({&a, nullptr}), std::vector<ePremio>{ePremio::column});
    EXPECT_TRUE(m.PrizesMetBy({}).empty()); // no cards: every claim is wrong
}

TEST(TableModelClaims, APrizeIsTakenOutOnceByItsFirstWinner) {
    TableModel m = Solo(true);
    EXPECT_TRUE(m.QuitarPremio(ePremio::corners));
    // The false result tells a later claimant that the prize has gone; the list loses one entry,
    // from six to five, and not two.
    EXPECT_FALSE(m.QuitarPremio(ePremio::corners));
    EXPECT_FALSE(m.Disponible(ePremio::corners));
    EXPECT_EQ(m.lPremiosDisponibles.size(), 5u);
}

TEST(TableModelClaims, EveryPrizeBeforeTheFirstBannerGetsTheBonusThenOnlyItsValue) {
    TableModel m = Solo(false);
    // Awarding does not clear primerPremio, BannerShown does. Two prizes awarded before the first
    // banner therefore both count as first: 1 card of value plus 3 of bonus each, 8 in all.
    m.ObtExpCartonsPremio(ePremio::line);
    m.ObtExpCartonsPremio(ePremio::column);
    EXPECT_EQ(m.cartonesGanados, 1 + 3 + 1 + 3);
    EXPECT_EQ(m.expGanada, 40);
    m.BannerShown(ePremio::line);
    EXPECT_FALSE(m.primerPremio);
    EXPECT_FALSE(m.terminado); // only the full card's banner stops the loop
    // The bonus has ended with the banner, so the full card adds just its 4 cards and 100
    // experience: 8 + 4 = 12 and 40 + 100 = 140.
    m.ObtExpCartonsPremio(ePremio::bingo);
    EXPECT_EQ(m.cartonesGanados, 8 + 4);
    EXPECT_EQ(m.expGanada, 140);
    EXPECT_EQ(m.lPremiosGanadosPlayer, (std::vector<ePremio>{ePremio::line, ePremio::column, ePremio::bingo}));
    m.BannerShown(ePremio::bingo);
    EXPECT_TRUE(m.terminado);
    // No ball has been drawn, so it is terminado, not an empty count, that ends the loop here.
    EXPECT_TRUE(m.LoopOver());
}

TEST(TableModelClaims, WrongClaimsLockForLongerEachTime) {
    TableModel m = Solo(false);
    // Each call adds one to noPremiosCastigos and returns the lock for that count, 3 more than the
    // one before: 7.5, 10.5, 13.5.
    EXPECT_DOUBLE_EQ(m.CountWrongClaim(), 7.5);
    EXPECT_DOUBLE_EQ(m.CountWrongClaim(), 10.5);
    EXPECT_DOUBLE_EQ(m.CountWrongClaim(), 13.5);
    EXPECT_EQ(m.noPremiosCastigos, 3);
}

// ---------------------------------------------------------------- speed and popups

struct CasoVelocidad {
    float actual;
    float siguiente;
};

class VelocidadModelo : public ::testing::TestWithParam<CasoVelocidad> {};

TEST_P(VelocidadModelo, NextSpeedWrapsAndStartsOverFromAnUnlistedSpeed) {
    TableModel m;
    // Written directly to the field, so the model can hold a speed such as 1.25 that is not in its
    // list.
    m.velAct = GetParam().actual;
    float v = 0.0f;
    ASSERT_TRUE(m.NextSpeed(v));
    EXPECT_FLOAT_EQ(v, GetParam().siguiente);
}

// 2.0 is the last speed and wraps to 0.5; 1.25 is not listed and also goes to the first, not to
// its nearest neighbour.
INSTANTIATE_TEST_SUITE_P(Lista, VelocidadModelo,
                         ::testing::Values(CasoVelocidad{2.0f, 0.5f}, CasoVelocidad{0.5f, 1.0f},
                                           CasoVelocidad{1.0f, 1.5f}, CasoVelocidad{1.25f, 0.5f}));

TEST(TableModelSpeed, AnEmptyListOffersNoSpeedAndBadSpeedsAreRefused) {
    TableModel m;
    m.lVelocidadesDisponibles.clear();
    // A value no list offers, to show that a failed NextSpeed leaves the output argument as it
    // was.
    float v = 3.0f;
    EXPECT_FALSE(m.NextSpeed(v));
    EXPECT_FLOAT_EQ(v, 3.0f);
    // NaN compares false with everything, so a check that only rejects values below or above the
    // limits would let it through.
    for (float mala : {0.0f, -1.0f, 101.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(TableModel::ValidSpeed(mala)) << mala;
    EXPECT_TRUE(TableModel::ValidSpeed(0.5f));
}

TEST(TableModelPopups, FlagsByNameAndTheBackKeyRule) {
    TableModel m;
    EXPECT_TRUE(m.AreAllPopUpInactive());
    InGamePopups p{};
    ASSERT_TRUE(TableModel::PopupDeNombre("TutoPremios", p));
    EXPECT_EQ(p, InGamePopups::TutoPremios);
    // An unknown name is reported by the return value, so callers must check it before using p.
    EXPECT_FALSE(TableModel::PopupDeNombre("Chat", p));
    m.SetPopUpActive(InGamePopups::Matrix, true);
    EXPECT_TRUE(m.IsPopUpActive(InGamePopups::Matrix));
    EXPECT_FALSE(m.AreAllPopUpInactive());
    m.SetPopUpActive(InGamePopups::Matrix, false);
    EXPECT_TRUE(m.AreAllPopUpInactive());
}

// ---------------------------------------------------------------- the timeline

TEST(TableModelTimeline, TwoPrizesOnABallAddSevenSecondsToTheInterval) {
    TableModel m = Solo(true);
    m.velAct = 2.0f;
    // The interval is 7 s divided by the speed: 7 / 2 = 3.5.
    EXPECT_DOUBLE_EQ(m.IntervalSeconds(), 3.5);
    // Set by hand in place of two awards; each adds 3.5 s of waiting, 7 in total, on top of the
    // interval.
    m.numPremiosDadosEnBola = 2;
    EXPECT_DOUBLE_EQ(m.IntervalSeconds() + m.PrizeWaitSeconds(), 3.5 + 7.0);
    EXPECT_DOUBLE_EQ(m.BannerWaitSeconds(1), 3.5);
    EXPECT_DOUBLE_EQ(m.EndWaitSeconds(), 7.7);
    m.autoPlay = true; // one short wait whatever the speed
    EXPECT_NEAR(m.IntervalSeconds(), 7.0 / 3.0, 1e-6);
}

TEST(TableModelTimeline, ADrawResetsThePrizesOfTheBallAndCountsDown) {
    TableModel m = Solo(false);
    // A leftover from the previous ball: if the draw did not clear it, the next interval would be
    // lengthened for prizes already shown.
    m.numPremiosDadosEnBola = 2;
    const int32_t num = m.SacarBola();
    EXPECT_GE(num, 1);
    EXPECT_LE(num, 75);
    EXPECT_TRUE(m.bingo.BolaSalida(num));
    EXPECT_EQ(m.bolasPartida, 49);
    EXPECT_EQ(m.numPremiosDadosEnBola, 0);
    EXPECT_FLOAT_EQ(m.BallsLeftFraction(), 49.0f / 50.0f);
    TableModel vacio; // an empty drum ends the balls
    // No Iniciar follows, so there is nothing to draw. SacarBola then returns -1 and drops the
    // count from 75 to 0, which keeps a loop on the ball count from waiting for balls that cannot
    // come.
    vacio.Setup(eTipo_partida::solo, eTipo_usuario::creador, 1, true);
    EXPECT_EQ(vacio.SacarBola(), -1);
    EXPECT_EQ(vacio.bolasPartida, 0);
}

TEST(TableModelTimeline, OnlyTheSinglePlayersLastBallOpensTheClaimWindow) {
    TableModel m = Solo(false);
    // 49 of the 50 balls; one is still to come, so the window must stay shut.
    for (int i = 0; i < 49; ++i)
        m.SacarBola();
    EXPECT_FALSE(m.LastBallOfSinglePlayer());
    m.SacarBola();
    EXPECT_TRUE(m.LastBallOfSinglePlayer());
    // A finished game closes the window even though the last ball is out.
    m.terminado = true;
    EXPECT_FALSE(m.LastBallOfSinglePlayer());
    TableModel conBots = Solo(true);
    // The count alone is not enough: with bots in the game the last ball opens no window.
    conBots.bolasPartida = 0;
    EXPECT_FALSE(conBots.LastBallOfSinglePlayer());
}

TEST(TableModelTimeline, BotsKeepCheckingOnlyAfterTheLastBallWhileTheFullCardIsLeft) {
    TableModel m = Solo(true);
    // The check needs bots, no balls left and the full card still available; the steps below
    // change one condition at a time.
    m.IniciarBots({std::make_shared<DatosBot>(DatosBot{"A", "a.png", 1})});
    EXPECT_FALSE(m.BotsKeepChecking()); // balls left
    m.bolasPartida = 0;
    EXPECT_TRUE(m.BotsKeepChecking());
    m.QuitarPremio(ePremio::bingo);
    EXPECT_FALSE(m.BotsKeepChecking()); // the full card is taken: the end is on its way
    TableModel sinBots = Solo(false);
    sinBots.bolasPartida = 0;
    EXPECT_FALSE(sinBots.BotsKeepChecking());
}

TEST(TableModelTimeline, TheEndStartsOnce) {
    TableModel m = Solo(true);
    EXPECT_FALSE(m.Ending());
    // Only the first caller gets true, so when several paths reach the end just one of them runs
    // it.
    EXPECT_TRUE(m.StartEnding());
    EXPECT_FALSE(m.StartEnding());
    EXPECT_TRUE(m.Ending());
}

// ---------------------------------------------------------------- bots

struct CasoBot {
    int nivel;
    int mira; // of 100 draws 0..99
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct is printed as raw bytes.
void PrintTo(const CasoBot& c, std::ostream* os) { *os << "level " << c.nivel << " looks " << c.mira << "/100"; }

class BotMiraTest : public ::testing::TestWithParam<CasoBot> {};

// Every draw value once: the bot looks for exactly (5·level + 1) of them, capped at 100.
class Secuencia final : public IRandom {
public:
    // Ignores the bounds and counts up, so a hundred decisions see 0 to 99 once each. This needs
    // DecideMirar to draw once per call.
    int32_t Range(int32_t, int32_t) override { return n++; }
    float Value() override { return 0.0f; }
    int32_t n = 0;
};

TEST_P(BotMiraTest, BotLooksWithChanceFromItsLevel) {
    Secuencia secuencia;
    Ctrl_BotGame bot;
    bot.nivel = GetParam().nivel;
    // Level 1 gives 5, and the draws 0 to 5 make the bot look, six of them: the limit itself
    // counts.
    bot.pComprobar = static_cast<float>(GetParam().nivel) * 5.0f;
    int mira = 0;
    for (int i = 0; i < 100; ++i)
        mira += bot.DecideMirar(secuencia) ? 1 : 0;
    EXPECT_EQ(mira, GetParam().mira);
}

// Level 19 reaches 96, the highest count below the cap; at levels 20 and 35 the formula would give
// 101 and 176, and both stop at 100.
INSTANTIATE_TEST_SUITE_P(Niveles, BotMiraTest,
                         ::testing::Values(CasoBot{1, 6}, CasoBot{10, 51}, CasoBot{19, 96}, CasoBot{20, 100},
                                           CasoBot{35, 100}));

TEST(TableModelBots, ABotThatLooksClaimsWhatItsCardMeetsInPrizeOrder) {
    TableModel m = Solo(true);
    Ctrl_BotGame bot;
    bot.lCartones = {CartonFijo()};
    // Every draw makes the bot look, so the seed below has no influence.
    bot.pComprobar = 100.0f;
    // The column is completed before the row, yet the line is expected first: claims follow prize
    // value, not drawing order.
    Sacar(m, Columna(bot.lCartones[0], 1));
    Sacar(m, Fila(bot.lCartones[0], 4));
    SeededRandom r(1);
    EXPECT_EQ(m.BotClaims(bot, r), (std::vector<ePremio>{ePremio::line, ePremio::column}));
    // BotClaims only reports; the column is still there on the next call because nobody has taken
    // it out.
    m.QuitarPremio(ePremio::line);
    EXPECT_EQ(m.BotClaims(bot, r), std::vector<ePremio>{ePremio::column});
    // Zero would not do, since a draw of 0 would still look.
    bot.pComprobar = -1.0f; // never looks
    EXPECT_TRUE(m.BotClaims(bot, r).empty());
}

// ---------------------------------------------------------------- the result

TEST(TableModelResult, TheRecordCarriesWinningsPrizesAndTheStandingsInTableOrder) {
    TableModel m = Solo(true, 3);
    m.IniciarBots({std::make_shared<DatosBot>(DatosBot{"Misu", "pictures/bot_1.png", 4}),
                   std::make_shared<DatosBot>(DatosBot{"Bruno", "pictures/bot_2.png", 7})});
    m.ObtExpCartonsPremio(ePremio::line);
    // The bot's prize is placed directly, to see it arrive in that bot's standing and not in the
    // player's.
    m.lBots[1]->lPremios = {ePremio::bingo};
    const GameResult r = m.Result();
    EXPECT_EQ(r.cartonesGanados, 4);
    EXPECT_EQ(r.expGanada, 20);
    EXPECT_EQ(r.tipoPartida, eTipo_partida::solo);
    // The user is creador here too, but a solo game has no room; the online record below expects
    // true.
    EXPECT_FALSE(r.roomCreator);
    EXPECT_EQ(r.numCartones, 3);
    EXPECT_EQ(r.aPremiosCartones, m.aPremiosCartones);
    // The player comes first, then the bots in the order given to IniciarBots.
    ASSERT_EQ(r.standings.size(), 3u);
    EXPECT_TRUE(r.standings[0].isPlayer);
    EXPECT_EQ(r.standings[0].prizes, std::vector<ePremio>{ePremio::line});
    EXPECT_EQ(r.standings[1].name, "Misu");
    EXPECT_EQ(r.standings[1].level, 4);
    EXPECT_EQ(r.standings[1].picture, "pictures/bot_1.png");
    EXPECT_EQ(r.standings[2].prizes, std::vector<ePremio>{ePremio::bingo});
}

TEST(TableModelResult, OnlineAndTutorialRecordsHaveNoLocalStandings) {
    TableModel m;
    m.Setup(eTipo_partida::multi, eTipo_usuario::creador, 1, false);
    EXPECT_TRUE(m.Result().roomCreator);
    EXPECT_TRUE(m.Result().standings.empty()); // the room's members are added by the table
    // Set up again on the same model, so nothing of the online game may remain in the record.
    m.Setup(eTipo_partida::tutorial, eTipo_usuario::creador, 1, false);
    EXPECT_EQ(m.Result().tipoPartida, eTipo_partida::tutorial);
    EXPECT_TRUE(m.Result().standings.empty());
}

} // namespace
