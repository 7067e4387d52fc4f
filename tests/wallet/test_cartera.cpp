// The menu's wallet check before a game and the daily gift check.

#include "CarteraFixture.h"

#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"

#include <ctime>

using carteratest::CarteraTest;

namespace {

// One row of the wallet check: the wallet and the two ad flags go in, and the return value, the
// two popups and the wallet afterwards come out. In the rows below, sigue is true exactly when
// neither popup opens. Row EmptyOnlyRewardedReadyOpensMoreCards has wallet 0 and just the rewarded
// ad ready, so it expects false, mas open and a wallet still at 0.
struct CasoCheck {
    const char* nombre;
    int cartera;
    bool interstitialListo;
    bool rewardedListo;
    bool sigue;
    bool abreSin;
    bool abreMas;
    int carteraDespues;
};

// The base is already a gtest fixture, so the row type comes in through WithParamInterface.
// TestWithParam would bring a second ::testing::Test base.
class ComprobarTenerCartonesTest : public CarteraTest, public ::testing::WithParamInterface<CasoCheck> {};

TEST_P(ComprobarTenerCartonesTest, OpensTheRightPopupOrGivesTheFreeCard) {
    const CasoCheck& c = GetParam();
    Ctrl_SinCartones* sin = nullptr;
    Ctrl_MasCartones* mas = nullptr;
    // Escena runs the callback that fills sin and mas, so it has to come before their first use.
    Escena([&](engine::Node& n) {
        sin = &ConstruirSinCartones(n);
        mas = &ConstruirMasCartones(n);
    });
    FijarCartones(c.cartera);
    ads.interstitialListo = c.interstitialListo;
    ads.rewardedListo = c.rewardedListo;

    EXPECT_EQ(Cartera::ComprobarTenerCartones(sin, mas), c.sigue);
    EXPECT_EQ(sin->Abierto(), c.abreSin);
    EXPECT_EQ(mas->Abierto(), c.abreMas);
    // The wallet differs from its starting value in one row, where no ad is ready: 0 becomes 1.
    EXPECT_EQ(Cartones(), c.carteraDespues);
    // Opening a popup shows no ad by itself.
    EXPECT_EQ(ads.mostradosRewarded + ads.mostradosInterstitial, 0);
}

// With an empty wallet the rows fix an order of preference: the interstitial popup wins even when
// both ads are ready, then the rewarded one, then a free card. A wallet of 1 already counts as
// enough, whatever the ads say.
INSTANTIATE_TEST_SUITE_P(
    Casos, ComprobarTenerCartonesTest,
    ::testing::Values(CasoCheck{"WalletHasCards", 3, true, true, true, false, false, 3},
                      CasoCheck{"OneCardLeft", 1, false, false, true, false, false, 1},
                      CasoCheck{"EmptyBothAdsReadyOpensOutOfCards", 0, true, true, false, true, false, 0},
                      CasoCheck{"EmptyOnlyInterstitialReady", 0, true, false, false, true, false, 0},
                      CasoCheck{"EmptyOnlyRewardedReadyOpensMoreCards", 0, false, true, false, false, true, 0},
                      CasoCheck{"EmptyNoAdGivesOneCardAndStarts", 0, false, false, true, false, false, 1}),
    [](const auto& info) { return std::string(info.param.nombre); });

// No ad is made ready here, so the check takes the free-card path. That path opens no popup, hence
// the two null arguments.
TEST_F(CarteraTest, FreeCardRaisesTheWalletNotice) {
    Escena([](engine::Node&) {});
    FijarCartones(0);
    EXPECT_TRUE(Cartera::ComprobarTenerCartones(nullptr, nullptr));
    // One notice is expected for the whole call, and it carries the new total of 1.
    EXPECT_EQ(cambios, 1);
    EXPECT_EQ(ultimoCambio, 1);
}

// AddCartones is a plain signed sum: 0 plus -1 gives -1. A caller that must not go below zero has
// to look at the wallet before it spends.
TEST_F(CarteraTest, SpendingBelowZeroIsNotClamped) {
    Escena([](engine::Node&) {});
    FijarCartones(0);
    gm->AddCartones(-1);
    EXPECT_EQ(Cartones(), -1);
}

TEST_F(CarteraTest, DayCodeIsYearMonthDay) {
    // The code is year * 10000 + month * 100 + day, so 2024, 1, 2 gives 20240000 + 100 + 2 =
    // 20240102. Codes built this way sort in date order.
    EXPECT_EQ(Cartera::CodigoDia(2024, 1, 2), 20240102);
    EXPECT_EQ(Cartera::CodigoDia(2023, 12, 31), 20231231);
    const std::time_t ahora = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&ahora, &local), nullptr);
    const int32_t hoy = Cartera::CodigoDiaHoy();
    // Around midnight the two readings may straddle a day.
    const int32_t esperado = Cartera::CodigoDia(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The clock for esperado was read before the one inside CodigoDiaHoy, so a later day is
    // accepted and an earlier one fails.
    EXPECT_TRUE(hoy == esperado || hoy > esperado) << hoy << " vs " << esperado;
    // This lower bound also rejects 0, the value the rows below use when there is no local date.
    EXPECT_GT(hoy, 20200101);
}

