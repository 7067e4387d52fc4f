/*
 * Runs the menu scene headless and checks its decisions: whether the player may start a game,
 * which panel or popup appears, and what is stored in the preferences. Values the menu's start
 * must see are written before or during ArrancarMenu, the others after it. A test then taps nodes
 * or calls the controller, steps the clock so that animations and scene changes can happen, and
 * reads the animator state, the popups and the stored values. Going to another scene and back runs
 * the menu's start again and renews the menu pointer.
 */
#include "MenuFixture.h"
#include "social/EnlacesSala.h"

#include "engine/Label.h"
#include "shell/AudioManager.h"

namespace {

using menutest::MenuTest;

// ---- Wallet check -------------------------------------------------------------------------

struct CasoCartera {
    const char* nombre;
    // Wallet stored before the check; it may be negative.
    int cartera;
    bool intersticial;
    bool rewarded;
    // Expected answer of the check: true lets the game go on.
    bool sigue;
    // At most one of the two popup flags is set in a case, because the check opens one popup or
    // none.
    bool sinCartones;
    bool masCartones;
    // Differs from cartera only in the cases where the check gives a free card.
    int carteraDespues;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. A failing case then prints its name instead of its raw bytes.
void PrintTo(const CasoCartera& c, std::ostream* os) { *os << c.nombre; }

// Adds a parameter to the booted-menu fixture, so each case starts a menu of its own.
class ComprobarCartonesTest : public MenuTest, public ::testing::WithParamInterface<CasoCartera> {};

TEST_P(ComprobarCartonesTest, AnswersAndOpensTheRightPopup) {
    const CasoCartera& c = GetParam();
    ArrancarMenu();
    // Written after the menu has started, so the check called below is what meets this value.
    SetPref(PrefsKeys::cartones, c.cartera);
    ads.intersticialListo = c.intersticial;
    ads.rewardedListo = c.rewarded;
    // The ad is not watched here: the popups are only opened.
    ads.otorgar = false;
    EXPECT_EQ(menu->ComprobarTenerCartones(), c.sigue);
    ASSERT_NE(menu->goNoCartones, nullptr);
    ASSERT_NE(menu->goMasCartones, nullptr);
    EXPECT_EQ(menu->goNoCartones->IsActiveSelf(), c.sinCartones);
    EXPECT_EQ(menu->goMasCartones->IsActiveSelf(), c.masCartones);
    EXPECT_EQ(GetPref(PrefsKeys::cartones), c.carteraDespues);
    // The preference was set without telling the menu, so the label is compared only when the
    // check itself changed the wallet.
    if (c.carteraDespues != c.cartera) {
        EXPECT_EQ(menu->txtCartones->text, std::to_string(c.carteraDespues));
    }
}

// The cases fix the order of the decision: cards left win over any ad, then the interstitial wins
// over the rewarded ad, and a free card comes only when neither is ready. That card is added to
// the wallet rather than setting it to 1, so -1 becomes 0, and the answer is still true.
INSTANTIATE_TEST_SUITE_P(Menu, ComprobarCartonesTest,
                         ::testing::Values(CasoCartera{"CardsLeft", 3, true, true, true, false, false, 3},
                                           CasoCartera{"EmptyBothAdsReady", 0, true, true, false, true, false, 0},
                                           CasoCartera{"EmptyOnlyRewardedReady", 0, false, true, false, false, true, 0},
                                           CasoCartera{"EmptyNoAdReady", 0, false, false, true, false, false, 1},
                                           CasoCartera{"NegativeNoAdReady", -1, false, false, true, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(MenuTest, PlayAloneWithEmptyWalletAndNoAdGivesOneCardAndOpensTheBotsRoom) {
    ArrancarMenu();
    SetPref(PrefsKeys::cartones, 0);
    // Starts from the other game type, so the check for solo below shows that the click sets it.
    GameManager::Instance->tipoPartida = eTipo_partida::multi;
    menu->Click1Player();
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 1);
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::solo);
    EXPECT_TRUE(clock->RunUntil([&] { return Escena() == "SalaBots"; }, 60 * 3));
}

TEST_F(MenuTest, PlayAloneWithEmptyWalletAndAdsReadyStaysInTheMenu) {
    ArrancarMenu();
    SetPref(PrefsKeys::cartones, 0);
    ads.intersticialListo = true;
    ads.rewardedListo = true;
    ads.otorgar = false;
    Tocar("Paneles/Principal/JugarSolo");
    // Gives a wrongly started scene change time to show itself before the scene is checked.
    clock->Step(120);
    EXPECT_EQ(Escena(), "Menu");
    EXPECT_TRUE(Mostrado(menu->goNoCartones));
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 0);
}

TEST_F(MenuTest, AStaleBackToTheMenuDoesNotCloseThePanelOpenedNext) {
    ArrancarMenu();
    // Going back while the main panel already shows leaves its request pending.
    menu->VolverMenu();
    clock->Step(5);
    ASSERT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    // If the pending request were still alive, it would send the player back to the main panel as
    // soon as this one opened.
    menu->ClickMultiplayer();
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
    EXPECT_TRUE(Mostrado(menu->vMulti));
}

TEST_F(MenuTest, PlayWithFriendsOpensTheMultiplayerPanelUntilTheBackKey) {
    ArrancarMenu();
    Tocar("Paneles/Principal/JugarAmigos");
    clock->Step(2);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::multi);
    EXPECT_TRUE(Mostrado(menu->vMulti));
    // Three seconds without input show that the panel does not close by itself.
    clock->RunFor(3.0);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
    PulsarAtras();
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    EXPECT_FALSE(Mostrado(menu->vMulti));
}

TEST_F(MenuTest, ALinkGoesThroughTheSameCardCheckAsTheButton) {
    ArrancarMenu();
    SetPref(PrefsKeys::cartones, 0);
    ads.intersticialListo = true;
    menu->UnirsePartidaId("abc123");
    clock->Step(2);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    EXPECT_TRUE(Mostrado(menu->goNoCartones));
    // A link refused for lack of cards must not leave its code behind in the menu.
    EXPECT_TRUE(menu->sIdLink.empty());
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 0);
}

