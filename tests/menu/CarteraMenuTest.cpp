// The menu with the wallet's real refill popups: rewards reach the menu's card counter.

#include "MenuFixture.h"

#include "engine/Label.h"

#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_MasCartones.h"

namespace {

using menutest::MenuTest;

TEST_F(MenuTest, MoreCardsRewardFromTheWalletCheckShowsInTheMenuCounter) {
    ArrancarMenu([] { SetPref(PrefsKeys::cartones, 0); });
    ads.rewardedListo = true;
    // The wallet is empty and only the rewarded ad is ready, so the check holds the player in the
    // menu and opens goMasCartones.
    menu->Click1Player();
    EXPECT_EQ(Escena(), "Menu");
    ASSERT_TRUE(Mostrado(menu->goMasCartones));
    clock->Step(30);
    // The ad double has otorgar set by default and grants the reward within ShowRewarded, which
    // takes the wallet from 0 to 4.
    menu->goMasCartones->GetComponent<Ctrl_MasCartones>()->ClickGetMore();
    clock->Step(30);
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 4);
    EXPECT_EQ(menu->txtCartones->text, "4");
    EXPECT_FALSE(Mostrado(menu->goMasCartones));
    // Now the player may go on.
    menu->Click1Player();
    EXPECT_TRUE(clock->RunUntil([&] { return Escena() == "SalaBots"; }, 60 * 3));
}

TEST_F(MenuTest, DailyGiftTakenShowsInTheMenuCounter) {
    ArrancarMenu([] {
        SetPref(PrefsKeys::cartones, 5);
        // One day before the fixture's hoy of 20240102, so the menu's start shows the gift.
        // Accepting it adds 3 cards, 5 to 8.
        SetPref(PrefsKeys::ultimo_daily, 20240101);
    });
    ASSERT_TRUE(Mostrado(menu->go1VezDia));
    clock->Step(30);
    menu->go1VezDia->GetComponent<Ctrl_Cartones1VezDia>()->ClickOk();
    clock->Step(30);
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 8);
    EXPECT_EQ(menu->txtCartones->text, "8");
}

TEST_F(MenuTest, FreeCardFromTheWalletCheckShowsInTheMenuCounter) {
    ArrancarMenu([] { SetPref(PrefsKeys::cartones, 0); });
    // Neither ad is ready, so the check itself puts one card into the wallet and lets the player
    // go on.
    EXPECT_TRUE(menu->ComprobarTenerCartones());
    EXPECT_EQ(menu->txtCartones->text, "1");
}

TEST_F(MenuTest, OnlineReplayWithAnEmptyWalletGetsTheOutOfCardsPopup) {
    // The results send an online replay here; the menu runs Play with friends' wallet check.
    ArrancarMenu([] { SetPref(PrefsKeys::cartones, 0); });
    ads.intersticialListo = true;
    GameManager::Instance->replayMulti = true;
    GameManager::Instance->sIdReplay = "ROOM42";
    VolverAlMenu();
    EXPECT_TRUE(Mostrado(menu->goNoCartones));
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    // The double would grant a reward as soon as an ad was shown, so a wallet still at 0 means
    // that opening the popup did not grant one.
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 0);
}

} // namespace
