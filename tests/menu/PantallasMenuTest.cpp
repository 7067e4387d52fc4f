// Renders the menu's screens offscreen with the generated fonts and pictures, checks a few key
// regions and writes the pictures to <build>/screenshots for a look.

#include "MenuFixture.h"
#include "engine/TextInput.h"
#include "online/Ctrl_Multiplayer.h"
#include "online/PanelChat.h"
#include "online/PruebaFacebook.h"

#include "engine/Label.h"
#include "engine/sdl/SdlRenderer.h"
#include "menu/Ctrl_Settings.h"

namespace {

// Each test starts the menu, steps the clock to the state it wants, calls Capturar and then reads
// single pixels of that frame with Pixel. A capture has to come before any Pixel call, and
// SinDibujar ends the drawing until the next capture.
class PantallasMenuTest : public menutest::MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        const std::filesystem::path gen(BINGO_ASSET_DIR);
        // Skipping here returns from SetUp before any link is made and keeps the test body from
        // running.
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        // The engine's asset directory gets links to the generated folders instead of copies. This
        // overload throws if a name is already taken there, so assetDir must not hold its own
        // fonts or pictures.
        for (const char* sub : {"fonts", "pictures"})
            std::filesystem::create_directory_symlink(gen / sub, assetDir / sub);
    }

    // Draws one frame with a new 720x1280 renderer and saves it. The ASSERT leaves only this
    // helper, so a test goes on even when no renderer could be made.
    void Capturar(const std::string& nombre) {
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        // The raw pointer is taken before the move empties r. The engine owns the renderer from
        // then on, so the pointer is good only until SetRenderer is called again.
        offscreen = r.get();
        eng->SetRenderer(std::move(r));
        // The new renderer has nothing to show until a frame runs, so each capture also moves the
        // game on by one frame.
        clock->Step(1);
        const auto dir = std::filesystem::path(BINGO_ASSET_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(offscreen->WritePng((dir / nombre).string()));
    }
    // Clears the borrowed pointer before the engine drops the renderer, so it never points at a
    // freed one. Pixel must not be called again until the next Capturar.
    void SinDibujar() {
        offscreen = nullptr;
        eng->SetRenderer(nullptr);
    }
    struct Rgb {
        int r, g, b;
    };
    Rgb Pixel(int x, int y) const {
        // Red sits in the top byte and the lowest byte is ignored: 0xFFC83CFF gives r 255, g 200,
        // b 60, which EsOro accepts as gold.
        const std::uint32_t p = offscreen->PixelAt(x, y);
        return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
    }
    // The upper bound on blue is what keeps white and light grey from counting as gold.
    static bool EsOro(Rgb c) { return c.r > 200 && c.g > 150 && c.b < 120; }

    engine::OffscreenRenderer* offscreen = nullptr;
};

TEST_F(PantallasMenuTest, MainMenuShowsTheGoldPlayButtonOverTheNightBackground) {
    ArrancarMenu();
    clock->Step(120);
    Capturar("menu_principal.png");
    EXPECT_TRUE(EsOro(Pixel(140, 620))); // play alone
    const Rgb fondo = Pixel(20, 900);
    EXPECT_LT(fondo.r, 90);
    EXPECT_LT(fondo.g, 60);
}

TEST_F(PantallasMenuTest, SettingsInTwoLanguages) {
    ArrancarMenu();
    menu->ClickSettings();
    clock->Step(60);
    Capturar("menu_ajustes_en.png");
    EXPECT_TRUE(EsOro(Pixel(100, 820))); // tutorial button
    SinDibujar();
    menu->vSettings->ClickCambiarIdioma(1);
    clock->Step(30);
    Capturar("menu_ajustes_es.png");
    // The same point must be gold in both languages, so a longer or shorter text may not move the
    // button away from it.
    EXPECT_TRUE(EsOro(Pixel(100, 820)));
}

TEST_F(PantallasMenuTest, PromptsAndPopups) {
    ArrancarMenu();
    clock->Step(60);
    struct Caso {
        const char* archivo;
        engine::Node* popup;
    };
    // The popups are read from the menu as the table is built, so the menu must have started
    // first.
    const Caso casos[] = {
        {"menu_salir.png", menu->ExitPrompt_GO},        {"menu_valorar.png", menu->puRate},
        {"menu_tutorial.png", menu->puTutorial},        {"menu_regalo_diario.png", menu->go1VezDia},
        {"menu_mas_cartones.png", menu->goMasCartones}, {"menu_sin_cartones.png", menu->goNoCartones},
    };
    for (const auto& c : casos) {
        ASSERT_NE(c.popup, nullptr) << c.archivo;
        // The popup is switched on directly, without the click that normally leads to it, and
        // switched off at the end of the pass so that two veils never overlap.
        c.popup->SetActive(true);
        clock->Step(40);
        Capturar(c.archivo);
        // The veil darkens the menu behind the window.
        const Rgb esquina = Pixel(10, 10);
        // The three channels are summed: below 120 means an average under 40 each.
        EXPECT_LT(esquina.r + esquina.g + esquina.b, 120) << c.archivo;
        SinDibujar();
        c.popup->SetActive(false);
        clock->Step(2);
    }
}