TEST_F(MenuTest, ALinkAtLaunchWaitsForTheMenuThenOpensThePanelWithItsCode) {
    // The result is dropped on purpose: the pending link is static state, and this takes away one
    // that an earlier test may have left.
    EnlacesSala::TomarPendiente();
    EnlacesSala::Instalar();
    ShellSettings::Current().launchUrl = "bingo://127.0.0.1:47575?game=AB12cd";
    // Boots by hand because ArrancarMenu steps 60 more frames after the menu appears, which could
    // use up the wait measured below.
    ASSERT_TRUE(eng->Scenes().LoadScene(Escenas::kInicial));
    ASSERT_TRUE(clock->RunUntil([] { return GameManager::Instance != nullptr; }, 10));
    EXPECT_EQ(GameManager::Instance->deeplinkURL, "bingo://127.0.0.1:47575?game=AB12cd");
    EXPECT_TRUE(EnlacesSala::Pendiente()) << "kept while there is no menu";
    ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Menu" && Ctrl_Menu::Instance; }, 60 * 6));
    menu = Ctrl_Menu::Instance;
    // The panel is checked on both sides of the wait: 0.2 s before it ends the main panel still
    // shows, and 0.4 s later, 0.2 s past the end, the multiplayer panel is open.
    clock->RunFor(Ctrl_Menu::kEsperaEnlace - 0.2);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    clock->RunFor(0.4);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
    EXPECT_EQ(menu->sIdLink, "AB12cd") << "the panel checks the code";
    EXPECT_FALSE(EnlacesSala::Pendiente());
    // The handler is static and would otherwise go on receiving links in later tests.
    GameManager::DeepLinkHandler() = nullptr;
}

