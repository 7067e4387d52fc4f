// Claims and awards: wrong claims and their locks, prize order, rewards and the first-prize
// bonus, banners, the end of the game, the tutorial, the claim hint and the bots.

#include "MesaFixture.h"

#include "rules/IRandom.h"
#include "table/Ctrl_BotGame.h"

#include <map>

namespace {

using namespace mesatest;

// Puts known numbers on a card, marks numbers as drawn, presses the claim button and checks the
// model, the views and the traced events. Preparar has to run first in most tests, because it
// waits for the cards before fixing their numbers. A claim changes the prizes and rewards at once,
// while banners, locks and the end of the game follow on game time, so the tests advance the clock
// with Correr before looking at those. Measured times may be off by four frames.
constexpr double kTol = 4 * kFrame;

class PremiosTest : public MesaTest {
protected:
    /// A solo table whose first card view is shown and holds the fixed card.
    void Preparar(Config cfg = {}) {
        Construir(cfg);
        // The wait is 0.4 s for one card and 0.7 s for two. That is well before the first ball,
        // due after 7 s at speed 1, so a test starts with nothing drawn.
        Correr(0.3 * cfg.numCartones + 0.1);
        FijarCartones();
    }
    // Returns the live card of the first view and does not check the list, so the table needs at
    // least one card.
    const Carton& Carton0() const { return mesa->views.lCartones[0]->carton; }
    std::vector<double> Tiempos(const std::string& ev) {
        std::vector<double> t;
        for (auto& e : Eventos(ev))
            t.push_back(e["t"].get<double>());
        return t;
    }
};

TEST_F(PremiosTest, ClaimBeforeTheFirstBallIsWrong) {
    Preparar();
    const int cartones = gm->ObtNumCartones();
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.noPremiosCastigos, 1);
    EXPECT_EQ(mesa->model.lPremiosDisponibles.size(), 6u);
    EXPECT_EQ(mesa->model.cartonesGanados, 0);
    EXPECT_EQ(mesa->model.expGanada, 0);
    EXPECT_TRUE(mesa->model.BingoBloqueado());
    EXPECT_TRUE(mesa->views.goNoPremio->IsActiveSelf());
    // A wrong claim costs waiting time but no cards.
    EXPECT_EQ(gm->ObtNumCartones(), cartones);
    auto taps = Analitica("bingo_tap");
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["params"]["bingo_OK"], "false");
    EXPECT_EQ(taps[0]["params"]["bingo_type"], "none");
}

TEST_F(PremiosTest, WrongClaimLocksGrowWithEachWrongClaim) {
    Preparar();
    // The lock lasts 4.5 + 3n seconds for the nth wrong claim: 7.5, 10.5 and 13.5. The countdown
    // shows only the 3n part, so it starts at 3, 6 and 9.
    const double esperados[] = {7.5, 10.5, 13.5};
    for (int n = 1; n <= 3; ++n) {
        const double t0 = Ahora();
        mesa->ClickBingo();
        ASSERT_EQ(mesa->model.noPremiosCastigos, n);
        // The button is checked half a second into the lock, when the countdown is visible and
        // still at its first number.
        Correr(0.5 + 2 * kFrame);
        EXPECT_FALSE(mesa->views.btnBingo->interactable);
        EXPECT_FALSE(mesa->views.goTxtBingo->IsActiveSelf());
        EXPECT_TRUE(mesa->views.txtBingoCuentaAtras->GetNode().IsActiveSelf());
        EXPECT_EQ(mesa->views.txtBingoCuentaAtras->text, std::to_string(3 * n));
        // A press while locked is ignored and does not lengthen the lock.
        mesa->ClickBingo();
        EXPECT_EQ(mesa->model.noPremiosCastigos, n);
        ASSERT_TRUE(CorrerHasta([&] { return !mesa->model.BingoBloqueado(); }, 20));
        EXPECT_NEAR(Ahora() - t0, esperados[n - 1], kTol);
        EXPECT_TRUE(mesa->views.btnBingo->interactable);
        EXPECT_TRUE(mesa->views.goTxtBingo->IsActiveSelf());
        EXPECT_FALSE(mesa->views.txtBingoCuentaAtras->GetNode().IsActiveSelf());
        EXPECT_FALSE(mesa->views.goNoPremio->IsActiveSelf());
        EXPECT_EQ(mesa->views.txtBingoCuentaAtras->text, "0");
    }
    auto locks = Eventos("lock");
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_DOUBLE_EQ(locks[2]["seconds"].get<double>(), 13.5);
}

