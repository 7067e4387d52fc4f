/*
 * Drives a live engine through scene loads, simulated frames and engine restarts to pin down how
 * GameManager starts, survives, changes scenes, chooses a language, keeps the wallet and quits. A
 * test usually sets its inputs first (settings, static handlers, stored prefs, system language),
 * because the manager reads them while starting. It then calls Boot, which loads a scene that
 * builds a manager, and steps the clock at 60 frames per simulated second. The settings and
 * handlers are static and outlive the engine, so the fixture resets them around each test. Tests
 * about persistence stop the engine and open the stores again, so that values come from disk and
 * not from memory.
 */
#include "ShellFixture.h"

#include "engine/Animator.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "shell/AudioManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/GameTextsContainer.h"
#include "shell/InitSDKs.h"
#include "shell/PrefsKeys.h"
#include "shell/SetText.h"
#include "shell/ShellSettings.h"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace {

using shelltest::ShellTest;

// Walks the tree depth first and adds one for a node that holds a manager, the starting node
// included. Two managers on the same node would count as one.
int CountManagers(engine::Node& node) {
    int n = node.GetComponent<GameManager>() ? 1 : 0;
    for (auto& child : node.Children())
        n += CountManagers(*child);
    return n;
}

// Adds scene registration and a boot step to the shell fixture, and isolates the static state that
// GameManager and ShellSettings share between tests.
class GameManagerTest : public ShellTest {
protected:
    // The base set-up runs first. The handlers must be empty before Boot, or one left by another
    // test would be called by this test's manager.
    void SetUp() override {
        ShellTest::SetUp();
        ShellSettings::Current() = ShellSettings{};
        GameManager::LoginHandler() = nullptr;
        GameManager::DeepLinkHandler() = nullptr;
        GameManager::QuitRoomHandler() = nullptr;
    }
    // The handlers stay installed during the base tear-down and are cleared only after it.
    void TearDown() override {
        ShellTest::TearDown();
        ShellSettings::Current() = ShellSettings{};
        GameManager::LoginHandler() = nullptr;
        GameManager::DeepLinkHandler() = nullptr;
        GameManager::QuitRoomHandler() = nullptr;
    }

    /// "Casa" holds a manager (as the splash does); "Otra" is an empty scene.
    void RegisterScenes() {
        // The builder runs at every load of "Casa", so loading that scene twice creates a second
        // manager. The duplicate test depends on this.
        eng->Scenes().Register("Casa", [](engine::Scene& s) { Escenas::CrearGameManager(s.Root()); });
        eng->Scenes().Register("Otra", [](engine::Scene&) {});
    }

    // Uses EXPECT and not ASSERT, because a fatal GoogleTest assertion can't be used in a function
    // that returns a value. The two frames stepped here count towards any later timing.
    GameManager& Boot() {
        RegisterScenes();
        EXPECT_TRUE(eng->Scenes().LoadScene("Casa"));
        clock->Step(2);
        EXPECT_NE(GameManager::Instance, nullptr);
        return *GameManager::Instance;
    }

    // Looks in both scenes because the surviving manager sits in the persistent scene, while a new
    // copy starts under the active scene's root.
    int TotalManagers() {
        return CountManagers(eng->Scenes().ActiveScene().Root()) +
               CountManagers(eng->Scenes().PersistentScene().Root());
    }
};

TEST_F(GameManagerTest, StartUpMakesOneLiveManagerThatSurvivesSceneLoads) {
    // Has to come before Boot, since start-up takes the target frame rate from the display's rate.
    eng->SetDisplayRefreshRate(59);
    GameManager& gm = Boot();
    EXPECT_EQ(eng->TargetFrameRate(), 59);
    EXPECT_FALSE(eng->ScreenSleepAllowed());
    EXPECT_TRUE(engine::EncryptedPrefs::IsSharedOpen());
    // The node has moved out of "Casa" into the persistent scene, which is why replacing the
    // active scene below does not destroy it.
    EXPECT_EQ(gm.GetNode().GetScene(), &eng->Scenes().PersistentScene());
    ASSERT_TRUE(eng->Scenes().LoadScene("Otra"));
    clock->Step(2);
    EXPECT_EQ(GameManager::Instance, &gm);
}