TEST_F(MenuTest, ALinkDuringAGameJoinsWhenTheMenuIsBack) {
    EnlacesSala::TomarPendiente();
    EnlacesSala::Instalar();
    ArrancarMenu();
    GameManager::Instance->CambiarEscena("Sala");
    ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Sala"; }, 60 * 3));
    GameManager::DeepLinkArrived().Emit("bingo://h?game=zz99yy");
    GameManager::DeepLinkArrived().Emit("https://example.org/?game=nope00");
    clock->RunFor(3.0);
    EXPECT_EQ(Escena(), "Sala") << "a link never pulls the player out of a game";
    EXPECT_EQ(EnlacesSala::Pendiente(), std::optional<std::string>("zz99yy"));
    GameManager::Instance->CambiarEscena("Menu");
    ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Menu" && Ctrl_Menu::Instance; }, 60 * 3));
    menu = Ctrl_Menu::Instance;
    // The wait counts from the menu's new start, so the code kept during the game is used only
    // after it has passed.
    clock->RunFor(Ctrl_Menu::kEsperaEnlace + 0.2);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
    EXPECT_EQ(menu->sIdLink, "zz99yy");
    GameManager::DeepLinkHandler() = nullptr;
}

// ---- Daily check --------------------------------------------------------------------------

TEST(MenuCodigoDia, IsYearMonthDay) {
    // The code is year * 10000 + month * 100 + day: 20240000 + 100 + 2 = 20240102. A later date
    // therefore has a larger code.
    EXPECT_EQ(Ctrl_Menu::CodigoDia(2024, 1, 2), 20240102);
    EXPECT_EQ(Ctrl_Menu::CodigoDia(1999, 12, 31), 19991231);
    // With no source set, the code comes from the real date, so only its ranges can be checked: %
    // 100 gives the day, / 100 % 100 the month.
    Ctrl_Menu::FuenteCodigoDia() = nullptr;
    const int32_t hoy = Ctrl_Menu::CodigoDiaHoy();
    EXPECT_GT(hoy, 20000101);
    EXPECT_LE(hoy % 100, 31);
    EXPECT_LE(hoy / 100 % 100, 12);
}

struct CasoDia {
    const char* nombre;
    // Day code stored before the menu starts; 0 is the new installation, which has no day yet.
    int32_t guardado;
    int32_t hoy;
    bool regalo;
    // Equal to hoy in every case: the day is stored whether or not a gift is shown.
    int32_t guardadoDespues;
};

void PrintTo(const CasoDia& c, std::ostream* os) { *os << c.nombre; }

class DiarioTest : public MenuTest, public ::testing::WithParamInterface<CasoDia> {};

TEST_P(DiarioTest, ShowsTheGiftOnlyOnANewDay) {
    const CasoDia& c = GetParam();
    // Must be set before the boot, because the menu's start already asks the day source, which
    // returns this member.
    hoy = c.hoy;
    ArrancarMenu([&] { SetPref(PrefsKeys::ultimo_daily, c.guardado); });
    ASSERT_NE(menu->go1VezDia, nullptr);
    EXPECT_EQ(menu->go1VezDia->IsActiveSelf(), c.regalo);
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), c.guardadoDespues);
    // A second menu start on the same day shows nothing.
    VolverAlMenu();
    EXPECT_FALSE(menu->go1VezDia->IsActiveSelf());
    // Calling the check directly must also answer false, since the day is already stored.
    EXPECT_FALSE(menu->CompromarPrimeraVezDia());
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), c.guardadoDespues);
}