TEST_F(PremiosTest, LineAndColumnInOneClaimGiveTwoBannersAndTheFirstPrizeBonusTwice) {
    Preparar();
    Sacar(Fila(Carton0(), 0));
    Sacar(Columna(Carton0(), 0));
    const double t0 = Ahora();
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, (std::vector<ePremio>{ePremio::line, ePremio::column}));
    // Each prize pays 1 card plus the bonus of 3. Both belong to the first successful claim, so
    // both get the bonus and the total is 8.
    EXPECT_EQ(mesa->model.cartonesGanados, 1 + 3 + 1 + 3);
    EXPECT_EQ(mesa->model.expGanada, 40);
    EXPECT_EQ(mesa->model.lPremiosDisponibles.size(), 4u);
    Correr(4.0);
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0]["prize"], "line");
    EXPECT_EQ(banners[1]["prize"], "column");
    EXPECT_NEAR(banners[0]["t"].get<double>() - t0, 0.0, kTol);
    EXPECT_NEAR(banners[1]["t"].get<double>() - banners[0]["t"].get<double>(), 3.5, kTol);
    EXPECT_FALSE(mesa->model.primerPremio);
    // A later claim pays no bonus: the diagonal completes the corners as well.
    std::vector<int> diag;
    // A cell without a number is not above zero and must not be drawn. Row 0 and column 0 already
    // hold three corners, so the cell at [4][4] adds the fourth and completes the corners together
    // with the diagonal.
    for (int i = 0; i < 5; ++i)
        if (Carton0().mNumeros[i][i] > 0)
            diag.push_back(Carton0().mNumeros[i][i]);
    Sacar(diag);
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer,
              (std::vector<ePremio>{ePremio::line, ePremio::column, ePremio::diagonal, ePremio::corners}));
    EXPECT_EQ(mesa->model.cartonesGanados, 8 + 1 + 1);
    auto taps = Analitica("bingo_tap");
    // The event is sent once per prize, not once per press: two claims of two prizes each give
    // four.
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_EQ(taps[0]["params"]["bingo_type"], "line");
    EXPECT_EQ(taps[2]["params"]["bingo_type"], "diagonal");
    EXPECT_EQ(taps[3]["params"]["bingo_type"], "corners");
}

TEST_F(PremiosTest, OutlineAndFullCardOpenTheResultsSevenPointSevenSecondsAfterTheClaim) {
    Preparar();
    // With only these two prizes left, a complete card wins two awards instead of six, which keeps
    // the banner times short and known.
    mesa->model.lPremiosDisponibles = {ePremio::outline, ePremio::bingo};
    Sacar(Todos(Carton0()));
    const double t0 = Ahora();
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, (std::vector<ePremio>{ePremio::outline, ePremio::bingo}));
    EXPECT_TRUE(mesa->model.lPremiosDisponibles.empty());
    Correr(1.0);
    EXPECT_FALSE(mesa->model.terminado); // set by the full card's banner, not by the claim
    Correr(3.0);
    EXPECT_TRUE(mesa->model.terminado);
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[1]["prize"], "bingo");
    EXPECT_NEAR(banners[1]["t"].get<double>() - t0, 3.5, kTol);
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 10));
    // Two banners of 3.5 s each and a closing wait of 0.7 s make 7.7 s.
    EXPECT_NEAR(Ahora() - t0, 7.7, kTol);
    auto fin = Eventos("game_end");
    ASSERT_EQ(fin.size(), 1u);
    // The outline pays 2 and the full card 4, each with the bonus of 3, so 12 in all.
    EXPECT_EQ(fin[0]["cards_won"], 2 + 3 + 4 + 3);
    EXPECT_EQ(fin[0]["exp_won"], 150);
    // The loop draws no more once the full card's banner is shown.
    const size_t bolas = Eventos("ball").size();
    // At one ball every 7 s, a loop still running would draw about four balls in this time.
    Correr(30);
    EXPECT_EQ(Eventos("ball").size(), bolas);
}