TEST_F(GameManagerTest, SecondManagerLeavesTheFirstAndItsFieldsUntouched) {
    GameManager& gm = Boot();
    // These fields carry a game's state from one scene to the next. Giving each a recognisable
    // value makes a reset by the second manager's start-up visible.
    gm.tipoPartida = eTipo_partida::multi;
    gm.tipoUsuario = eTipo_usuario::usuario;
    gm.numCartones = 3;
    gm.sIdReplay = "ABC123";
    gm.replayMulti = true;
    gm.contReplay = 2;
    gm.lBotsPartidaAct.push_back(std::make_shared<DatosBot>(DatosBot{"Lola", "pictures/bot_1.png", 4}));
    // The pointer is kept to show later that the overlay is still the same object and was not
    // built anew.
    engine::Animator* overlay = gm.animTransiciones;

    // Runs the "Casa" builder again, so a second manager starts while the first is alive. Three
    // frames give the copy time to remove itself.
    ASSERT_TRUE(eng->Scenes().LoadScene("Casa"));
    clock->Step(3);

    ASSERT_EQ(GameManager::Instance, &gm);
    EXPECT_EQ(TotalManagers(), 1);
    EXPECT_EQ(gm.tipoPartida, eTipo_partida::multi);
    EXPECT_EQ(gm.tipoUsuario, eTipo_usuario::usuario);
    EXPECT_EQ(gm.numCartones, 3);
    EXPECT_EQ(gm.sIdReplay, "ABC123");
    EXPECT_TRUE(gm.replayMulti);
    EXPECT_EQ(gm.contReplay, 2);
    // Stops the test if the list was emptied, since the next line indexes into it.
    ASSERT_EQ(gm.lBotsPartidaAct.size(), 1u);
    EXPECT_EQ(gm.lBotsPartidaAct[0]->sNombre, "Lola");
    EXPECT_EQ(gm.animTransiciones, overlay);
    // The copy's own audio manager stayed idle too.
    ASSERT_NE(AudioManager::Instance, nullptr);
    EXPECT_FALSE(AudioManager::Instance->IsIdle());
}

// The change has a minimum duration, so even a scene with an empty builder waits. The accepted
// window runs from 0.5 s to about 0.567 s, which is half a second plus four frames.
TEST_F(GameManagerTest, SceneThatLoadsAtOnceIsShownNoEarlierThanHalfASecond) {
    GameManager& gm = Boot();
    double activatedAt = -1;
    // activatedAt stays at -1 until "Otra" becomes active, so its sign also tells RunUntil when to
    // stop. Changes to other scenes are ignored.
    auto c = eng->Scenes().activeSceneChanged.Connect([&](engine::Scene&, engine::Scene& next) {
        if (next.Name() == "Otra")
            activatedAt = engine::Time::realtimeSinceStartup();
    });
    const double askedAt = engine::Time::realtimeSinceStartup();
    gm.CambiarEscena("Otra");
    // Checked before any frame is stepped: CambiarEscena sets the trigger itself, and the animator
    // acts on it in a later frame.
    EXPECT_TRUE(gm.animTransiciones->IsTriggerSet("out"));
    ASSERT_TRUE(clock->RunUntil([&] { return activatedAt >= 0; }, 120));
    // The tiny tolerance absorbs the rounding of summed frame times.
    EXPECT_GE(activatedAt - askedAt, 0.5 - 1e-9);
    // ...and not much later than that.
    EXPECT_LT(activatedAt - askedAt, 0.5 + 4.0 / 60.0);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Otra");
}

TEST_F(GameManagerTest, OverlayCoversForTheChangeAndUncoversTheNewScene) {
    GameManager& gm = Boot();
    // Half a second lets the overlay finish its first uncovering, so the state sequence below
    // starts from "Oculta".
    clock->Step(30);
    EXPECT_EQ(gm.animTransiciones->CurrentState(), "Oculta");
    gm.CambiarEscena("Otra");
    // The states are sampled two frames after each event, which leaves the animator time to take
    // the trigger and enter the next state.
    clock->Step(2);
    EXPECT_EQ(gm.animTransiciones->CurrentState(), "Cubriendo");
    ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Otra"; }, 120));
    clock->Step(2);
    EXPECT_EQ(gm.animTransiciones->CurrentState(), "Descubriendo");
    clock->Step(40);
    EXPECT_EQ(gm.animTransiciones->CurrentState(), "Oculta");
}

