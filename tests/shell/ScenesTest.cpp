/*
 * Plays through the game's screens as a user would, from the splash to the menu and on to each
 * screen, by clicking named nodes and running the clock until the wanted scene is active. Scene
 * builders come from the shared test registration and the texts from the game's real table, so
 * missing translations show up too. Smaller tests cover single components and the analytics trace,
 * a file with one JSON object per line that must be closed before it is read. Waits after a scene
 * change are needed because entry animations and music fades continue once the scene is active.
 */
#include "ShellFixture.h"
#include "support/EscenasPrueba.h"

#include "engine/Animator.h"
#include "engine/AudioSource.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "services/EventManager.h"
#include "shell/AudioManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/PersistentObject.h"
#include "shell/RotateUI.h"
#include "shell/ShellSettings.h"
#include "shell/SplashAnimFunctions.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

class ScenesTest : public shelltest::ShellTest {
protected:
    // The base set-up comes first, as it provides the engine and the asset folder used here.
    void SetUp() override {
        ShellTest::SetUp();
        // The game's own text table, so the screens show real texts.
        std::filesystem::copy_file(std::string(BINGO_SOURCE_DIR) + "/assets/Texts.csv", assetDir / "Texts.csv",
                                   std::filesystem::copy_options::overwrite_existing);
        ShellSettings::Current() = ShellSettings{};
        testsupport::RegistrarEscenasPrueba(eng->Scenes());
    }

    // The splash moves on by itself, so nothing is clicked. A failed ASSERT in this helper ends
    // only the helper, not the calling test.
    void BootToMenu() {
        ASSERT_TRUE(eng->Scenes().LoadScene(Escenas::kInicial));
        ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Menu"; }, 60 * 5));
        clock->Step(60); // let the menu's entry animations finish
    }

    // Parses a trace file line by line, and a malformed line throws. Inside the fixture this name
    // hides engine::Trace, which is why the tests write the namespace out.
    std::vector<nlohmann::json> Trace(const std::filesystem::path& p) {
        std::vector<nlohmann::json> out;
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line))
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
};

TEST_F(ScenesTest, EveryGameSceneIsRegistered) {
    // The first scene is checked apart from the loop over kNombres.
    EXPECT_TRUE(eng->Scenes().IsRegistered(Escenas::kInicial));
    for (const char* name : Escenas::kNombres)
        EXPECT_TRUE(eng->Scenes().IsRegistered(name)) << name;
}

TEST_F(ScenesTest, ABuilderRegisteredFirstIsKept) {
    // A separate engine is needed, because the fixture has already registered the builders in its
    // own. Registering a name that is taken leaves the earlier builder in place.
    engine::Engine other;
    bool used = false;
    other.Scenes().Register("Juego2", [&](engine::Scene&) { used = true; });
    testsupport::RegistrarEscenasPrueba(other.Scenes());
    ASSERT_TRUE(other.Scenes().LoadScene("Juego2"));
    EXPECT_TRUE(used);
}

TEST_F(ScenesTest, SplashAnimatesInThenGoesToTheMenu) {
    ASSERT_TRUE(eng->Scenes().LoadScene(Escenas::kInicial));
    ASSERT_NE(GameManager::Instance, nullptr);
    engine::Node* logo = eng->Scenes().ActiveScene().Find("Logo");
    ASSERT_NE(logo, nullptr);
    clock->Step(6);
    EXPECT_LT(logo->scale.x, 1.0f); // still popping in
    ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Menu"; }, 60 * 5));
    // Straight there, without the transition overlay.
    EXPECT_EQ(GameManager::Instance->animTransiciones->CurrentState(), "Oculta");
    // Tighter than the wait above: the splash may take at most 2.5 seconds from start-up.
    EXPECT_LE(engine::Time::realtimeSinceStartup(), 2.5);
}

