/*
 * Checks how scenes are registered, built, activated and replaced, and which nodes live through
 * the change. An asynchronous load builds the new scene in one frame and activates it in a later
 * one, and it can be held between the two. A direct load activates at once between frames, but
 * inside a frame or a routine it is put off so that the running code keeps its owner. Marker
 * components and two signal listeners record what was woken, destroyed and announced.
 */
#include "EngineFixture.h"

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/RoutineScheduler.h"
#include "engine/SceneManager.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Lives outside the fixture so that components made by scene builders can reach it. It would carry
// entries from one test to the next, so SetUp clears it.
std::vector<std::string> g_log;

class Marker : public Component {
public:
    explicit Marker(std::string id) : m_id(std::move(id)) {}
    void Awake() override { g_log.push_back(m_id + ".Awake"); }
    void OnDestroy() override { g_log.push_back(m_id + ".OnDestroy"); }

private:
    std::string m_id;
};

class SceneTest : public EngineTest {
protected:
    void SetUp() override {
        g_log.clear();
        // Only stores the builder; it runs when a load asks for the scene.
        engine->Scenes().Register("Menu",
                                  [](Scene& s) { s.Root().AddChild("menuPanel").AddComponent<Marker>("menu"); });
        engine->Scenes().Register("Juego2", [](Scene& s) { s.Root().AddChild("table").AddComponent<Marker>("table"); });
        // The listeners use `this`, so their connections are members of the fixture and not
        // detached.
        m_loaded = engine->Scenes().sceneLoaded.Connect([this](Scene& s) { loaded.push_back(s.Name()); });
        m_changed = engine->Scenes().activeSceneChanged.Connect(
            [this](Scene& from, Scene& to) { changed.push_back(from.Name() + ">" + to.Name()); });
    }
    int Count(const std::string& e) const { return static_cast<int>(std::count(g_log.begin(), g_log.end(), e)); }

    std::vector<std::string> loaded;
    std::vector<std::string> changed;
    Connection m_loaded;
    Connection m_changed;
};

TEST_F(SceneTest, ProgressHoldsAtNineTenthsUntilActivationIsAllowed) {
    ASSERT_TRUE(engine->Scenes().LoadScene("Menu"));
    // Loading "Menu" was only preparation, so its signals are dropped from the record.
    loaded.clear();
    changed.clear();
    auto op = engine->Scenes().LoadSceneAsync("Juego2");
    ASSERT_NE(op, nullptr);
    // Has to be set before the next frames run, or the scene would be activated as soon as it is
    // ready.
    op->allowSceneActivation = false;
    EXPECT_FLOAT_EQ(op->progress(), 0.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_EQ(Count("table.Awake"), 0); // built, not yet woken
    Frames(30);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Menu");
    EXPECT_TRUE(loaded.empty());
    op->allowSceneActivation = true;
    Frames(1);
    EXPECT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Juego2");
    EXPECT_EQ(Count("table.Awake"), 1);
    EXPECT_EQ(Count("menu.OnDestroy"), 1);
    // Further frames would reveal a signal sent twice; both lists must still hold one entry.
    Frames(5);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Juego2"}));
    EXPECT_EQ(changed, (std::vector<std::string>{"Menu>Juego2"}));
}

TEST_F(SceneTest, ActivationDestroysOldNodesExceptSurvivors) {
    ASSERT_TRUE(engine->Scenes().LoadScene("Menu"));
    Node& manager = engine->Scenes().ActiveScene().Root().AddChild("GameManager");
    manager.AddComponent<Marker>("manager");
    SceneManager::DontDestroyOnLoad(manager);
    NodeRef managerRef = manager.Ref();
    // Taken before the load, as references that read as null once their node is destroyed. The
    // panel must be gone afterwards while the manager is still the same node.
    NodeRef panel = engine->Scenes().ActiveScene().Find("menuPanel")->Ref();
    auto op = engine->Scenes().LoadSceneAsync("Juego2");
    Frames(3);
    ASSERT_TRUE(op->isDone());
    EXPECT_EQ(panel.Get(), nullptr);
    ASSERT_NE(managerRef.Get(), nullptr);
    EXPECT_EQ(Count("manager.OnDestroy"), 0);
    // The lookup by name also covers the persistent scene, where the manager lives now.
    EXPECT_EQ(engine->Scenes().FindNode("GameManager"), managerRef.Get());
    EXPECT_EQ(managerRef.Get()->GetScene(), &engine->Scenes().PersistentScene());
}

TEST_F(SceneTest, DirectLoadOutsideAFrameActivatesAtOnce) {
    EXPECT_TRUE(engine->Scenes().LoadScene("Menu"));
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Menu");
    EXPECT_NE(engine->Scenes().ActiveScene().Find("menuPanel"), nullptr);
    EXPECT_EQ(Count("menu.Awake"), 1);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Menu"}));
    // Before the first load there is already an active scene with an empty name, hence nothing
    // before the ">".
    EXPECT_EQ(changed, (std::vector<std::string>{">Menu"}));
}

class LoadsInUpdate : public Component {
public:
    bool done = false;
    void Update() override {
        if (!done) {
            // Set before the load, so that the component asks for the scene only once. The
            // component belongs to the scene being replaced: activation inside this call would
            // destroy it while its own Update is running.
            done = true;
            Engine::Get().Scenes().LoadScene("Juego2");
        }
    }
};

TEST_F(SceneTest, DirectLoadInsideAFrameActivatesAtThatFramesSceneStep) {
    ASSERT_TRUE(engine->Scenes().LoadScene("Menu"));
    engine->Scenes().ActiveScene().Root().AddChild("loader").AddComponent<LoadsInUpdate>();
    Frames(1);
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Juego2");
    EXPECT_EQ(Count("menu.OnDestroy"), 1);
}

TEST_F(SceneTest, UnknownSceneIsRefused) {
    EXPECT_EQ(engine->Scenes().LoadSceneAsync("Nope"), nullptr);
    EXPECT_FALSE(engine->Scenes().LoadScene("Nope"));
    // A refused load leaves the unnamed first scene active.
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "");
}