TEST_F(GameManagerTest, SceneChangeCompletesWhileTheGameIsPaused) {
    GameManager& gm = Boot();
    // With a time scale of zero, scaled time stands still. The change can complete only if its
    // waits run on unscaled time.
    engine::Time::SetTimeScale(0.0f);
    gm.CambiarEscena("Otra");
    EXPECT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Otra"; }, 120));
    // The time scale is static, so it is put back for the tests that follow.
    engine::Time::SetTimeScale(1.0f);
}

TEST_F(GameManagerTest, UnknownSceneLeavesTheScreenUncovered) {
    GameManager& gm = Boot();
    clock->Step(30);
    gm.CambiarEscena("NoExiste");
    // One second is twice the minimum wait of a normal change, so a cover that was going to appear
    // would be visible by now.
    clock->Step(60);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Casa");
    EXPECT_NE(gm.animTransiciones->CurrentState(), "Cubriendo");
}

// One start-up situation and the language it must lead to. The system language is given as an
// English name such as "Spanish", not as a locale code.
struct LanguageCase {
    const char* name;
    const char* system;
    const char* stored; // nullptr: nothing stored
    LanguageCode expected;
};

// Combines the manager fixture with the parameter interface, so each case gets a fresh engine and
// can use Boot.
class GameManagerLanguageTest : public GameManagerTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(GameManagerLanguageTest, ChoosesTheLanguage) {
    const LanguageCase& c = GetParam();
    // The system language and the stored one must both be in place before Boot, because the
    // manager picks its language during start-up.
    systemLanguage = c.system;
    if (c.stored) {
        engine::PlayerPrefs::Shared().SetString("idioma", c.stored);
        engine::PlayerPrefs::Shared().Save();
    }
    GameManager& gm = Boot();
    EXPECT_EQ(gm.language_, c.expected);
}