// The five rows fit one rule: the sound plays when the first flag is 0 or when both flags are
// equal. So (0, 5) plays, while (2, 7) does not.
TEST_F(ScenesTest, SplashSoundFollowsItsTwoFlags) {
    struct Case {
        int a, b;
        bool plays;
    } cases[] = {{0, 0, true}, {1, 1, true}, {1, 0, false}, {0, 5, true}, {2, 7, false}};
    for (const Case& c : cases) {
        // Both flags are stored before the component is added, so it finds them whichever moment
        // it reads them.
        engine::PlayerPrefs::Shared().SetInt("FgER6Dwvvx334PI1", c.a);
        engine::PlayerPrefs::Shared().SetInt("DP81n6i9Jhg54xcI", c.b);
        engine::Node& n = eng->Scenes().ActiveScene().Root().AddChild("Splash");
        auto& splash = n.AddComponent<SplashAnimFunctions>();
        splash.sound = eng->GetAudioDevice()->LoadClip("sounds/click.wav");
        ASSERT_NE(splash.Source(), nullptr);
        EXPECT_FALSE(splash.Source()->playOnAwake);
        splash.PlaySound();
        EXPECT_EQ(splash.Source()->IsPlaying(), c.plays) << c.a << " " << c.b;
        // One frame is stepped so that the node is gone before the next case adds another with the
        // same name.
        n.Destroy();
        clock->Step(1);
    }
}

TEST_F(ScenesTest, MenuButtonsClickSendTheTapAndChangeScene) {
    const auto tracePath = root / "trace.jsonl";
    ASSERT_TRUE(engine::Trace::Open(tracePath.string()));
    // Created before the menu opens, so the button's tap has an event manager to go through.
    Brevant::EventManager events;
    BootToMenu();
    engine::Node* button = eng->Scenes().ActiveScene().Find("JugarSolo");
    ASSERT_NE(button, nullptr);
    // Starts from the other kind of game, so that finding solo after the click shows that the
    // button set it.
    GameManager::Instance->tipoPartida = eTipo_partida::multi;
    engine::Input::Click(*button);
    clock->Step(1);
    ASSERT_FALSE(AudioManager::Instance->fxSources_.empty());
    EXPECT_EQ(AudioManager::Instance->fxSources_.back()->clip, AudioManager::Instance->audioClick);
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::solo);
    ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "SalaBots"; }, 120));
    engine::Trace::Close();

    bool tap = false;
    // The trace also holds lines that are not analytics, so they are filtered first. If several
    // taps were present, the last one would decide.
    for (const auto& j : Trace(tracePath))
        if (j["ev"] == "analytics" && j["name"] == "button_tap")
            tap = j["params"]["button_name"] == "JugarSolo" && j["params"]["screen_name"] == "Menu";
    EXPECT_TRUE(tap);
    // Getting from the splash to the next screen sends the tap and no other event.
    EXPECT_EQ(events.SentCount(), 1u);
}

TEST_F(ScenesTest, TutorialButtonSetsTheKindOfGameAndOneCard) {
    BootToMenu();
    // Starts from four cards to show that the tutorial brings the number down to one.
    GameManager::Instance->numCartones = 4;
    engine::Input::Click(*eng->Scenes().ActiveScene().Find("Tutorial"));
    ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Juego2"; }, 120));
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::tutorial);
    EXPECT_EQ(GameManager::Instance->numCartones, 1);
    // The table's music, at its volume, after the fade from the menu's.
    clock->Step(30);
    EXPECT_EQ(AudioManager::Instance->musicSource_->clip, AudioManager::Instance->musicaJuego);
    EXPECT_FLOAT_EQ(AudioManager::Instance->musicSource_->volume, 0.7f);
}