// One row of the daily check. The day is passed in as hoy, so the result does not depend on the
// machine's clock; a guardado of 0 stands for no stored code.
struct CasoDia {
    const char* nombre;
    int guardado;
    int32_t hoy;
    bool muestra;
    int guardadoDespues;
};

class PrimeraVezDiaTest : public CarteraTest, public ::testing::WithParamInterface<CasoDia> {};

TEST_P(PrimeraVezDiaTest, ShowsTheGiftOnANewDayOnly) {
    const CasoDia& c = GetParam();
    Ctrl_Cartones1VezDia* daily = nullptr;
    Escena([&](engine::Node& n) { daily = &ConstruirCartones1VezDia(n); });
    // For 0 the key is left unwritten, so the new-installation row meets a missing preference
    // instead of a stored zero.
    if (c.guardado != 0)
        SetPref(PrefsKeys::ultimo_daily, c.guardado);

    EXPECT_EQ(Cartera::ComprobarPrimeraVezDia(daily, c.hoy), c.muestra);
    EXPECT_EQ(daily->Abierto(), c.muestra);
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), c.guardadoDespues);
    // The check itself gives nothing: the popup's buttons do.
    EXPECT_EQ(Cartones(), 5);
}

// The check asks whether the day differs, not whether it is later: 20240105 stored and 20240102
// today still opens the gift. A day of 0 changes nothing, so a failed date reading can't overwrite
// the stored code and pass for a new day.
INSTANTIATE_TEST_SUITE_P(Casos, PrimeraVezDiaTest,
                         ::testing::Values(CasoDia{"NextDay", 20240101, 20240102, true, 20240102},
                                           CasoDia{"SameDay", 20240102, 20240102, false, 20240102},
                                           CasoDia{"NewYear", 20241231, 20250101, true, 20250101},
                                           CasoDia{"ClockSetBack", 20240105, 20240102, true, 20240102},
                                           CasoDia{"NewInstallationStoresTodayWithoutGift", 0, 20240102, false,
                                                   20240102},
                                           CasoDia{"NoLocalDateKeepsTheStoredCode", 20240101, 0, false, 20240101}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The calls build on one another through the stored code: the first stores 20240101, the second
// finds the same day, and the third finds a new one and stores 20240102.
TEST_F(CarteraTest, GiftComesFromTheSecondDayAndOnceADay) {
    Ctrl_Cartones1VezDia* daily = nullptr;
    Escena([&](engine::Node& n) { daily = &ConstruirCartones1VezDia(n); });
    EXPECT_FALSE(Cartera::ComprobarPrimeraVezDia(daily, 20240101)); // first launch
    EXPECT_FALSE(Cartera::ComprobarPrimeraVezDia(daily, 20240101)); // later that day
    EXPECT_TRUE(Cartera::ComprobarPrimeraVezDia(daily, 20240102));  // second day
    // Hidden here so that the last expectation proves the repeated check did not open the popup
    // again.
    daily->Ocultar();
    EXPECT_FALSE(Cartera::ComprobarPrimeraVezDia(daily, 20240102)); // second menu start that day
    EXPECT_FALSE(daily->Abierto());
}

TEST_F(CarteraTest, DayCodeSurvivesARestart) {
    Escena([](engine::Node&) {});
    EXPECT_FALSE(Cartera::ComprobarPrimeraVezDia(nullptr, 20240101));
    // Both shared stores are dropped from memory, so the value read further down has to come from
    // disk.
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    // A new manager opens the stores again from disk.
    eng = std::make_unique<engine::Engine>();
    // The clock is tied to the engine it is given, so it is rebuilt for the new one. The gm
    // pointer belonged to the old scene and is cleared until Escena sets up the next.
    clock = std::make_unique<engine::HeadlessClock>(*eng);
    gm = nullptr;
    Escena([](engine::Node&) {});
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), 20240101);
    EXPECT_TRUE(Cartera::ComprobarPrimeraVezDia(nullptr, 20240102));
}

} // namespace