// A stored value wins only when it is the exact name of a language: "RU" counts, while "es", "1"
// and "Klingon" fall through to the system language. A German system gives EN even though
// LanguageCode has a DE. The last argument turns each case's name into part of the test name, so
// the names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameManagerLanguageTest,
    ::testing::Values(LanguageCase{"NothingStoredSpanishSystem", "Spanish", nullptr, LanguageCode::ES},
                      LanguageCase{"NothingStoredGermanSystem", "German", nullptr, LanguageCode::EN},
                      LanguageCase{"NothingStoredItalianSystem", "Italian", nullptr, LanguageCode::IT},
                      LanguageCase{"StoredNameWins", "Spanish", "RU", LanguageCode::RU},
                      LanguageCase{"UnknownStoredTextFallsBackToSystem", "French", "Klingon", LanguageCode::FR},
                      LanguageCase{"LowerCaseIsNotAName", "German", "es", LanguageCode::EN},
                      LanguageCase{"NumberIsNotAName", "Portuguese", "1", LanguageCode::PT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameManagerTest, LanguageOverrideOfTheRunIsNotStored) {
    ShellSettings::Current().languageOverride = LanguageCode::DE;
    GameManager& gm = Boot();
    EXPECT_EQ(gm.language_, LanguageCode::DE);
    // The override acts for this run only. With no stored key, the next run chooses its language
    // afresh.
    EXPECT_FALSE(engine::PlayerPrefs::Shared().HasKey("idioma"));
}

TEST_F(GameManagerTest, TranslatesWithTheCurrentLanguage) {
    GameManager& gm = Boot();
    EXPECT_EQ(gm.ObtTraduccion("hola"), "Hello");
    // The language is looked up at each call, so assigning the field is enough to switch it.
    gm.language_ = LanguageCode::RU;
    EXPECT_EQ(gm.ObtTraduccion("hola"), "Привет");
    // An unknown key is returned with a marker behind it, so a gap in the table shows on screen.
    EXPECT_EQ(gm.ObtTraduccion("nada"), "nada Key Not Found");
}

TEST_F(GameManagerTest, SetTextFollowsALanguageChangeInTheNextFrame) {
    GameManager& gm = Boot();
    eng->Scenes().Register("Textos", [](engine::Scene& s) {
        engine::Node& n = s.Root().AddChild("Saludo");
        n.AddComponent<engine::Label>();
        n.AddComponent<SetText>("hola");
        // A SetText built without a key shows "Missing", and a language change must not alter
        // that.
        engine::Node& m = s.Root().AddChild("SinCodigo");
        m.AddComponent<engine::Label>();
        m.AddComponent<SetText>();
    });
    ASSERT_TRUE(eng->Scenes().LoadScene("Textos"));
    clock->Step(1);
    // The pointer stays usable for the rest of the test because the scene is not loaded again.
    auto* label = eng->Scenes().ActiveScene().Find("Saludo")->GetComponent<engine::Label>();
    EXPECT_EQ(label->text, "Hello");
    EXPECT_EQ(eng->Scenes().ActiveScene().Find("SinCodigo")->GetComponent<engine::Label>()->text, "Missing");
    gm.language_ = LanguageCode::FR;
    clock->Step(1);
    EXPECT_EQ(label->text, "Bonjour");
    EXPECT_EQ(eng->Scenes().ActiveScene().Find("Saludo")->GetComponent<SetText>()->GetRawText(), "Bonjour");
    EXPECT_EQ(eng->Scenes().ActiveScene().Find("SinCodigo")->GetComponent<engine::Label>()->text, "Missing");
}

TEST_F(GameManagerTest, SetTextWithoutManagerTriesAgainEachFrame) {
    eng->Scenes().Register("Textos", [](engine::Scene& s) {
        engine::Node& n = s.Root().AddChild("Saludo");
        n.AddComponent<engine::Label>();
        n.AddComponent<SetText>("hola");
    });
    RegisterScenes();
    ASSERT_TRUE(eng->Scenes().LoadScene("Textos"));
    clock->Step(2);
    auto* label = eng->Scenes().ActiveScene().Find("Saludo")->GetComponent<engine::Label>();
    // The empty text shows that the component is waiting for a manager. It would read "Missing" if
    // it had no key.
    EXPECT_EQ(label->text, "");
    // A manager appears (kept alive across the load by its own start-up).
    eng->Scenes().Register("Ambas", [](engine::Scene& s) {
        // The manager is created before the label in the same builder, so both start within this
        // one load.
        Escenas::CrearGameManager(s.Root());
        engine::Node& n = s.Root().AddChild("Saludo");
        n.AddComponent<engine::Label>();
        n.AddComponent<SetText>("hola");
    });
    ASSERT_TRUE(eng->Scenes().LoadScene("Ambas"));
    clock->Step(2);
    EXPECT_EQ(eng->Scenes().ActiveScene().Find("Saludo")->GetComponent<engine::Label>()->text, "Hello");
}

TEST_F(GameManagerTest, WalletStartsWithFiveAndAddingSavesAtOnce) {
    GameManager& gm = Boot();
    EXPECT_EQ(gm.ObtNumCartones(), 5);
    gm.AddCartones(3);
    // A negative amount takes cards away: 5 + 3 - 2 leaves 6.
    gm.AddCartones(-2);
    EXPECT_EQ(gm.ObtNumCartones(), 6);
    // Another run reads the saved wallet.
    StopEngine();
    // Drops the stores held in memory, so the value read below can only come from the file.
    ResetStores();
    StartEngine();
    // gm belonged to the engine that was stopped and must not be used from here on.
    GameManager& again = Boot();
    EXPECT_EQ(again.ObtNumCartones(), 6);
}

TEST_F(GameManagerTest, LaunchLinkReachesTheDeepLinkHandlerBeforeTheSignIn) {
    std::vector<std::string> calls;
    ShellSettings::Current().launchUrl = "bingo://local?game=QWERTY";
    // Both handlers append to the same list, which is what makes their order checkable.
    GameManager::DeepLinkHandler() = [&](GameManager&, const std::string& url) { calls.push_back("link " + url); };
    GameManager::LoginHandler() = [&](GameManager&) { calls.push_back("login"); };
    GameManager& gm = Boot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "link bingo://local?game=QWERTY");
    EXPECT_EQ(calls[1], "login");
    EXPECT_EQ(gm.deeplinkURL, "bingo://local?game=QWERTY");
}

