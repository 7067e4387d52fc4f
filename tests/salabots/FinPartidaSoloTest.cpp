// The single-player end: the extra-balls offer, its reward and its refusal.

#include "SalaFixture.h"

#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "table/FinPartidaSolo.h"

namespace {

using salatest::AdsDoble;
using salatest::SalaTest;

class FinSolo : public SalaTest {
protected:
    void Empezar() {
        intervaloBolas = 1.0f; // a ball a second: 50 balls in under a minute
        // The game setup and the ball interval are handed over before Abrir, because the table
        // starts from them.
        preparar = [](GameManager& g) {
            g.tipoPartida = eTipo_partida::solo;
            g.numCartones = 1;
            g.lBotsPartidaAct.clear();
        };
        Brevant::AdsManager::SetInstance(&ads);
        Abrir("Juego2");
        ASSERT_TRUE(mesa->model.singlePlayer);
        ASSERT_NE(mesa->views.finPartidaSolo, nullptr);
    }
    bool OfertaAbierta() const { return mesa->model.IsPopUpActive(InGamePopups::FinPartidaSolo); }
    void HastaLaOferta() {
        // Waits for either ending, since without a ready ad the offer never opens. Fifty balls at
        // one a second fit well within the limit of 120.
        ASSERT_TRUE(CorrerHasta([&] { return OfertaAbierta() || mesa->model.ResultadosMostrados(); }, 120));
    }
    AdsDoble ads;
};

TEST_F(FinSolo, NoRewardedAdReadyGoesStraightToTheResults) {
    ads.listo = false;
    Empezar();
    HastaLaOferta();
    Correr(1.0);
    EXPECT_FALSE(OfertaAbierta());
    EXPECT_TRUE(mesa->model.ResultadosMostrados());
    EXPECT_TRUE(Eventos("extra_balls_offer").empty());
    EXPECT_EQ(Eventos("ball").size(), 50u);
}

TEST_F(FinSolo, TheOfferShowsThePrizesWonAndTakesTouchesAfterItsMove) {
    Empezar();
    // The prizes are written straight into the model, so the panel's marks do not depend on which
    // balls come out.
    mesa->model.lPremiosGanadosPlayer = {ePremio::line, ePremio::corners};
    HastaLaOferta();
    ASSERT_TRUE(OfertaAbierta());
    FinPartidaSolo& fin = *mesa->views.finPartidaSolo;
    for (size_t i = 0; i < FinPartidaSolo::kNumLogros; ++i) {
        const bool ganado = i == static_cast<size_t>(ePremio::line) || i == static_cast<size_t>(ePremio::corners);
        EXPECT_EQ(fin.Ganado(i), ganado) << i;
        // Each prize has two pictures, child 1 for won and child 0 for not won, and exactly one of
        // them shows.
        EXPECT_EQ(fin._logros[i]->ChildAt(1)->IsActiveSelf(), ganado) << i;
        EXPECT_EQ(fin._logros[i]->ChildAt(0)->IsActiveSelf(), !ganado) << i;
    }
    EXPECT_FALSE(mesa->views.finPartidaSinglePlayer->interactable);
    // The panel refuses touches while it moves in; after 2.1 s it has arrived, fully opaque, and
    // accepts them.
    Correr(2.1);
    EXPECT_TRUE(mesa->views.finPartidaSinglePlayer->interactable);
    EXPECT_NEAR(mesa->views.finPartidaSinglePlayerTransform->position.y, -20.0f, 0.5f);
    EXPECT_NEAR(mesa->views.finPartidaSinglePlayer->alpha, 1.0f, 1e-3f);
}

TEST_F(FinSolo, TakingTheOfferWithTheRewardDrawsTenMoreBallsThenTheResultsWithoutASecondOffer) {
    ads.premiar = true;
    Empezar();
    HastaLaOferta();
    Correr(2.1);
    mesa->AnswerSinglePlayer(true);
    EXPECT_EQ(ads.rewardedRequests, 1);
    // The reward leaves -1 here, while the same answer without a reward leaves 1. The ball counter
    // restarts at 10, so the trace ends with 50 + 10 = 60 balls.
    EXPECT_EQ(mesa->model.extraballsPlayed, -1);
    EXPECT_EQ(mesa->model.bolasPartida, 10);
    EXPECT_EQ(mesa->views.numBolasText->text, "10");
    EXPECT_FALSE(mesa->views.playExtraBallButton->IsActiveSelf());
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 60));
    EXPECT_EQ(Eventos("ball").size(), 60u);
    // Still one offer after the extra balls ran out: the second ending goes directly to the
    // results.
    EXPECT_EQ(Eventos("extra_balls_offer").size(), 1u);
    EXPECT_FALSE(OfertaAbierta());
}

TEST_F(FinSolo, TakingTheOfferWithoutTheRewardLeavesThePanelUntilRefused) {
    ads.premiar = false;
    Empezar();
    HastaLaOferta();
    Correr(2.1);
    mesa->AnswerSinglePlayer(true);
    EXPECT_EQ(mesa->model.extraballsPlayed, 1);
    EXPECT_FALSE(mesa->views.playExtraBallButton->IsActiveSelf());
    // Time alone must not close the panel: without the reward the game waits for a refusal, even
    // though the play button is already gone.
    Correr(3.0);
    EXPECT_TRUE(OfertaAbierta());
    EXPECT_FALSE(mesa->model.ResultadosMostrados());
    mesa->AnswerSinglePlayer(false);
    Correr(1.2);
    EXPECT_FALSE(OfertaAbierta());
    EXPECT_TRUE(mesa->model.ResultadosMostrados());
    EXPECT_EQ(Eventos("ball").size(), 50u);
}

TEST_F(FinSolo, TheBackKeyRefusesTheOfferOnceThePanelTakesTouches) {
    Empezar();
    HastaLaOferta();
    // The key press is handled in the frame that follows, so each press needs a Frame before its
    // effect is checked.
    eng->GetInput().BackKey(); // still moving in: ignored
    Frame();
    EXPECT_TRUE(OfertaAbierta());
    Correr(2.1);
    eng->GetInput().BackKey();
    Frame();
    Correr(1.2);
    EXPECT_FALSE(OfertaAbierta());
    EXPECT_TRUE(mesa->model.ResultadosMostrados());
    // Refusing must not request an ad.
    EXPECT_EQ(ads.rewardedRequests, 0);
}

} // namespace
