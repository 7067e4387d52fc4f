// Every screen of the game, in each of the eight languages, drawn offscreen with the game's fonts:
// every drawn label's text must lie inside its box at no less than the fitting rule's floor.

#include "AdPictures.h"

#include "app/Autoplay.h"
#include "app/SceneRegistry.h"
#include "app/Servicios.h"
#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/sdl/SdlRenderer.h"
#include "menu/Ctrl_Menu.h"
#include "menu/Ctrl_Settings.h"
#include "online/Ctrl_Multiplayer.h"
#include "online/Ctrl_Sala.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "platform/OpenUrl.h"
#include "progress/Ctrl_FinPartida.h"
#include "services/EventManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/LanguageCode.h"
#include "shell/ShellSettings.h"
#include "shell/Texts.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_PremioDisponible.h"
#include "table/PopupsMesa.h"
#include "table/salabots/Ctrl_SalaBots.h"
#include "ui/ConstruirUI.h"
#include "ui/ads/AdViews.h"
#include "ui/ads/AppOpenAdLoading.h"
#include "ui/ads/BannerAdView.h"
#include "ui/ads/ConsentForm.h"
#include "ui/ads/FullScreenAdView.h"
#include "ui/ads/ModifyConsentButton.h"
#include "ui/ads/NativeAdDisplay.h"
#include "ui/ads/PrivacyNotice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::Node;

// Builds a node's path for the messages and leaves out the scene root, because the loop stops at
// the node that has no parent: a title under Logo reads "Paneles/Principal/Logo/Titulo".
std::string Path(const Node& n) {
    std::string path = n.Name();
    for (const Node* p = n.GetParent(); p && p->GetParent(); p = p->GetParent())
        path = p->Name() + "/" + path;
    return path;
}

// As the fitting rule measures: whole pixels.
bool Inside(engine::Vec2 size, engine::Vec2 box) {
    // A box side of zero or less sets no limit on that axis. Otherwise one pixel of slack is
    // allowed: in a box 100 wide a text of 101 fits and one of 101.5 does not.
    return (box.x <= 0 || size.x <= box.x + 1.0f) && (box.y <= 0 || size.y <= box.y + 1.0f);
}

// Check() gathers problems in failures instead of stopping, and the list lives through the reboots
// between languages, so one run names them together. The counters prove at the end that the walk
// really reached the screens.
class LabelsFit : public ::testing::Test {
protected:
    void SetUp() override {
        gen = BINGO_ASSET_DIR;
        // The labels are measured with the generated fonts, so without them the test is skipped
        // rather than failed. TearDown still runs then, with no engine and an empty root.
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("bingo_fit_" + std::to_string(rd()) + std::to_string(rd()));
        Texts::SetSystemLanguageSource([] { return std::string("English"); });
        // The privacy notice shows only where it is asked for below, whatever the machine's locale.
        AdViews::SetCountrySource([] { return std::string("US"); });
    }