// The month change matters because codes are not consecutive there: 20240201 - 20240131 is 70, so
// a check for a difference of 1 would miss the new day.
INSTANTIATE_TEST_SUITE_P(Menu, DiarioTest,
                         ::testing::Values(CasoDia{"NewInstallationStoresTodayWithoutGift", 0, 20240102, false,
                                                   20240102},
                                           CasoDia{"NextDayGivesTheGift", 20240101, 20240102, true, 20240102},
                                           CasoDia{"SameDayGivesNothing", 20240102, 20240102, false, 20240102},
                                           CasoDia{"NewMonthGivesTheGift", 20240131, 20240201, true, 20240201}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(MenuTest, NewInstallationGetsItsFirstGiftTheNextDay) {
    hoy = 20240301;
    ArrancarMenu();
    // The menu's start has already stored 20240301 as the first day, so asking again on that day
    // gives nothing.
    EXPECT_FALSE(menu->CompromarPrimeraVezDia());
    // The day source reads this member at each call, so the day changes under the running menu
    // without a restart.
    hoy = 20240302;
    EXPECT_TRUE(menu->CompromarPrimeraVezDia());
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), 20240302);
}

// ---- Rating prompt ------------------------------------------------------------------------

struct CasoRate {
    const char* nombre;
    int partidas;
    // 0 while the player has not answered, 1 once the prompt has been settled.
    int rate;
    bool prompt;
};

void PrintTo(const CasoRate& c, std::ostream* os) { *os << c.nombre; }

class RatePromptTest : public MenuTest, public ::testing::WithParamInterface<CasoRate> {};

TEST_P(RatePromptTest, ShowsAfterAFinishedGameUntilAnswered) {
    const CasoRate& c = GetParam();
    ArrancarMenu([&] {
        SetPref(PrefsKeys::num_partidas, c.partidas);
        SetPref(PrefsKeys::rate, c.rate);
        SetPref(PrefsKeys::ultimo_daily, 20240101); // a new day: the gift would show
    });
    EXPECT_EQ(Mostrado(menu->puRate), c.prompt);
    // The rating prompt takes precedence: the daily check does not run while it shows.
    ASSERT_NE(menu->go1VezDia, nullptr);
    EXPECT_EQ(menu->go1VezDia->IsActiveSelf(), !c.prompt);
    // While the prompt shows, the stored day stays at 20240101, so the gift is still due at a
    // later start. Otherwise the check has run and stored hoy, 20240102.
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), c.prompt ? 20240101 : hoy);
}

