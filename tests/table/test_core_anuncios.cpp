// The table's rewarded-ad paths with an ad manager that has an ad ready: the single-player
// extra balls, and the refusal of the offer.

#include "MesaFixture.h"

#include "services/ads/AdsManager.h"

#include <set>

namespace {

using namespace mesatest;

/// Has a rewarded ad ready and, when shown, reports the reward at once (or never).
class AnunciosListos : public Brevant::AdsManager {
public:
    bool IsRewardedAdLoaded() const override { return true; }
    void ShowRewarded(std::function<void()> onRewardEarned) override {
        ++rewardedRequests;
        if (premiar && onRewardEarned)
            onRewardEarned();
    }
    bool premiar = true;
};

class AnunciosTest : public MesaTest {
protected:
    void SetUp() override {
        MesaTest::SetUp();
        Brevant::AdsManager::SetInstance(&anuncios);
    }
    void TearDown() override {
        Brevant::AdsManager::SetInstance(nullptr);
        MesaTest::TearDown();
    }
    void HastaLaOferta() {
        Construir(Config{});
        Frame();
        mesa->model.autoPlay = true;
        ASSERT_TRUE(CorrerHasta([&] { return mesa->model.IsPopUpActive(InGamePopups::FinPartidaSolo); }, 200));
        EXPECT_EQ(Eventos("ball").size(), 50u);
        EXPECT_FALSE(mesa->model.ResultadosMostrados());
    }
    AnunciosListos anuncios;
};

TEST_F(AnunciosTest, ExtraBallsAddTenMoreBallsOnceThenTheGameEnds) {
    HastaLaOferta();
    mesa->AnswerSinglePlayer(true);
    EXPECT_EQ(mesa->model.extraballsPlayed, -1);
    EXPECT_EQ(mesa->model.bolasPartida, 10);
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::FinPartidaSolo));
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 60));
    auto bolas = Eventos("ball");
    ASSERT_EQ(bolas.size(), 60u);
    std::set<int> distintas;
    for (auto& b : bolas)
        distintas.insert(b["n"].get<int>());
    EXPECT_EQ(distintas.size(), 60u);
    // The offer is made once per game.
    EXPECT_EQ(Eventos("extra_balls_offer").size(), 1u);
}

TEST_F(AnunciosTest, RefusingTheOfferEndsTheGame) {
    HastaLaOferta();
    mesa->AnswerSinglePlayer(false);
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.ResultadosMostrados(); }, 5));
    EXPECT_EQ(Eventos("ball").size(), 50u);
    EXPECT_EQ(mesa->model.extraballsPlayed, 0);
}

TEST_F(AnunciosTest, AnAdClosedWithoutTheRewardGrantsNoBalls) {
    anuncios.premiar = false;
    HastaLaOferta();
    mesa->AnswerSinglePlayer(true);
    EXPECT_EQ(mesa->model.extraballsPlayed, 1);
    Correr(30);
    EXPECT_EQ(mesa->model.bolasPartida, 0);
    EXPECT_EQ(Eventos("ball").size(), 50u);
    // A reward reported twice would grant the balls once only.
    mesa->PlayExtraBalls();
    mesa->PlayExtraBalls();
    EXPECT_EQ(mesa->model.bolasPartida, 10);
}

} // namespace