    // The engine goes first, while its hooks and data directory are still there. The sources and
    // settings are process-wide and would leak into the next test. remove_all() takes an error
    // code, so a directory that cannot be deleted does not throw.
    void TearDown() override {
        Stop();
        Texts::SetSystemLanguageSource(nullptr);
        AdViews::SetCountrySource({});
        AdViews::ModifyConsentButton::SetManager({});
        AdViews::NativeAdFeed::SetSource({});
        ShellSettings::Current() = ShellSettings{};
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    /// A first run of the game in `lang`, on fresh data, booted from the splash.
    void Boot(LanguageCode lang, const std::function<void(Node&)>& onSplash = {}) {
        // The boot before is ended first and its data deleted after that: preferences left over
        // from it would keep the game from behaving as on a first run.
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::filesystem::create_directories(root / "data");
        // Set before the shared preferences are dropped, so that whatever opens them next does so
        // in the new, empty directory.
        engine::SetDataDir(root / "data");
        engine::Assets::SetRoot(gen);
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        ShellSettings::Current() = ShellSettings{};
        ShellSettings::Current().languageOverride = lang;
        ShellSettings::Current().offline = true;
        language = std::string(LanguageCodeName(lang));
        engine::Random::Seed(7);
        eng = std::make_unique<engine::Engine>();
        // Labels are fitted through the engine's measurer, so the one with the real fonts has to
        // be in place before the first scene is loaded.
        eng->SetTextMeasurer(engine::CreateFontMeasurer());
        clock = std::make_unique<engine::HeadlessClock>(*eng);
        events = std::make_unique<Brevant::EventManager>();
        app::ConfigureServices({});
        app::RegisterScenes(eng->Scenes());
        // A failed ASSERT leaves Boot() alone and the caller carries on. onSplash runs after the
        // load and before the clock first steps, so whatever it adds to the splash is there from
        // the first frame.
        ASSERT_TRUE(eng->Scenes().LoadScene(Escenas::kInicial));
        if (onSplash)
            onSplash(eng->Scenes().ActiveScene().Root());
    }

    // The services shut down while the engine still exists, the clock goes before the engine it
    // was built on, and the shared preferences are dropped before the data directory is unset.
    // Without an engine it does nothing, so Boot() can call it on the very first run.
    void Stop() {
        if (!eng)
            return;
        eng->RequestQuit();
        app::ShutdownServices();
        clock.reset();
        eng.reset();
        events.reset();
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        engine::SetDataDir({});
    }

    bool RunUntil(const std::function<bool()>& done, double seconds) {
        // Seconds become frames at 60 a second, with one extra so that even a limit of 0 gives the
        // condition a frame: 20 s is 1201 frames.
        return clock->RunUntil(done, static_cast<int>(seconds * 60) + 1);
    }

    /// Draws one frame offscreen and checks every label it drew.
    void Check(const std::string& screen) {
        // The renderer is attached for this one frame and detached at the end, so the long runs
        // between checks are not drawn. The engine takes ownership below; offscreen is a plain
        // pointer that must not be used after SetRenderer(nullptr).
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        engine::OffscreenRenderer* offscreen = r.get();
        eng->SetRenderer(std::move(r));
        clock->Step(1);
        int texts = 0;
        for (const engine::DrawCmd& cmd : eng->LastDrawList().commands) {
            const auto* label =
                cmd.kind == engine::DrawCmd::Kind::Text && cmd.node ? cmd.node->GetComponent<engine::Label>() : nullptr;
            // Commands whose node has no label, or whose text is not the label's own, are not
            // judged.
            if (!label || label->text != cmd.text)
                continue;
            ++texts;
            const engine::FittedText fit = label->Fit();
            // What was drawn, brought back to design pixels (nodes may be scaled by an animation),
            // measured as it was drawn, in the label's box.
            const engine::Vec2 box = cmd.node->size;
            // k is the scale the node was drawn at. A box 40 high drawn 60 high gives 1.5, so a
            // font drawn at 30 was 20 in design pixels. A box without height gives no ratio and
            // counts as unscaled.
            const float k = box.y > 0 ? cmd.size.y / box.y : 1.0f;
            const float drawnSize = k > 0 ? cmd.fontSize / k : cmd.fontSize;
            const engine::Vec2 drawn = eng->MeasureText(cmd.text, drawnSize, cmd.bold, cmd.wrap ? box.x : 0.0f);
            if (const std::string path = Path(*cmd.node);
                path.find("Indicadores/Premio_") != std::string::npos && cmd.node->Name() == "Nombre")
                CheckPrizeName(screen, path, *label, fit);
            // size() counts bytes, and one UTF-8 character takes up to four, so this lets a single
            // glyph of whatever script through and drops longer captions on the same button.
            if (std::string_view(cmd.text).size() <= 4 && IsBackButton(*cmd.node))
                backGlyphs.insert(cmd.text);
            // Scaled by k again, because neighbours are compared as they lie on screen. Turned
            // texts are left out: TextRect() builds upright rectangles.
            if (cmd.rotation == 0.0f)
                drawnTexts.push_back({cmd.node, TextRect(cmd, drawn * k)});
            // Both conditions are needed: the fitting rule reports success, and the text measured
            // at the size it was drawn really lies in the box.
            if (fit.fits && Inside(drawn, box))
                continue;
            std::ostringstream o;
            o << screen << " [" << language << "] " << Path(*cmd.node) << ": \"" << cmd.text << "\" in "
              << cmd.node->size.x << "x" << cmd.node->size.y << " at " << fit.fontSize << " of " << label->fontSize
              << (fit.wrap ? " wrapped" : "") << " takes " << drawn.x << "x" << drawn.y;
            failures.push_back(o.str());
        }
        EXPECT_GT(texts, 0) << screen << " [" << language << "] drew no text";
        // Has to wait for the loop to gather the frame's texts. It also empties the list, so texts
        // of two screens are not compared with each other.
        CheckNeighbours(screen);
        // BINGO_FIT_SHOTS=DIR keeps every checked frame as DIR/LANG_screen.png, for a look.
        if (const char* dir = std::getenv("BINGO_FIT_SHOTS")) {
            std::string file = language + "_" + screen + ".png";
            std::replace(file.begin(), file.end(), ' ', '_');
            EXPECT_TRUE(offscreen->WritePng((std::filesystem::path(dir) / file).string()));
        }
        ++screens;
        eng->SetRenderer(nullptr);
    }

    struct DrawnText {
        const Node* node;
        engine::Rect rect; // where the text's lines lie on screen
    };

    // The text's extent inside its drawn box, placed as the drawer places it.
    static engine::Rect TextRect(const engine::DrawCmd& cmd, engine::Vec2 text) {
        // Starts centred, and the branches below move it to an edge of the drawn box. A text 60
        // wide in a box 100 wide centred at 50 starts at 20; left aligned it starts at 0, right
        // aligned at 40.
        float x = cmd.center.x - text.x / 2, y = cmd.center.y - text.y / 2;
        if (cmd.align == engine::TextAlign::Left)
            x = cmd.center.x - cmd.size.x / 2;
        else if (cmd.align == engine::TextAlign::Right)
            x = cmd.center.x + cmd.size.x / 2 - text.x;
        if (cmd.valign == engine::TextVAlign::Top)
            y = cmd.center.y - cmd.size.y / 2;
        else if (cmd.valign == engine::TextVAlign::Bottom)
            y = cmd.center.y + cmd.size.y / 2 - text.y;
        // The line box's leading above the accents and below the descenders holds no ink.
        const float leading = cmd.fontSize * 0.15f;
        // At a font size of 40, 6 px come off the top and the bottom, so a text 48 high counts as
        // 36. The clamp keeps a very low text from getting a negative height.
        return {x, y + leading, text.x, std::max(0.0f, text.y - 2 * leading)};
    }

    // Texts of labels side by side (one parent) must not run into each other.
    void CheckNeighbours(const std::string& screen) {
        for (std::size_t i = 0; i < drawnTexts.size(); ++i)
            for (std::size_t j = i + 1; j < drawnTexts.size(); ++j) {
                const DrawnText& a = drawnTexts[i];
                const DrawnText& b = drawnTexts[j];
                // Labels under different parents may rightly lie over one another, as when a popup
                // covers a panel, so they are not compared.
                if (a.node == b.node || a.node->GetParent() != b.node->GetParent())
                    continue;
                const engine::Rect both = a.rect.Intersect(b.rect);
                if (both.w > 2.0f && both.h > 2.0f)
                    failures.push_back(screen + " [" + language + "] " + Path(*a.node) + " runs into " + Path(*b.node) +
                                       ": \"" + a.node->GetComponent<engine::Label>()->text + "\" / \"" +
                                       b.node->GetComponent<engine::Label>()->text + "\"");
            }
        drawnTexts.clear();
    }

    // The prize strip's names: readable, on one line.
    void CheckPrizeName(const std::string& screen, const std::string& path, const engine::Label& label,
                        const engine::FittedText& fit) {
        ++prizeNames;
        // Three ways to fail: too small, wrapped, or taller than one line. For a label set at 20
        // the height may reach 30, which two lines at that size would exceed.
        if (fit.fontSize < engine::Label::kMinFontSize || fit.wrap || fit.size.y > label.fontSize * 1.5f)
            failures.push_back(screen + " [" + language + "] " + path + ": \"" + label.text + "\" at " +
                               std::to_string(fit.fontSize) + (fit.wrap ? " wrapped" : ""));
    }

    static bool IsBackButton(const Node& n) {
        // The search starts at the node itself and climbs, since the glyph's label may sit below
        // the button that carries the name.
        for (const Node* p = &n; p; p = p->GetParent())
            if (p->Name() == "Volver" || p->Name() == "BotAtras" || p->Name() == "BotSalir")
                return true;
        return false;
    }

    /// Shows a popup node for a moment, checks it, hides it again.
    void CheckPopup(Node* popup, const std::string& screen) {
        // The ASSERT ends this helper alone, so a missing popup is recorded and the walk goes on
        // to the next one.
        ASSERT_NE(popup, nullptr) << screen;
        popup->SetActive(true);
        clock->Step(40);
        Check(screen);
        popup->SetActive(false);
        clock->Step(2);
    }

    /// Waits for the menu and takes the first run's popups (tutorial offer, daily gift) off it.
    Ctrl_Menu* ClearMenu() {
        // Null means that no menu came within 20 s, so callers have to check. The 120 frames after
        // it give late popups two seconds to appear; one that came up later would cover the
        // screens checked next.
        if (!RunUntil([] { return Ctrl_Menu::Instance != nullptr; }, 20))
            return nullptr;
        clock->Step(120);
        Ctrl_Menu* menu = Ctrl_Menu::Instance;
        for (Node* popup : {menu->puTutorial, menu->go1VezDia, menu->puRate, menu->ExitPrompt_GO})
            if (popup)
                popup->SetActive(false);
        clock->Step(30);
        return menu;
    }

    void MenuScreens(LanguageCode lang) {
        Boot(lang);
        clock->Step(1);
        Check("splash");
        Ctrl_Menu* menu = ClearMenu();
        ASSERT_NE(menu, nullptr) << language;
        Check("menu");
        struct Popup {
            const char* screen;
            Node* node;
        };
        for (const Popup& p :
             {Popup{"rate popup", menu->puRate}, Popup{"exit prompt", menu->ExitPrompt_GO},
              Popup{"tutorial offer", menu->puTutorial}, Popup{"daily gift", menu->go1VezDia},
              Popup{"more cards refill", menu->goMasCartones}, Popup{"no cards refill", menu->goNoCartones}})
            CheckPopup(p.node, p.screen);
        struct Panel {
            const char* screen;
            void (Ctrl_Menu::*open)();
        };
        // The panels open through the menu's own click methods, as after a tap. The method pointer
        // also tells which panel is up, for the extra checks that have to run before VolverMenu()
        // leaves it.
        for (const Panel& p :
             {Panel{"settings", &Ctrl_Menu::ClickSettings}, Panel{"profile", &Ctrl_Menu::ClickPerfil},
              Panel{"ranking", &Ctrl_Menu::ClickRanking}, Panel{"multiplayer panel", &Ctrl_Menu::ClickMultiplayer}}) {
            (menu->*p.open)();
            clock->Step(60);
            if (p.open == &Ctrl_Menu::ClickMultiplayer) {
                ASSERT_TRUE(menu->vMulti->IsActiveInHierarchy()) << language << ": the multiplayer panel did not open";
            }
            Check(p.screen);
            if (p.open == &Ctrl_Menu::ClickSettings)
                CheckSettingsIcons();
            if (p.open == &Ctrl_Menu::ClickMultiplayer)
                MultiplayerMessages();
            menu->VolverMenu();
            clock->Step(60);
        }
        GameManager::Instance->CambiarEscena("SalaBots");
        ASSERT_TRUE(RunUntil([] { return Ctrl_SalaBots::Instance != nullptr; }, 20)) << language;
        clock->Step(60);
        Ctrl_SalaBots* room = Ctrl_SalaBots::Instance;
        ASSERT_NE(room->cartonesPU, nullptr);
        // The set-up popup opens with the room; its OK fills the rows.
        Check("bots set-up popup");
        // The popup's work is done by hand: choose three bots, hide the popup, wait for Listo(). A
        // check before that could meet rows that are not filled yet.
        room->SeleccionarBots(3);
        room->cartonesPU->GetNode().SetActive(false);
        ASSERT_TRUE(RunUntil([room] { return room->Listo(); }, 20)) << language;
        clock->Step(30);
        Check("bots room");
        LobbyScreens();
        GameManager::Instance->CambiarEscena("PruebaFacebook");
        ASSERT_TRUE(RunUntil([] { return ActiveSceneName() == "PruebaFacebook"; }, 20)) << language;
        clock->Step(60);
        Check("social-login test screen");
    }

    // What the ad views draw over the menu: the consent form, the privacy notice, the settings
    // with the privacy options, the full-screen ads (the rewarded one with its countdown and its
    // question, the rewarded interstitial's intro) and the app-open loading screen.
    void AdScreens(LanguageCode lang) {
        Boot(lang);
        Ctrl_Menu* menu = ClearMenu();
        ASSERT_NE(menu, nullptr) << language;
        AdViews::Presenter presenter;

        bool answered = false;
        presenter.ShowConsentForm([&](bool) { answered = true; });
        clock->Step(10);
        Check("consent form");
        AdViews::Presenter::ConsentForm()->Choose(true);
        clock->Step(2);
        EXPECT_TRUE(answered);

        // The menu's own notice settled it for the machine's region: a player in one of the
        // consent regions, on a first run.
        AdViews::SetCountrySource([] { return std::string("DE"); });
        // The key has to go before Build(): a notice already settled closes itself at its first
        // frame, and there would be nothing to draw.
        engine::PlayerPrefs::Shared().DeleteKey(AdViews::GDPR::kPrefShown);
        AdViews::GDPR& notice = AdViews::GDPR::Build(eng->Scenes().ActiveScene().Root());
        clock->Step(10);
        ASSERT_TRUE(notice.IsOpen()) << language;
        Check("privacy notice");
        notice.AcceptGDPR();
        AdViews::SetCountrySource([] { return std::string("US"); });
        clock->Step(2);

        // Changes are allowed from the start, so the button shows at once and the subscribing
        // function can stay empty.
        AdViews::ModifyConsentButton::SetManager({[] { return true; }, {}, [] {}});
        menu->ClickSettings();
        clock->Step(60);
        Node* privacy = menu->vSettings->GetNode().FindChild("Privacidad");
        ASSERT_TRUE(privacy && privacy->IsActiveInHierarchy()) << language << ": no privacy options button";
        Check("settings with privacy options");
        AdViews::ModifyConsentButton::SetManager({});
        menu->VolverMenu();
        clock->Step(60);

        struct Full {
            const char* screen;
            Brevant::AdFormat format;
        };
        for (const Full& f : {Full{"rewarded ad", Brevant::AdFormat::REWARDED},
                              Full{"rewarded interstitial intro", Brevant::AdFormat::REWARDED_INTERSTITIAL},
                              Full{"interstitial", Brevant::AdFormat::INTERSTITIAL}}) {
            presenter.ShowFullScreen(f.format, adtest::Ad("full", 15), {});
            // 40 frames are two thirds of a second into a 15 s creative, so the countdown or the
            // intro is still running when it is drawn.
            clock->Step(40);
            AdViews::FullScreenAdView* ad = AdViews::Presenter::FullScreen();
            ASSERT_NE(ad, nullptr);
            Check(f.screen);
            if (f.format == Brevant::AdFormat::REWARDED) {
                ad->ClickClose();
                clock->Step(10);
                Check("rewarded ad close question");
                ad->KeepWatching();
                // 960 frames are 16 s, more than the whole 15 s creative. The close question holds
                // the countdown, so without KeepWatching() this wait would earn nothing.
                clock->Step(60 * 16);
                ASSERT_TRUE(ad->RewardEarned());
                Check("rewarded ad earned");
            }
            // The ad has to be gone before the next round, because a second full-screen ad is
            // refused. The intro is skipped; the others get 3 s first, past the 2 s after which an
            // interstitial can be closed.
            if (f.format == Brevant::AdFormat::REWARDED_INTERSTITIAL)
                ad->SkipIntro();
            else {
                clock->Step(60 * 3);
                ad->ClickClose();
            }
            clock->Step(2);
        }

        // The menu with a native ad below its buttons.
        AdViews::NativeAdFeed::SetSource(
            {[] { return std::optional<AdViews::NativeAdContent>(NativeSample()); }, [] {}, [] { return -1; }});
        // The feed is looked at once a second, so 70 frames, a little more than that, reach the
        // next look.
        clock->Step(70);
        ASSERT_TRUE(NativeElement() && NativeElement()->IsActiveSelf()) << language;
        Check("menu with native ad");
        NativeElement()->GetComponent<AdViews::NativeAdDisplay>()->Clear();
        AdViews::NativeAdFeed::SetSource({});
        clock->Step(2);

        // Built directly and without an ad behind it, so no lead time runs out and the screen
        // stands as long as the check needs.
        AdViews::AppOpenAdLoading& loading = AdViews::AppOpenAdLoading::Build(eng->Scenes().ActiveScene().Root());
        clock->Step(2);
        loading.Show();
        clock->Step(20);
        Check("app-open loading screen");
        loading.Hide();
    }

    static AdViews::NativeAdContent NativeSample() {
        return {"Bingo nights", "Play 75-ball bingo with your friends, every night.", "Play",
                adtest::Gradient(128, 128), "https://bingo75.invalid/native"};
    }
    static Node* NativeElement() {
        // Looked up afresh on each call, so no pointer is kept across a change of scene. Null when
        // there is no menu.
        return Ctrl_Menu::Instance ? Ctrl_Menu::Instance->GetNode().Find("Paneles/Principal/NativeAd") : nullptr;
    }

    // The table with the normal and the enlarged collapsible banner.
    void BannerScreens(const std::string& name) {
        AdViews::Presenter presenter;
        for (bool collapsible : {false, true}) {
            presenter.ShowBanner(adtest::Ad("banner", 0, 1, 320, collapsible ? 100 : 50), collapsible, {});
            clock->Step(10);
            Check(name + (collapsible ? " with collapsible banner" : " with banner"));
        }
        presenter.DestroyBanner();
        clock->Step(2);
    }

    // The panel's message line with its longest messages, and the empty friends' list.
    void MultiplayerMessages() {
        Ctrl_Multiplayer* multi = Ctrl_Multiplayer::Instance;
        ASSERT_NE(multi, nullptr) << language;
        for (const char* code : {"codigo_incorrecto", "sala_llena", "sala_error_crear"}) {
            // The message is fetched by its code through the game's own translation, so the length
            // checked is the current language's.
            multi->MostrarMensaje(GameManager::Instance->ObtTraduccion(code));
            clock->Step(10);
            Check(std::string("multiplayer message ") + code);
        }
        if (multi->goNoFriends) {
            multi->goNoFriends->SetActive(true);
            clock->Step(10);
            Check("multiplayer without friends' rooms");
        }
    }

    // The lobby with three players (the own row with its stepper, a ready guest, the creator),
    // its popups and the chat's phrase panel.
    void LobbyScreens() {
        // Game type, role and room code are put in place before the scene changes, so that the
        // lobby finds them when it comes up.
        GameManager::Instance->tipoPartida = eTipo_partida::multi;
        GameManager::Instance->tipoUsuario = eTipo_usuario::usuario;
        // A room code, so the lobby stays (offline, nothing reaches a cloud).
        ASSERT_NE(Ctrl_PartidaOnline::Instance, nullptr);
        Ctrl_PartidaOnline::Instance->sIdPartidaAct = "abc123";
        GameManager::Instance->CambiarEscena("Sala");
        ASSERT_TRUE(RunUntil([] { return ActiveSceneName() == "Sala" && Ctrl_Sala::Instance; }, 20)) << language;
        clock->Step(30);
        Ctrl_Sala* sala = Ctrl_Sala::Instance;
        auto member = [](const std::string& id, const std::string& name, bool ready) {
            Usuario u;
            u.idUsuario = id;
            u.nombre = name;
            u.nivel = 12;
            u.numCartones = 4;
            u.ready = ready;
            return u;
        };
        SnapshotUsuarios s;
        // The rows cover different cases: another player who is not ready, this player's own id,
        // and a guest who is ready. numDocumentos agrees with the three entries added.
        s.cambios.push_back({CambioUsuario::Tipo::added, member("host", "Maximiliana", false)});
        s.cambios.push_back({CambioUsuario::Tipo::added, member(Ctrl_PartidaOnline::ObtIdUsuario(), "", false)});
        s.cambios.push_back({CambioUsuario::Tipo::added, member("g2", "--sinnombre", true)});
        s.numDocumentos = 3;
        sala->ActualizarUsuarios(s);
        clock->Step(60);
        Check("lobby with three players");
        for (Node* popup : {sala->compartirPU, sala->hoHostLeft, sala->hoSalaLlena})
            if (popup)
                CheckPopup(popup, "lobby " + popup->Name());
        Node* chat = eng->Scenes().ActiveScene().Root().FindChild("Chat");
        ASSERT_NE(chat, nullptr) << language;
        if (Node* phrases = chat->FindChild("BotonesChat"))
            CheckPopup(phrases, "lobby chat phrases");
        // Had the lobby sent the player away meanwhile, the checks above would have measured
        // another scene; comparing the name after the last popup catches that.
        ASSERT_EQ(ActiveSceneName(), "Sala") << language << ": the lobby left while it was checked";
        Ctrl_PartidaOnline::Instance->sIdPartidaAct.clear();
    }

    void TableScreens(LanguageCode lang, int cards, bool toResults) {
        AutoplayConfig config;
        config.cartones = cards;
        config.velocidad = 4.0f;
        // Autoplay starts on the splash and takes the game from there to the table. config is
        // captured by reference, which holds because Boot() calls the function before it returns.
        Boot(lang, [&](Node& splash) { Autoplay::Crear(splash, config); });
        const std::string name = "table " + std::to_string(cards) + (cards == 1 ? " card" : " cards");
        ASSERT_TRUE(RunUntil([] { return Ctrl_Bingo::Instance && Ctrl_Bingo::Instance->views.goTimerInicio; }, 30))
            << language;
        // The prize strip keeps its size while the table comes in.
        for (int frame = 0; frame < 90; ++frame) {
            // Looked at frame by frame for 1.5 s, since an animation may pass quickly, and up
            // through the parents, since a scale on an ancestor would resize the strip as well.
            for (Ctrl_PremioDisponible* ind : Ctrl_Bingo::Instance->views.lIndicadoresPremios)
                for (const Node* n = &ind->GetNode(); n; n = n->GetParent())
                    ASSERT_TRUE(n->scale.x == 1.0f && n->scale.y == 1.0f)
                        << name << " [" << language << "] frame " << frame << ": " << Path(*n) << " scaled";
            clock->Step(1);
        }
        clock->Step(60 * 11);
        Check(name);
        BannerScreens(name);
        TableViews& v = Ctrl_Bingo::Instance->views;
        struct Popup {
            const char* screen;
            Node* node;
        };
        if (v.puPausa)
            if (auto* pause = v.puPausa->GetComponent<PausePopup>(); pause && pause->goConfirmLeave) {
                v.puPausa->SetActive(true);
                pause->goConfirmLeave->SetActive(true);
                clock->Step(40);
                Check(name + " leave question");
                pause->goConfirmLeave->SetActive(false);
                v.puPausa->SetActive(false);
                clock->Step(2);
            }
        for (const Popup& p : {Popup{"pause popup", v.puPausa}, Popup{"prizes info", v.goTutoPremios},
                               Popup{"all correct", v.goAllCorrect}, Popup{"no prize", v.goNoPremio},
                               Popup{"press bingo hint", v.goPressBingo}, Popup{"speed panel", v.goVelocidad}})
            if (p.node)
                CheckPopup(p.node, name + " " + p.screen);
        if (v.matrizNumerosSalidos) {
            v.matrizNumerosSalidos->Abrir();
            clock->Step(60);
            Check(name + " board");
            v.matrizNumerosSalidos->Cerrar();
            clock->Step(60);
        }
        if (!toResults)
            return;
        // Autoplay plays the match to its end, for which 900 s of engine time, 54001 frames, are
        // allowed. Running out fails the test instead of hanging it.
        ASSERT_TRUE(RunUntil(
            [] {
                return Ctrl_FinPartida::Instance && Ctrl_FinPartida::Instance->goPantalla &&
                       Ctrl_FinPartida::Instance->goPantalla->IsActiveInHierarchy();
            },
            900))
            << language;
        clock->Step(60 * 3);
        Check("results");
    }

    // Sound and voices are told apart by their icons.
    void CheckSettingsIcons() {
        const Node* settings = &Ctrl_Menu::Instance->vSettings->GetNode();
        const Node* sound = settings->FindChild("Sonido");
        const Node* voices = settings->FindChild("Voces");
        ASSERT_TRUE(sound && voices);
        const auto* a = sound->FindChild("Dibujo")->GetComponent<engine::Image>();
        const auto* b = voices->FindChild("Dibujo")->GetComponent<engine::Image>();
        ASSERT_TRUE(a->textureRef && b->textureRef);
        // The pixels are compared, not the texture pointers: two separate copies of one picture
        // would have different pointers and still look the same.
        EXPECT_NE(a->textureRef->rgba, b->textureRef->rgba) << "sound and voices share an icon";
    }

    static std::string ActiveSceneName() {
        // TryGet() lets this be asked when no engine stands; the name is then empty.
        engine::Engine* e = engine::Engine::TryGet();
        return e ? e->Scenes().ActiveScene().Name() : std::string();
    }

    std::filesystem::path gen;
    std::filesystem::path root;
    std::string language;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    std::unique_ptr<Brevant::EventManager> events;
    std::vector<std::string> failures;
    std::vector<DrawnText> drawnTexts;
    std::set<std::string> backGlyphs;
    int screens = 0;
    int prizeNames = 0;
};

TEST_F(LabelsFit, EveryLabelOfEveryScreenFitsItsBoxInEveryLanguage) {
    for (LanguageCode lang : kAllLanguageCodes) {
        MenuScreens(lang);
        TableScreens(lang, 1, false);
        TableScreens(lang, 4, true);
        AdScreens(lang);
        // A fatal failure in a helper returns from that helper alone, so the loop has to ask for
        // it. It asks after the four walks of a language, so the rest of that round still runs.
        if (HasFatalFailure())
            break;
    }
    // Lower bounds against a walk that quietly skips screens: 8 languages with 38 screens make
    // 304, and 8 languages with 2 tables and 6 names make 96.
    EXPECT_GE(screens, 8 * 38);
    EXPECT_GE(prizeNames, 8 * 2 * 6) << "the prize strip was not seen at both tables in every language";
    EXPECT_EQ(backGlyphs, std::set<std::string>{UI::kGlifoVolver}) << "one back glyph everywhere";
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " labels overflow:\n" << all;
}

// The native ad takes its room in the menu: while it shows it runs into nothing (the logo,
// the buttons, the bottom bar), a tap opens it and counts one click, and without it everything
// is back in its place.
TEST_F(LabelsFit, NativeAdHasItsOwnRoomBelowTheMenuButtons) {
    Boot(LanguageCode::EN);
    ASSERT_NE(ClearMenu(), nullptr);
    Node& principal = *Ctrl_Menu::Instance->GetNode().Find("Paneles/Principal");
    // The title first: the buttons must not rise into it.
    const char* kNeighbours[] = {"Logo/Titulo", "JugarSolo", "JugarAmigos", "Tutorial",
                                 "BotonJuego",  "FiletePie", "Pie"};
    std::vector<engine::Rect> before;
    for (const char* name : kNeighbours) {
        Node* n = principal.Find(name);
        ASSERT_NE(n, nullptr) << name;
        before.push_back(n->WorldRect());
    }
    int taken = 0, clicks = 0;
    std::vector<std::string> opened;
    platform::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    AdViews::NativeAdFeed::SetSource({[&]() -> std::optional<AdViews::NativeAdContent> {
                                          // Loaded only after the first look: it fills when it comes.
                                          return ++taken < 2 ? std::nullopt : std::optional(NativeSample());
                                      },
                                      [&] { ++clicks; }, [] { return -1; }});
    // 200 frames are more than 3 s, time enough for a third look if the feed went on asking after
    // it was filled.
    clock->Step(200);
    Node* element = NativeElement();
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->IsActiveInHierarchy());
    EXPECT_EQ(taken, 2) << "looked at once a second until filled, then no more";
    const engine::Rect ad = element->WorldRect();
    // Without this, an ad squashed to almost nothing would pass the overlap checks below. One
    // pixel is allowed for rounding.
    EXPECT_GE(ad.h, AdViews::NativeAdDisplay::kSize.y - 1);
    for (size_t i = 0; i < std::size(kNeighbours); ++i) {
        Node* n = principal.Find(kNeighbours[i]);
        const engine::Rect both = n->WorldRect().Intersect(ad);
        EXPECT_FALSE(both.w > 0.5f && both.h > 0.5f) << "the native ad covers " << kNeighbours[i];
        // Index 0 is the title, which would of course overlap itself.
        if (i > 0) {
            const engine::Rect up = n->WorldRect().Intersect(principal.Find("Logo/Titulo")->WorldRect());
            EXPECT_FALSE(up.w > 0.5f && up.h > 0.5f) << kNeighbours[i] << " rose into the title";
        }
    }
    // The logo's balls (they bob 10 px) stay below the top bar.
    for (const char* ball : {"Logo/B", "Logo/I", "Logo/N", "Logo/G", "Logo/O"})
        EXPECT_GT(principal.Find(ball)->WorldRect().y - 10,
                  principal.Find("Filete")->WorldRect().y + principal.Find("Filete")->WorldRect().h)
            << ball;
    element->GetComponent<AdViews::NativeAdDisplay>()->Click();
    element->GetComponent<AdViews::NativeAdDisplay>()->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://bingo75.invalid/native", "https://bingo75.invalid/native"}));
    // The opener captures this test's local list, and this fixture's TearDown does not reset it.
    platform::SetUrlOpener({});

    element->GetComponent<AdViews::NativeAdDisplay>()->Clear();
    AdViews::NativeAdFeed::SetSource({});
    clock->Step(2);
    for (size_t i = 0; i < std::size(kNeighbours); ++i) {
        // Centres: the play button pulses about its own.
        const engine::Rect now = principal.Find(kNeighbours[i])->WorldRect();
        EXPECT_NEAR(now.y + now.h / 2, before[i].y + before[i].h / 2, 0.5f) << kNeighbours[i] << " back in place";
    }
}

} // namespace