INSTANTIATE_TEST_SUITE_P(Menu, RatePromptTest,
                         ::testing::Values(CasoRate{"NoGamesYet", 0, 0, false},
                                           CasoRate{"NoGamesRatedZero", 0, 1, false},
                                           CasoRate{"OneGameNotAnswered", 1, 0, true},
                                           CasoRate{"OneGameAnswered", 3, 1, false}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(MenuTest, RateLaterBringsThePromptBackAtTheNextMenuStart) {
    SetPref(PrefsKeys::num_partidas, 1);
    ArrancarMenu();
    ASSERT_TRUE(Mostrado(menu->puRate));
    Tocar("PopupRate/Ventana/Luego");
    EXPECT_FALSE(Mostrado(menu->puRate));
    EXPECT_EQ(GetPref(PrefsKeys::rate), 0);
    // The stored answer is still 0, so the next start finds the same conditions and asks again.
    VolverAlMenu();
    EXPECT_TRUE(Mostrado(menu->puRate));
}

TEST_F(MenuTest, RateNeverStoresTheAnswerAndTheMenuStopsAsking) {
    SetPref(PrefsKeys::num_partidas, 1);
    ArrancarMenu();
    Tocar("PopupRate/Ventana/Nunca");
    EXPECT_FALSE(Mostrado(menu->puRate));
    EXPECT_EQ(GetPref(PrefsKeys::rate), 1);
    // Declining stores the same 1 as rating does, but must not open the store page.
    EXPECT_TRUE(abiertas.empty());
    VolverAlMenu();
    EXPECT_FALSE(Mostrado(menu->puRate));
}

TEST_F(MenuTest, RateNowStoresTheAnswerAndRunsTheRatingFlowToTheStorePage) {
    SetPref(PrefsKeys::num_partidas, 1);
    ArrancarMenu();
    Tocar("PopupRate/Ventana/Valorar");
    EXPECT_EQ(GetPref(PrefsKeys::rate), 1);
    EXPECT_GE(ads.pausasInternas, 1);
    // The desktop has no in-app review: it reports an error and the store page opens.
    clock->Step(10);
    ASSERT_EQ(abiertas.size(), 1u);
    // The address is the store prefix followed by the application id, both taken from the scene's
    // RateNativo.
    EXPECT_EQ(abiertas[0], RateNativo::Instance->androidRateUrl + RateNativo::Instance->sIdAplicacion);
}

// ---- Back key and exit prompt --------------------------------------------------------------

TEST_F(MenuTest, BackKeyOnTheMainPanelOpensTheExitPromptAndBackAgainClosesIt) {
    ArrancarMenu();
    PulsarAtras();
    ASSERT_TRUE(Mostrado(menu->ExitPrompt_GO));
    clock->Step(5);
    PulsarAtras();
    EXPECT_FALSE(Mostrado(menu->ExitPrompt_GO));
    // Leaving the prompt with the back key counts as No: the game must keep running.
    EXPECT_FALSE(eng->QuitRequested());
}

TEST_F(MenuTest, ExitPromptNoKeepsTheGameAndYesQuits) {
    ArrancarMenu();
    PulsarAtras();
    Tocar("ExitPrompt/Ventana/No");
    EXPECT_FALSE(Mostrado(menu->ExitPrompt_GO));
    EXPECT_FALSE(eng->QuitRequested());
    PulsarAtras();
    Tocar("ExitPrompt/Ventana/Si");
    EXPECT_TRUE(eng->QuitRequested());
}

TEST_F(MenuTest, BackKeyOnASidePanelGoesBackWithoutTheExitPrompt) {
    ArrancarMenu();
    menu->ClickSettings();
    clock->Step(30);
    ASSERT_EQ(Estado(), Ctrl_Menu::kEstadoSettings);
    PulsarAtras();
    clock->Step(2);
    // The same key press that closes the panel must not also reach the exit prompt, which the main
    // panel would open.
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    EXPECT_FALSE(Mostrado(menu->ExitPrompt_GO));
    menu->ClickRanking();
    clock->Step(30);
    PulsarAtras();
    clock->Step(2);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    EXPECT_FALSE(Mostrado(menu->ExitPrompt_GO));
}

TEST_F(MenuTest, BackKeyWhileACardsPopupIsOpenDoesNotOpenTheExitPrompt) {
    ArrancarMenu();
    ASSERT_NE(menu->goMasCartones, nullptr);
    menu->ClickMasCartones();
    clock->Step(5);
    PulsarAtras();
    // Only the exit prompt is checked; the test leaves open what the key does to the popup itself.
    EXPECT_FALSE(Mostrado(menu->ExitPrompt_GO));
}

// ---- Profile and first run ----------------------------------------------------------------

TEST_F(MenuTest, ProfileIsInertSignedOutAndOpensOnceAfterSignIn) {
    ArrancarMenu();
    Tocar("Paneles/Principal/Foto");
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    // The tap while signed out must not use up the one automatic opening, so the flag stays 0.
    EXPECT_EQ(GetPref(PrefsKeys::perfil_creado), 0);

    // No tap follows: the running menu notices the sign-in by itself, opens the profile and stores
    // perfil_creado as 1. That flag keeps it closed after the return below, although the player is
    // still signed in.
    GameManager::Instance->userLoggedIn = true;
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPerfil);
    EXPECT_EQ(GetPref(PrefsKeys::perfil_creado), 1);

    menu->VolverMenu();
    VolverAlMenu();
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
}

TEST_F(MenuTest, ReplayRequestOpensTheMultiplayerPanelWithTheRoom) {
    ArrancarMenu();
    // Set while the menu shows but read at its next start. The menu copies the room and clears the
    // flag, so the request is served once.
    GameManager::Instance->replayMulti = true;
    GameManager::Instance->sIdReplay = "ROOM42";
    VolverAlMenu();
    EXPECT_FALSE(GameManager::Instance->replayMulti);
    EXPECT_EQ(menu->sIdReplay, "ROOM42");
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoMulti);
}