TEST_F(PremiosTest, PrizeMetOnTwoCardsIsAwardedOnce) {
    Config cfg;
    cfg.numCartones = 2;
    Preparar(cfg);
    // Both cards now hold the same numbers, so one row completes the line on each of them.
    mesa->views.lCartones[1]->carton = Carton0();
    Sacar(Fila(Carton0(), 1));
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, std::vector<ePremio>{ePremio::line});
    EXPECT_EQ(mesa->model.cartonesGanados, 1 + 3);
    EXPECT_EQ(Eventos("prize").size(), 1u);
    // Claiming it again finds nothing left: a wrong claim.
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.noPremiosCastigos, 1);
}

TEST_F(PremiosTest, PrizeTakenByAnotherIsNoLongerClaimable) {
    Preparar();
    Sacar(Fila(Carton0(), 0));
    // The line leaves the available prizes under another winner's name before the player claims,
    // so a completed row no longer helps.
    mesa->QuitarPremio(ePremio::line, std::string("alguien"));
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.noPremiosCastigos, 1);
    EXPECT_TRUE(mesa->model.lPremiosGanadosPlayer.empty());
}

TEST_F(PremiosTest, ZeroCardsMakeEveryClaimWrong) {
    Config cfg;
    cfg.numCartones = 0;
    Construir(cfg);
    Frame();
    EXPECT_TRUE(mesa->views.lCartones.empty());
    EXPECT_EQ(gm->ObtNumCartones(), 5);
    // With all 75 numbers drawn any card would be complete, so the wrong claim can only come from
    // having no cards.
    for (int n = 1; n <= 75; ++n)
        Sacar({n});
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.noPremiosCastigos, 1);
    EXPECT_EQ(mesa->model.lPremiosDisponibles.size(), 6u);
}

TEST_F(PremiosTest, TutorialHighlightsButNeverAwardsSoTheSamePrizeCanBeClaimedAgain) {
    Config cfg;
    cfg.tipo = eTipo_partida::tutorial;
    Preparar(cfg);
    EXPECT_EQ(gm->ObtNumCartones(), 4); // the tutorial charges too
    Sacar(Fila(Carton0(), 0));
    // Two presses in a row: a right claim sets no lock, or the second press would be ignored and
    // only one tap event would be found below.
    mesa->ClickBingo();
    mesa->ClickBingo();
    EXPECT_EQ(mesa->model.noPremiosCastigos, 0);
    EXPECT_EQ(mesa->model.lPremiosDisponibles.size(), 6u);
    EXPECT_TRUE(mesa->model.lPremiosGanadosPlayer.empty());
    EXPECT_EQ(mesa->model.cartonesGanados, 0);
    EXPECT_TRUE(Eventos("prize").empty());
    Correr(5);
    EXPECT_TRUE(Eventos("banner").empty());
    auto taps = Analitica("bingo_tap");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[1]["params"]["bingo_OK"], "true");
    EXPECT_EQ(taps[1]["params"]["bingo_type"], "line");
}

TEST_F(PremiosTest, PauseHoldsTheBannerWaitInASoloGame) {
    Preparar();
    Sacar(Fila(Carton0(), 0));
    Sacar(Columna(Carton0(), 0));
    mesa->ClickBingo();
    Correr(1.0);
    mesa->SetPausa(true);
    Correr(10.0);
    EXPECT_EQ(Eventos("banner").size(), 1u);
    mesa->SetPausa(false);
    // The second banner is due 3.5 s after the first and 1.0 s had run before the pause, so 2.5 s
    // remain. The 10 s of pause must not count towards it.
    Correr(2.6);
    EXPECT_EQ(Eventos("banner").size(), 2u);
}

