// The daily gift, more-cards and out-of-cards popups, and the rewarded-button decorator.

#include "CarteraFixture.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"

using carteratest::CarteraTest;

namespace {

// Finds a button by node name anywhere below the popup, the popup's own node included. The search
// goes depth first and the first match wins, so names should be unique within a popup.
engine::Button& BotonDe(const engine::Component& c, const char* nombre) {
    engine::Node* n = nullptr;
    // Held in a std::function because the lambda calls itself, which it can do only through a
    // variable whose type is already known.
    std::function<engine::Node*(engine::Node&)> buscar = [&](engine::Node& nodo) -> engine::Node* {
        if (nodo.Name() == nombre)
            return &nodo;
        for (auto& h : nodo.Children())
            if (auto* r = buscar(*h))
                return r;
        return nullptr;
    };
    n = buscar(c.GetNode());
    EXPECT_NE(n, nullptr) << nombre;
    auto* b = n ? n->GetComponent<engine::Button>() : nullptr;
    EXPECT_NE(b, nullptr) << nombre;
    return *b;
}

// --- Daily gift -------------------------------------------------------------------------------

class DailyTest : public CarteraTest {
protected:
    // The popup is already open when a test body starts, with the fixture's wallet of 5. Totals
    // below follow from that: 5 + 3 = 8 for OK and 5 + 6 = 11 for the doubled gift.
    void SetUp() override {
        CarteraTest::SetUp();
        Escena([this](engine::Node& n) { daily = &ConstruirCartones1VezDia(n); });
        daily->Mostrar();
        Frame();
    }
    Ctrl_Cartones1VezDia* daily = nullptr;
};

TEST_F(DailyTest, OkGivesThreeAndCloses) {
    BotonDe(*daily, "ClickOkDaily").Click();
    EXPECT_EQ(Cartones(), 8);
    EXPECT_FALSE(daily->Abierto());
    EXPECT_EQ(ultimoCambio, 8);
}

TEST_F(DailyTest, DoubleWithoutAdDoesNothing) {
    auto& doble = BotonDe(*daily, "ClickDuplicarDaily");
    // The decorator dims and locks the button, and the handler itself checks as well.
    EXPECT_FALSE(doble.interactable);
    daily->ClickDuplicar();
    EXPECT_TRUE(daily->Abierto());
    EXPECT_EQ(Cartones(), 5);
    EXPECT_EQ(ads.mostradosRewarded, 0);
}

// ClickDuplicar just shows the ad; the six cards come with the reward, which also closes the
// popup.
TEST_F(DailyTest, DoubleWithRewardGivesSix) {
    ads.rewardedListo = true;
    daily->ClickDuplicar();
    EXPECT_EQ(ads.mostradosRewarded, 1);
    EXPECT_TRUE(daily->Abierto()) << "nothing is given before the reward";
    EXPECT_EQ(Cartones(), 5);
    ads.Recompensar();
    EXPECT_EQ(Cartones(), 11);
    EXPECT_FALSE(daily->Abierto());
    EXPECT_EQ(ultimoCambio, 11);
}

// Closing the ad early must not use up the day's gift: the popup stays and OK still pays its
// three.
TEST_F(DailyTest, AdClosedEarlyKeepsThePopupAndOkStillGivesThree) {
    ads.rewardedListo = true;
    daily->ClickDuplicar();
    ads.Cerrar();
    EXPECT_TRUE(daily->Abierto());
    EXPECT_EQ(Cartones(), 5);
    daily->ClickOk();
    EXPECT_EQ(Cartones(), 8);
}

// OK pays and closes while the ad's reward is still pending. The late reward then has to find the
// day paid: the total is 8, not 14.
TEST_F(DailyTest, RewardAfterOkDoesNotPayTheDayTwice) {
    ads.rewardedListo = true;
    daily->ClickDuplicar();
    daily->ClickOk();
    ads.Recompensar();
    EXPECT_EQ(Cartones(), 8);
}

TEST_F(DailyTest, RewardAfterTheSceneHasGoneIsLost) {
    ads.rewardedListo = true;
    daily->ClickDuplicar();
    // The frame after Destroy lets the removal take effect. The reward arrives with the popup
    // gone, so its callback must neither touch it nor pay.
    daily->GetNode().Destroy();
    Frame();
    ads.Recompensar();
    EXPECT_EQ(Cartones(), 5);
}

// --- More cards -------------------------------------------------------------------------------

class MasCartonesTest : public CarteraTest {
protected:
    // The popup is left closed, because the tests set the wallet or the ad first and the text is
    // filled in on opening.
    void SetUp() override {
        CarteraTest::SetUp();
        Escena([this](engine::Node& n) { mas = &ConstruirMasCartones(n); });
    }
    Ctrl_MasCartones* mas = nullptr;
};

// The first opening leaves "2" in the label, so the second proves that the number is read again
// and not kept.
TEST_F(MasCartonesTest, ShowsTheWalletEachTimeItOpens) {
    FijarCartones(2);
    mas->Mostrar();
    EXPECT_EQ(mas->txtCartones->text, "2");
    mas->Ocultar();
    FijarCartones(0);
    mas->Mostrar();
    EXPECT_EQ(mas->txtCartones->text, "0");
}

// The label is brought up to 4 as well as the wallet, although the popup closes on the same
// reward.
TEST_F(MasCartonesTest, RewardGivesFourAndCloses) {
    FijarCartones(0);
    ads.rewardedListo = true;
    mas->Mostrar();
    Frame();
    BotonDe(*mas, "ClickGetMore").Click();
    EXPECT_TRUE(mas->Abierto());
    ads.Recompensar();
    EXPECT_EQ(Cartones(), 4);
    EXPECT_EQ(mas->txtCartones->text, "4");
    EXPECT_FALSE(mas->Abierto());
    EXPECT_EQ(ultimoCambio, 4);
}

TEST_F(MasCartonesTest, GetMoreWithoutAdDoesNothing) {
    mas->Mostrar();
    // The handler is called directly, past the button, so its own check for a ready ad is what
    // stops it.
    mas->ClickGetMore();
    EXPECT_TRUE(mas->Abierto());
    EXPECT_EQ(ads.mostradosRewarded, 0);
    EXPECT_EQ(Cartones(), 5);
}

TEST_F(MasCartonesTest, CloseButtonAndBackKeyClose) {
    mas->Mostrar();
    Frame();
    BotonDe(*mas, "ClickCerrarMas").Click();
    EXPECT_FALSE(mas->Abierto());
    mas->Mostrar();
    Frame();
    // The key press is followed by a frame, which delivers it to the open popup.
    eng->GetInput().BackKey();
    Frame();
    EXPECT_FALSE(mas->Abierto());
}

// --- Out of cards -----------------------------------------------------------------------------

class SinCartonesTest : public CarteraTest {
protected:
    // Sets the usual state for this popup, an empty wallet and a ready interstitial, and leaves
    // the opening to the tests so the countdown starts under their control.
    void SetUp() override {
        CarteraTest::SetUp();
        Escena([this](engine::Node& n) { sin = &ConstruirSinCartones(n); });
        FijarCartones(0);
        ads.interstitialListo = true;
    }
    Ctrl_SinCartones* sin = nullptr;
};

TEST_F(SinCartonesTest, CountsDownThenShowsTheAd) {
    sin->Mostrar();
    EXPECT_FALSE(sin->cerrar);
    EXPECT_EQ(sin->txtNumSegundos->text, "4");
    // The extra 0.02 s puts all later checks just past a tick, at 1.02, 2.02, 3.02 and 4.02 s, so
    // rounding in the frame steps can't tip them.
    Correr(1.02);
    EXPECT_EQ(sin->txtNumSegundos->text, "3");
    Correr(1.0);
    EXPECT_EQ(sin->txtNumSegundos->text, "2");
    Correr(1.0);
    EXPECT_EQ(sin->txtNumSegundos->text, "1");
    EXPECT_EQ(ads.mostradosInterstitial, 0);
    Correr(1.0);
    EXPECT_EQ(ads.mostradosInterstitial, 1);
    ads.Recompensar();
    EXPECT_EQ(Cartones(), 4);
    EXPECT_FALSE(sin->Abierto());
    EXPECT_TRUE(sin->cerrar);
    // Longer than a full countdown, so a timer left running would show a second ad here.
    Correr(5.0);
    EXPECT_EQ(ads.mostradosInterstitial, 1);
}

// The close comes at 2.05 s and the wait ends at 7.05 s, well past the 4 s mark where the ad would
// have been shown.
TEST_F(SinCartonesTest, ClosedAtTwoShowsNoAdLater) {
    sin->Mostrar();
    Correr(2.05);
    ASSERT_EQ(sin->txtNumSegundos->text, "2");
    BotonDe(*sin, "ClickCerrarSin").Click();
    EXPECT_FALSE(sin->Abierto());
    EXPECT_TRUE(sin->cerrar);
    Correr(5.0);
    EXPECT_EQ(ads.mostradosInterstitial, 0);
    EXPECT_EQ(Cartones(), 0);
}

TEST_F(SinCartonesTest, BackKeyClosesAndStopsTheCountdown) {
    sin->Mostrar();
    Correr(0.5);
    eng->GetInput().BackKey();
    Frame();
    EXPECT_FALSE(sin->Abierto());
    Correr(5.0);
    EXPECT_EQ(ads.mostradosInterstitial, 0);
}

// Starting early has to end the countdown too. The wait runs to 5.5 s, past its normal end, and
// the ad count must stay at 1.
TEST_F(SinCartonesTest, StartNowShowsTheAdOnceOnly) {
    sin->Mostrar();
    Correr(1.5);
    BotonDe(*sin, "ClickStartSin").Click();
    EXPECT_EQ(ads.mostradosInterstitial, 1);
    EXPECT_TRUE(sin->cerrar);
    ads.Cerrar(); // closed without the reward: the popup stays, the countdown's end shows nothing
    Correr(4.0);
    EXPECT_EQ(ads.mostradosInterstitial, 1);
    EXPECT_EQ(Cartones(), 0);
}

// Readiness is checked when the countdown ends. With no ad the popup stays open and pays nothing.
TEST_F(SinCartonesTest, NoAdReadyAtTheEndShowsNothing) {
    ads.interstitialListo = false;
    sin->Mostrar();
    Correr(5.0);
    EXPECT_EQ(ads.mostradosInterstitial, 0);
    EXPECT_TRUE(sin->Abierto());
    EXPECT_EQ(Cartones(), 0);
}

// The first countdown is left with 1.5 s to run. If closing did not stop it, it would show an ad
// 1.5 s into the second one, well before the check at 3.5 s. The second ends by itself at 4 s,
// before 3.5 + 0.6 = 4.1 s.
TEST_F(SinCartonesTest, ReopeningStartsTheCountdownAgain) {
    sin->Mostrar();
    Correr(2.5);
    sin->ClickCerrar();
    sin->Mostrar();
    EXPECT_FALSE(sin->cerrar);
    EXPECT_EQ(sin->txtNumSegundos->text, "4");
    Correr(3.5);
    EXPECT_EQ(ads.mostradosInterstitial, 0) << "the first countdown must not end the second";
    Correr(0.6);
    EXPECT_EQ(ads.mostradosInterstitial, 1);
}

// --- Rewarded-button decorator ----------------------------------------------------------------

TEST_F(CarteraTest, DecoratorFollowsRewardedReadiness) {
    engine::Node* boton = nullptr;
    Escena([&](engine::Node& n) {
        boton = &n.AddChild("Boton");
        boton->AddComponent<engine::Button>();
        boton->AddComponent<Ctrl_VisibleSiRewarded>();
        // Switched off while the scene is built, so the decorator's first showing happens below,
        // with no ad ready.
        boton->SetActive(false);
    });
    auto* deco = boton->GetComponent<Ctrl_VisibleSiRewarded>();
    auto* button = boton->GetComponent<engine::Button>();

    boton->SetActive(true);
    ASSERT_NE(deco->cv, nullptr);
    EXPECT_FLOAT_EQ(deco->cv->alpha, Ctrl_VisibleSiRewarded::kAlphaDesactivado);
    EXPECT_FALSE(button->interactable);

    // The event alone lights the button: rewardedListo is still false at this point.
    Ctrl_VisibleSiRewarded::RewardedAdLoadedEvent().Emit();
    EXPECT_FLOAT_EQ(deco->cv->alpha, 1.0f);
    EXPECT_TRUE(button->interactable);

    // Shown again with no ad: dimmed again; shown with an ad: lit.
    boton->SetActive(false);
    // Showing the button again reads the readiness anew, so the light left by the event does not
    // last.
    boton->SetActive(true);
    EXPECT_FALSE(button->interactable);
    ads.rewardedListo = true;
    boton->SetActive(false);
    boton->SetActive(true);
    EXPECT_FLOAT_EQ(deco->cv->alpha, 1.0f);
    EXPECT_TRUE(button->interactable);
}

} // namespace