TEST_F(PantallasMenuTest, LongestTranslationsStayOnTheirLines) {
    ArrancarMenu();
    struct Caso {
        LanguageCode idioma;
        const char* archivo;
    };
    for (const Caso& c : {Caso{LanguageCode::DE, "de"}, Caso{LanguageCode::ID, "id"}}) {
        GameManager::Instance->language_ = c.idioma;
        // The second pass begins with the settings panel still open from the first, so the main
        // panel has to be brought back before its captions are measured.
        menu->animator->Play(Ctrl_Menu::kEstadoPrincipal);
        clock->Step(40);
        Capturar(std::string("menu_principal_") + c.archivo + ".png");
        // Every caption of the bottom bar fits on one line of its slot (measured with the fonts).
        for (const char* icono : {"Perfil", "Ranking", "Rate", "Settings"}) {
            engine::Node* rotulo = Buscar(std::string("Paneles/Principal/") + icono + "/Rotulo");
            ASSERT_NE(rotulo, nullptr);
            const engine::FittedText fit = rotulo->GetComponent<engine::Label>()->Fit();
            EXPECT_TRUE(fit.fits) << c.archivo << " " << rotulo->GetComponent<engine::Label>()->text;
            // A wrapped caption shows in its height: at font size 20 a line of 24 passes the limit
            // of 40, while two lines of 48 do not.
            EXPECT_LT(fit.size.y, fit.fontSize * 2) << c.archivo << " " << rotulo->GetComponent<engine::Label>()->text;
        }
        SinDibujar();
        menu->ClickSettings();
        clock->Step(40);
        Capturar(std::string("menu_ajustes_") + c.archivo + ".png");
        const engine::FittedText idioma = menu->vSettings->txtIdioma->Fit();
        EXPECT_TRUE(idioma.fits);
        EXPECT_LT(idioma.size.y, idioma.fontSize * 2);
        SinDibujar();
    }
}

TEST_F(PantallasMenuTest, RankingPanelSlidesInWithItsHeader) {
    ArrancarMenu();
    menu->ClickRanking();
    clock->Step(60);
    Capturar("menu_ranking.png");
    EXPECT_TRUE(EsOro(Pixel(40, 156))); // the gold rule under the panel's title bar
    EXPECT_FALSE(EsOro(Pixel(360, 520))) << "no coming-soon badge: the ranking list is there";
}

TEST_F(PantallasMenuTest, MultiplayerPanelWithTheKeyboardAndFriendsRooms) {
    ArrancarMenu();
    menu->ClickMultiplayer();
    clock->Step(60);
    Ctrl_Multiplayer* panel = menu->multiplayer;
    ASSERT_NE(panel, nullptr);
    panel->txtInputIdSala->SetText("k2x9");
    // The room list is handed straight to the panel, so no server is needed; with two rooms in it
    // the no-friends notice must stay hidden.
    panel->SetPartidasOnline(
        {{{"id", "ana001"}, {"nombre_creador", "Ana"}, {"nivel_creador", 7}, {"id_creador", "a"}},
         {{"id", "leo001"}, {"nombre_creador", "Leo"}, {"nivel_creador", 12}, {"id_creador", "b"}}});
    clock->Step(2);
    Capturar("menu_multijugador.png");
    EXPECT_TRUE(EsOro(Pixel(140, 250))) << "the gold create button";
    EXPECT_FALSE(panel->goNoFriends->IsActiveSelf());
    // A wrong code shows the red message over the keyboard.
    panel->ClickUnirse("code");
    clock->Step(2);
    Capturar("menu_multijugador_codigo_incorrecto.png");
    // Red needs a high red and a low green, so a gold pixel, whose green is above 150, could not
    // pass for the message.
    const Rgb aviso = Pixel(100, 825);
    EXPECT_GT(aviso.r, 180);
    EXPECT_LT(aviso.g, 120);
}

TEST_F(PantallasMenuTest, ChatBubblesAndThePhrasePanel) {
    ArrancarMenu();
    Ctrl_Chat& chat =
        ConstruirChat(eng->Scenes().ActiveScene().Root(), Ctrl_Chat::Pantalla::mesa, {280, 420}, {0, -160});
    clock->Step(2);
    chat.ClickFraseChat(1);
    chat.MostrarMensajeUsuario("otro", 12, 3);
    chat.MostrarBotonesChat(true);
    clock->Step(2);
    Capturar("chat_burbujas.png");
    // One bubble comes from the clicked phrase and the other from the message of user "otro".
    EXPECT_EQ(chat.lBurbujas.size(), 2u);
    EXPECT_TRUE(chat.goBotonesChat->IsActiveSelf());
}

TEST_F(PantallasMenuTest, SocialLoginTestScreen) {
    // The scene is registered under the name that CambiarEscena receives below.
    eng->Scenes().Register("PruebaFacebook", ConstruirEscenaPruebaFacebook);
    ArrancarMenu();
    GameManager::Instance->CambiarEscena("PruebaFacebook");
    ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "PruebaFacebook"; }, 60 * 3));
    clock->Step(30);
    auto* c = eng->Scenes().ActiveScene().Root().GetComponent<Ctrl_PruebasFB>();
    ASSERT_NE(c, nullptr);
    c->ClickLogin();
    c->ClickFriends();
    Capturar("prueba_facebook.png");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // login's answer comes first, then the friends line, and later text is ignored.
    EXPECT_EQ(c->txtLog->text.rfind(std::string(Ctrl_PruebasFB::kNoDisponible) + "\n-Amigos\n", 0), 0u);
    // Its way back (the back key) leads to the menu.
    PulsarAtras();
    ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Menu"; }, 60 * 3));
}

} // namespace