TEST_F(PremiosTest, ClaimHintStopsTheGameUntilPressedAndItsClaimAwards) {
    Config cfg;
    cfg.primeraPartida = true;
    // Preparar does not fit here: the prize list of a first game stops time, so the wait for the
    // cards has to come after it is closed.
    Construir(cfg);
    Frame();
    mesa->MostrarPopUpPremios(false); // the prize list of a first game
    Correr(0.4);
    FijarCartones();
    Sacar(Fila(Carton0(), 0));
    // The next draw starts the check; 3 s later the hint stops the game.
    ASSERT_TRUE(CorrerHasta([&] { return !Eventos("ball").empty(); }, 10));
    Correr(3.1);
    EXPECT_TRUE(mesa->views.goPressBingo->IsActiveSelf());
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.0f);
    EXPECT_EQ(GetPref(PrefsKeys::tuto_bingo), 1);
    const size_t bolas = Eventos("ball").size();
    // At speed 1 this is time for at least two more balls, so an unchanged count shows that the
    // game stands still.
    Correr(20);
    EXPECT_EQ(Eventos("ball").size(), bolas);
    // Pressing the hint closes it, restarts time and makes the claim itself; no separate press of
    // the claim button follows.
    mesa->ClickTutoPressBingo();
    EXPECT_FALSE(mesa->views.goPressBingo->IsActiveSelf());
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
    ASSERT_FALSE(mesa->model.lPremiosGanadosPlayer.empty());
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer[0], ePremio::line);
    // Shown once per device.
    Correr(30);
    EXPECT_EQ(Eventos("hint").size(), 1u);
}

TEST_F(PremiosTest, BotThatAlwaysLooksWinsEveryPrizeOnceAndEndsTheGame) {
    Config cfg;
    cfg.numBots = 2;
    cfg.nivelBots = 20;
    Preparar(cfg);
    mesa->model.autoPlay = true;
    // Autoplay draws a ball every 7/3 s, so all 75 take about 175 s and the limit of 400 s leaves
    // room for the banners.
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 400));
    std::map<std::string, int> veces;
    for (auto& p : Eventos("prize"))
        ++veces[p["prize"].get<std::string>()];
    for (const char* nombre : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        EXPECT_EQ(veces[nombre], 1) << nombre;
    // Which bot wins a prize depends on the cards and the draw, so only the sum over the bots is
    // fixed. The player never claims here.
    size_t premiosBots = 0;
    for (auto& bot : mesa->model.lBots)
        premiosBots += bot->lPremios.size();
    EXPECT_EQ(premiosBots, 6u);
    // The end comes 0.7 s after the full card's banner.
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.back()["prize"], "bingo");
    // When the player wins the full card the gap is longer: in the outline test it is 7.7 - 3.5 =
    // 4.2 s.
    EXPECT_NEAR(Eventos("game_end")[0]["t"].get<double>() - banners.back()["t"].get<double>(), 0.7, kTol);
}

TEST_F(PremiosTest, PlayerClaimBeforeTheBotsCheckKeepsThePrizeFromThem) {
    Config cfg;
    cfg.numBots = 1;
    cfg.nivelBots = 20;
    Preparar(cfg);
    // The bot shares the player's card, so both meet the line on the same ball.
    mesa->model.lBots[0]->lCartones[0] = Carton0();
    // The loop's own ball starts the bot's delayed check. The row is completed and claimed right
    // after it, before that check is due.
    ASSERT_TRUE(CorrerHasta([&] { return !Eventos("ball").empty(); }, 10));
    Sacar(Fila(Carton0(), 0));
    mesa->ClickBingo();
    // Bots check 2 to 3 s after a ball, so by now the bot has looked and found the line gone. The
    // next ball is still several seconds away.
    Correr(3.5);
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, std::vector<ePremio>{ePremio::line});
    EXPECT_TRUE(mesa->model.lBots[0]->lPremios.empty());
}

} // namespace