TEST_F(MenuTest, TutorialOfferStartsTheTutorialWithOneCard) {
    ArrancarMenu();
    Tocar("Paneles/Principal/Tutorial");
    clock->Step(2);
    ASSERT_TRUE(Mostrado(menu->puTutorial));
    Tocar("PopupTutorial/Ventana/No");
    EXPECT_FALSE(Mostrado(menu->puTutorial));
    EXPECT_EQ(Escena(), "Menu");
    // The No above closed the offer, so it is opened again to try the other answer.
    menu->MostrarTutorial(true);
    clock->Step(2);
    // A count other than 1 makes the check below show that the tutorial sets a single card itself.
    GameManager::Instance->numCartones = 3;
    Tocar("PopupTutorial/Ventana/Si");
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::tutorial);
    EXPECT_EQ(GameManager::Instance->numCartones, 1);
    EXPECT_TRUE(clock->RunUntil([&] { return Escena() == "Juego2"; }, 60 * 3));
}

TEST_F(MenuTest, CountersShowLevelAndWallet) {
    // Stored before the menu starts, because the counters are read from its first display without
    // any further action.
    ArrancarMenu([] { SetPref(PrefsKeys::cartones, 17); });
    EXPECT_EQ(menu->txtCartones->text, "17");
    EXPECT_EQ(menu->txtNivel->text, "1");
}

} // namespace

namespace {

using menutest::MenuTest;

TEST_F(MenuTest, DiagnosticLineOpensTheLoginTestScreen) {
    ArrancarMenu();
    Tocar("Paneles/Principal/Debug");
    EXPECT_TRUE(clock->RunUntil([&] { return Escena() == "PruebaFacebook"; }, 60 * 3));
}

TEST_F(MenuTest, MenuButtonsSendTheirTapEvents) {
    ArrancarMenu();
    const char* botones[] = {"Paneles/Principal/Ranking", "Paneles/Principal/Settings",
                             "Paneles/Principal/Cartera/MasCartones", "Paneles/Principal/Rate"};
    for (const char* b : botones) {
        // Counted before the menu is put back in order, so that reset must not send events either:
        // exactly one may come from the whole round.
        const auto antes = eventos->SentCount();
        // The previous button may have left its panel or the refill popup open. Tocar needs an
        // active node, so each round returns to the main panel, lets it settle and hides the
        // popup.
        menu->animator->Play(Ctrl_Menu::kEstadoPrincipal);
        clock->Step(30);
        if (menu->goMasCartones)
            menu->goMasCartones->SetActive(false);
        Tocar(b);
        EXPECT_EQ(eventos->SentCount(), antes + 1) << b;
    }
}

} // namespace

namespace {

using menutest::MenuTest;

TEST_F(MenuTest, ExitPromptOpensOverTheRatingPromptAndTheRefillPopups) {
    ArrancarMenu([] { SetPref(PrefsKeys::num_partidas, 1); });
    ASSERT_TRUE(Mostrado(menu->puRate));
    PulsarAtras();
    ASSERT_TRUE(Mostrado(menu->ExitPrompt_GO));
    // Being on top is judged by sibling index, which can be compared only while the exit prompt
    // and the popups share one parent. A popup added to the scene after the prompt would break
    // this order.
    const int salir = menu->ExitPrompt_GO->SiblingIndex();
    for (engine::Node* otro :
         {menu->puRate, menu->puTutorial, menu->go1VezDia, menu->goMasCartones, menu->goNoCartones})
        if (otro) {
            EXPECT_GT(salir, otro->SiblingIndex()) << otro->Name();
        }
}

} // namespace