TEST_F(ScenesTest, EachPlaceholderScreenLeadsBackToTheMenu) {
    BootToMenu();
    // The two arrays belong together by index: the button at position i opens the scene at
    // position i.
    const char* buttons[] = {"JugarSolo", "Multijugador", "Tutorial", "PruebaFacebook"};
    const char* scenes[] = {"SalaBots", "Sala", "Juego2", "PruebaFacebook"};
    for (int i = 0; i < 4; ++i) {
        engine::Input::Click(*eng->Scenes().ActiveScene().Find(buttons[i]));
        ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == scenes[i]; }, 120));
        // Gives the entry animations a second to end before the next input. The same is done after
        // returning to the menu.
        clock->Step(60);
        engine::Node* title = eng->Scenes().ActiveScene().Find("Titulo");
        ASSERT_NE(title, nullptr);
        const std::string& text = title->GetComponent<engine::Label>()->text;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Key Not Found"), std::string::npos) << text;
        // Alternates the two ways back: the screens at 0 and 2 use their button, those at 1 and 3
        // the back key.
        if (i % 2 == 0)
            engine::Input::Click(*eng->Scenes().ActiveScene().Find("Volver"));
        else
            eng->GetInput().BackKey();
        ASSERT_TRUE(clock->RunUntil([&] { return eng->Scenes().ActiveScene().Name() == "Menu"; }, 120)) << scenes[i];
        clock->Step(60);
    }
}

TEST_F(ScenesTest, PersistentObjectSurvivesASceneLoad) {
    eng->Scenes().Register("Uno", [](engine::Scene& s) { s.Root().AddChild("Dura").AddComponent<PersistentObject>(); });
    ASSERT_TRUE(eng->Scenes().LoadScene("Uno"));
    clock->Step(1);
    ASSERT_TRUE(eng->Scenes().LoadScene("Menu"));
    clock->Step(1);
    // The search across scenes finds the node while the active scene does not, so it was moved to
    // the persistent scene and not rebuilt.
    EXPECT_NE(eng->Scenes().FindNode("Dura"), nullptr);
    EXPECT_EQ(eng->Scenes().ActiveScene().Find("Dura"), nullptr);
}

TEST_F(ScenesTest, RotateUISpinsAtItsSpeed) {
    engine::Node& n = eng->Scenes().ActiveScene().Root().AddChild("Espera");
    auto& r = n.AddComponent<RotateUI>();
    EXPECT_FLOAT_EQ(r.rotationSpeed, 200.0f);
    clock->Step(30);
    // 200 degrees per second for 30 frames, which is half a second, gives 100 degrees.
    EXPECT_NEAR(n.rotation, 100.0f, 0.5f);
    clock->Step(90); // two seconds in all: 400 degrees, one full turn and 40
    // The angle wraps after a full turn, so it reads 40 and not 400.
    EXPECT_NEAR(n.rotation, 40.0f, 0.5f);
}

TEST_F(ScenesTest, AnalyticsEventsAreTracedWithTheirParameters) {
    const auto tracePath = root / "events.jsonl";
    ASSERT_TRUE(engine::Trace::Open(tracePath.string()));
    Brevant::EventManager events;
    ASSERT_EQ(Brevant::EventManager::Instance, &events);
    {
        // A second manager must not replace the first as Instance. The check is made while both
        // are alive.
        Brevant::EventManager second;
        EXPECT_EQ(Brevant::EventManager::Instance, &events);
    }
    // Covers the three kinds of parameter value: whole number, decimal and text. Each must keep
    // its type in the trace.
    events.Send("fin_partida", {{"premios", std::int64_t{3}}, {"tiempo", 12.5}, {"modo", "solo"}});
    events.Send("no_internet_connection");
    events.Send("button_tap", "button_name", "Ajustes");
    engine::Trace::Close();
    auto lines = Trace(tracePath);
    // Exactly the three events sent are in the file, so creating the managers writes no line of
    // its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["ev"], "analytics");
    EXPECT_EQ(lines[0]["name"], "fin_partida");
    EXPECT_EQ(lines[0]["params"]["premios"], 3);
    EXPECT_DOUBLE_EQ(lines[0]["params"]["tiempo"].get<double>(), 12.5);
    EXPECT_EQ(lines[0]["params"]["modo"], "solo");
    EXPECT_TRUE(lines[1]["params"].empty());
    EXPECT_EQ(lines[2]["params"]["button_name"], "Ajustes");
}

} // namespace