TEST_F(SceneTest, LoadsRunOneAfterAnother) {
    auto first = engine->Scenes().LoadSceneAsync("Menu");
    auto second = engine->Scenes().LoadSceneAsync("Juego2");
    // A load takes two frames, one to build and one to activate, and the second starts only after
    // the first is done: two frames finish "Menu", two more finish "Juego2".
    Frames(2);
    EXPECT_TRUE(first->isDone());
    EXPECT_FALSE(second->isDone());
    Frames(2);
    EXPECT_TRUE(second->isDone());
    EXPECT_EQ(loaded, (std::vector<std::string>{"Menu", "Juego2"}));
}

TEST_F(SceneTest, ThrowingBuilderOpensWhatWasBuilt) {
    engine->Scenes().Register("Broken", [](Scene& s) {
        s.Root().AddChild("first");
        // Thrown after one node was added. The load still reports success, and the scene opens
        // with that node in it.
        throw std::runtime_error("missing picture");
    });
    EXPECT_TRUE(engine->Scenes().LoadScene("Broken"));
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Broken");
    EXPECT_NE(engine->Scenes().ActiveScene().Find("first"), nullptr);
}

} // namespace

namespace {

class SceneRoutineOwner : public engine::Component {};

engine::Routine LoadFromRoutine(bool* after) {
    // The request returns before the scene changes. A change right here would destroy the owner,
    // and the coroutine with it, in the middle of its own body.
    engine::Engine::Get().Scenes().LoadScene("Juego2");
    *after = true; // the owner must still be alive here
    co_await engine::NextFrame();
}

TEST_F(SceneTest, DirectLoadFromARoutineWaitsForTheFrame) {
    ASSERT_TRUE(engine->Scenes().LoadScene("Menu"));
    auto& owner = engine->Scenes().ActiveScene().Root().AddChild("owner").AddComponent<SceneRoutineOwner>();
    bool after = false;
    owner.StartRoutine(LoadFromRoutine(&after));
    // The start ran the body past the load, yet "Menu" is still active, although no frame is
    // running. The next frame makes the change, and the routine goes away with its owner.
    EXPECT_TRUE(after);
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Menu");
    Frames(1);
    EXPECT_EQ(engine->Scenes().ActiveScene().Name(), "Juego2");
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

} // namespace

namespace {

class CountsUpdates : public engine::Component {
public:
    // Shared by all instances because the builder creates the component and the test holds no
    // reference to it. The test resets it before loading.
    static inline int updates = 0;
    void Update() override { ++updates; }
};

TEST_F(SceneTest, SceneWaitingForActivationIsNeitherUpdatedNorDrawn) {
    engine->Scenes().Register("Sala", [](engine::Scene& s) {
        engine::Node& n = s.Root().AddChild("lobby");
        n.AddComponent<CountsUpdates>();
        n.AddComponent<engine::Image>();
    });
    CountsUpdates::updates = 0;
    auto op = engine->Scenes().LoadSceneAsync("Sala");
    op->allowSceneActivation = false;
    engine::DrawList list;
    // Far more frames than a load needs, so the scene is built and only held back. It must not
    // show up in updates, drawing or hit tests.
    Frames(10);
    engine->BuildDrawList(list);
    EXPECT_EQ(CountsUpdates::updates, 0);
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(engine::Input::HitTest({360, 640}), nullptr);
    op->allowSceneActivation = true;
    // The first frame activates the scene after its updates have passed, so only the second one
    // updates the new component: the count is 1, not 2.
    Frames(2);
    engine->BuildDrawList(list);
    EXPECT_EQ(CountsUpdates::updates, 1);
    EXPECT_EQ(list.Size(), 1u);
}

} // namespace