TEST_F(GameManagerTest, LinksArrivingWhileRunningReachTheHandler) {
    std::string got;
    GameManager::DeepLinkHandler() = [&](GameManager&, const std::string& url) { got = url; };
    GameManager& gm = Boot();
    EXPECT_TRUE(got.empty());
    // The handler has run by the time Emit returns, as no frame is stepped before the checks.
    GameManager::DeepLinkArrived().Emit("bingo://h?game=ZZZZZZ");
    EXPECT_EQ(got, "bingo://h?game=ZZZZZZ");
    EXPECT_EQ(gm.deeplinkURL, "bingo://h?game=ZZZZZZ");
}

TEST_F(GameManagerTest, WithoutSignInServiceTheUserStaysSignedOut) {
    GameManager& gm = Boot();
    clock->Step(10);
    EXPECT_FALSE(gm.userLoggedIn);
}

TEST_F(GameManagerTest, QuitWritesTheLineOnceAndLeavesTheRoom) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    engine::Log().sinks().push_back(sink);
    int leaves = 0;
    GameManager::QuitRoomHandler() = [&] { ++leaves; };
    Boot();
    // Boot already took two frames, so 58 more make 60, the 1.000 seconds expected in the log
    // line.
    clock->Step(58); // 1 s in all
    eng->RequestQuit();
    StopEngine();
    auto& sinks = engine::Log().sinks();
    // The sink writes into the local stream, so it has to leave the global logger before that
    // stream goes out of scope.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    const std::string log = captured.str();
    const std::string line = "Application ending after 1.000 seconds";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are equal when the line occurs once. They would also be equal
    // if it were absent, which the check above rules out.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "written twice";
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(GameManager::Instance, nullptr);
}

TEST_F(GameManagerTest, LanguageWrittenWithoutSaveReachesStorageAtQuit) {
    Boot();
    SetPref(PrefsKeys::idioma, "IT", ePrefSave::Later);
    eng->RequestQuit();
    StopEngine();
    // A separate store object on the same file sees only what was actually written at quit.
    engine::PlayerPrefs reread(dataDir / "prefs.json");
    EXPECT_EQ(reread.GetString("idioma", ""), "IT");
}

TEST_F(GameManagerTest, InitSDKsRunsItsActionsLastFirstOnePerFrame) {
    std::vector<std::pair<int, std::uint64_t>> runs;
    eng->Scenes().Register("Init", [&](engine::Scene& s) {
        // The actions are taken from the back of the list, so indices 0, 1, 2 run as 2, 1, 0. Each
        // one records its frame number, which shows that no two share a frame.
        auto& init = s.Root().AddChild("Init").AddComponent<InitSDKs>();
        for (int i = 0; i < 3; ++i)
            init.m_initializations.push_back([&runs, i] { runs.emplace_back(i, engine::Time::frameCount()); });
    });
    ASSERT_TRUE(eng->Scenes().LoadScene("Init"));
    clock->Step(6);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 2);
    EXPECT_EQ(runs[1].first, 1);
    EXPECT_EQ(runs[2].first, 0);
    EXPECT_EQ(runs[1].second, runs[0].second + 1);
    EXPECT_EQ(runs[2].second, runs[1].second + 1);
}

TEST_F(GameManagerTest, EncryptedStoreUsesTheSettingsPasswordAndSalt) {
    // Must be set before Boot, because the manager opens the encrypted store with this password as
    // it starts.
    ShellSettings::Current().prefsPassword = "otraclave";
    GameManager& gm = Boot();
    gm.AddCartones(10);
    StopEngine();
    // The same file opened with the default password does not read.
    engine::EncryptedPrefs wrong(dataDir / "secure_prefs.json", ShellSettings::kDefaultPrefsPassword,
                                 ShellSettings::kDefaultPrefsSalt);
    EXPECT_TRUE(wrong.WasDamaged());
    // The saved wallet holds 15. Getting the default of 5 shows that nothing from the file was
    // used.
    EXPECT_EQ(wrong.GetInt("cartones", 5), 5);
}

} // namespace
