// The menu's part in helping a first-time player: the tutorial offer of the first launch, the
// play aids' switches in settings, and a notice when a page cannot be opened.

#include "MenuFixture.h"

#include "engine/Trace.h"
#include "menu/Ctrl_Settings.h"
#include "progress/wallet/ShortNotice.h"

#include <nlohmann/json.hpp>

namespace {

using menutest::MenuTest;

class FeedbackMenuTest : public MenuTest {
protected:
    void AbrirAjustes() {
        ArrancarMenu();
        menu->ClickSettings();
        clock->Step(30);
        ajustes = menu->vSettings;
        ASSERT_NE(ajustes, nullptr);
    }
    static bool Encendido(const std::array<engine::Node*, 2>& op) {
        return op[1]->IsActiveSelf() && !op[0]->IsActiveSelf();
    }
    Ctrl_Settings* ajustes = nullptr;
};

TEST_F(FeedbackMenuTest, TheTutorialIsOfferedOnTheFirstLaunchOnly) {
    ArrancarMenu([] { SetPref(PrefsKeys::tutorialOffered, 0); });
    EXPECT_TRUE(Mostrado(menu->puTutorial));
    EXPECT_EQ(GetPref(PrefsKeys::tutorialOffered), 1);
    // The first-run profile waits for the answer.
    GameManager::Instance->userLoggedIn = true;
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    Tocar("PopupTutorial/Ventana/No");
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPerfil);
    menu->VolverMenu();
    VolverAlMenu();
    EXPECT_FALSE(Mostrado(menu->puTutorial));
}

TEST_F(FeedbackMenuTest, NoTutorialOfferOnceAGameWasPlayed) {
    ArrancarMenu([] {
        SetPref(PrefsKeys::tutorialOffered, 0);
        SetPref(PrefsKeys::num_partidas, 2);
    });
    EXPECT_FALSE(Mostrado(menu->puTutorial));
    EXPECT_TRUE(Mostrado(menu->puRate)); // the rating prompt of an older installation stays as it was
}

TEST_F(FeedbackMenuTest, PlayAidSwitchesAreStoredAndShownAgain) {
    AbrirAjustes();
    EXPECT_FALSE(Encendido(ajustes->aAutoMarkOp)); // off until chosen
    EXPECT_TRUE(Encendido(ajustes->aOneToGoOp));   // on until turned off
    Tocar("Paneles/Settings/AutoMarcar/Interruptor");
    Tocar("Paneles/Settings/UnaFalta/Interruptor");
    EXPECT_EQ(GetPref(PrefsKeys::autoMark), 1);
    EXPECT_EQ(GetPref(PrefsKeys::oneToGoRings), 0);
    EXPECT_TRUE(Encendido(ajustes->aAutoMarkOp));
    EXPECT_FALSE(Encendido(ajustes->aOneToGoOp));
    // Saved at once: a new read of the file has them.
    engine::PlayerPrefs::ResetShared();
    EXPECT_EQ(GetPref(PrefsKeys::autoMark), 1);
    EXPECT_EQ(GetPref(PrefsKeys::oneToGoRings), 0);
    Tocar("Paneles/Settings/AutoMarcar/Interruptor");
    EXPECT_EQ(GetPref(PrefsKeys::autoMark), 0);
    EXPECT_FALSE(Encendido(ajustes->aAutoMarkOp));
}

TEST_F(FeedbackMenuTest, APageTheSystemCannotOpenShowsANotice) {
    const std::string trace = (std::filesystem::temp_directory_path() / "bingo_menu_notice.jsonl").string();
    ASSERT_TRUE(engine::Trace::Open(trace));
    AbrirAjustes();
    platform::SetUrlOpener([this](const std::string& url) {
        abiertas.push_back(url);
        return false;
    });
    Tocar("Paneles/Settings/Social/Facebook");
    ASSERT_NE(ShortNotice::Instance(), nullptr);
    EXPECT_TRUE(ShortNotice::Instance()->Showing());
    EXPECT_EQ(ShortNotice::Instance()->ShownText(), "This page cannot be opened on this device.");
    clock->Step(60 * 4);
    EXPECT_FALSE(ShortNotice::Instance()->Showing());
    // An address that is refused before the system sees it says the same.
    ajustes->moreGamesAndroid = "file:///etc/passwd";
    Tocar("Paneles/Settings/MasJuegos");
    EXPECT_TRUE(ShortNotice::Instance()->Showing());
    // An address that opens says nothing.
    platform::SetUrlOpener([](const std::string&) { return true; });
    clock->Step(60 * 4);
    Tocar("Paneles/Settings/Social/Twitter");
    EXPECT_FALSE(ShortNotice::Instance()->Showing());
    engine::Trace::Close();
    std::ifstream in(trace);
    int avisos = 0;
    for (std::string l; std::getline(in, l);)
        if (l.find("\"notice\"") != std::string::npos && l.find("aviso_no_abre") != std::string::npos)
            ++avisos;
    EXPECT_EQ(avisos, 2);
    std::filesystem::remove(trace);
}

} // namespace
