/*
 * Steps a real engine frame by frame and compares what its components did with the exact hooks
 * expected, in order or by count. Recorder components append "id.Hook" strings to the shared
 * g_events list, and small helper components destroy nodes, spawn nodes, throw or re-enter the
 * engine from inside their hooks. The usual path is to build nodes under Root(), run some frames
 * through the fixture and then read the log or the helpers' counters. Some effects happen inside
 * the call and others wait for a frame, so where Frames() stands in a test is part of what it
 * checks. Other tests cover paths, parenting, sibling order, signals, clocks and lookup by type.
 */
#include "EngineFixture.h"

#include "engine/Time.h"

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Shared by the whole test program, not owned by a fixture. The engine is destroyed after a test
// body ends and its components still log OnDestroy then, so the list has to be emptied before each
// test rather than after.
std::vector<std::string> g_events;

// Logs each hook it receives as the id, a dot and the hook name, so Recorder("a") gives "a.Awake".
// Distinct ids keep several recorders apart in the one list.
class Recorder : public Component {
public:
    explicit Recorder(std::string id) : m_id(std::move(id)) {}
    void Awake() override { g_events.push_back(m_id + ".Awake"); }
    void Start() override { g_events.push_back(m_id + ".Start"); }
    void Update() override { g_events.push_back(m_id + ".Update"); }
    void OnEnable() override { g_events.push_back(m_id + ".OnEnable"); }
    void OnDisable() override { g_events.push_back(m_id + ".OnDisable"); }
    void OnDestroy() override { g_events.push_back(m_id + ".OnDestroy"); }

private:
    std::string m_id;
};

// A second, non-component base placed first, so the Component part is not at the object's start.
struct PointerHandlerLike {
    virtual ~PointerHandlerLike() = default;
    // A known value to read back through a looked-up pointer: if the pointer were not adjusted to
    // this base, the read would land on other bytes of the object.
    int tag = 42;
};
class HandlerFirst : public PointerHandlerLike, public Component {};

class ComponentTest : public EngineTest {
protected:
    void SetUp() override { g_events.clear(); }
    // Counts exact matches of the whole string, so "c.Update" does not pick up another recorder's
    // updates.
    int Count(const std::string& e) const { return static_cast<int>(std::count(g_events.begin(), g_events.end(), e)); }
};

// Awake and OnEnable run inside AddComponent, before any frame. Start waits for the first frame
// and comes just before that frame's Update, and the second frame adds an Update alone.
TEST_F(ComponentTest, LifecycleRunsInOrder) {
    Node& n = Root().AddChild("n");
    n.AddComponent<Recorder>("a");
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    Frames(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.Update"}));
    g_events.clear();
    // Destruction completes in the next frame. The log then holds no "a.Update", so a node waiting
    // to be destroyed is not updated in its last frame.
    n.Destroy();
    Frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy"}));
}

// The recorders are made in the order x, y, z but sit on the nodes second, first, second. A walk
// node by node would give x, z, y or y, x, z, so the expected x, y, z can come from creation order
// alone.
TEST_F(ComponentTest, UpdatesRunInCreationOrderAcrossNodes) {
    Node& second = Root().AddChild("second");
    Node& first = Root().AddChild("first");
    second.AddComponent<Recorder>("x");
    first.AddComponent<Recorder>("y");
    second.AddComponent<Recorder>("z");
    first.SetAsFirstSibling(); // draw order does not change update order
    g_events.clear();
    Frames(2);
    // The frames also log Start for each recorder, so the updates are picked out before the order
    // is compared.
    std::vector<std::string> updates;
    for (auto& e : g_events)
        if (e.ends_with(".Update"))
            updates.push_back(e);
    EXPECT_EQ(updates,
              (std::vector<std::string>{"x.Update", "y.Update", "z.Update", "x.Update", "y.Update", "z.Update"}));
}

// Holds its target through a NodeRef rather than a pointer, because it keeps updating after the
// victim is gone. GetLive() gives null as soon as the victim is marked for destruction, so later
// updates do nothing.
class Killer : public Component {
public:
    NodeRef victim;
    void Update() override {
        if (Node* v = victim.GetLive())
            v->Destroy();
    }
};

// The Killer is added before the Recorder and so updates first in frame one. The victim is marked
// before its own turn comes, which is why it gets no Update at all, and the two further frames
// show that OnDestroy is not repeated.
TEST_F(ComponentTest, NodeDestroyedDuringAnotherUpdateIsNotUpdatedAgain) {
    Node& killer = Root().AddChild("killer");
    Node& victim = Root().AddChild("victim");
    killer.AddComponent<Killer>().victim = victim.Ref();
    victim.AddComponent<Recorder>("v");
    NodeRef ref = victim.Ref();
    Frames(3);
    EXPECT_EQ(Count("v.Update"), 0);
    EXPECT_EQ(Count("v.OnDestroy"), 1);
    EXPECT_EQ(ref.Get(), nullptr);
}

// The post-increment makes the first Update the one that spawns: the test reads 0 there and 1 or
// more afterwards.
class Spawner : public Component {
public:
    int spawned = 0;
    void Update() override {
        if (spawned++ == 0)
            GetNode().AddChild("spawned").AddComponent<Recorder>("s");
    }
};

// Awake runs at once, even when AddComponent is called from inside another component's Update.
// Start and the first Update wait for the following frame, so a walk does not reach components
// added while it runs.
TEST_F(ComponentTest, ComponentAddedDuringTheWalkStartsNextFrame) {
    Root().AddChild("spawner").AddComponent<Spawner>();
    Frames(1);
    EXPECT_EQ(Count("s.Awake"), 1);
    EXPECT_EQ(Count("s.Update"), 0);
    Frames(1);
    EXPECT_EQ(Count("s.Start"), 1);
    EXPECT_EQ(Count("s.Update"), 1);
}

class Throws : public Component {
public:
    int updates = 0;
    void Update() override {
        // Counted before the throw, so the failing call is included in the number the test reads.
        ++updates;
        throw std::runtime_error("bad update");
    }
};

// Over five frames the thrower runs once and the recorder five times. The exception does not leave
// Frame(), and the component that threw stays alive, since its counter is read afterwards, but
// gets no more updates.
TEST_F(ComponentTest, ThrowingUpdateStopsThatComponentOnly) {
    Throws& bad = Root().AddChild("bad").AddComponent<Throws>();
    Root().AddChild("good").AddComponent<Recorder>("g");
    Frames(5);
    EXPECT_EQ(bad.updates, 1);
    EXPECT_EQ(Count("g.Update"), 5);
}

// Hooks follow the effective state, while the child's own flag stays true. OnDisable and OnEnable
// run inside SetActive on the parent, with no frame between. Updates go 1, still 1 after three
// inactive frames, then 2, and Start is not run again on return. The OnEnable count of 2 includes
// the one from AddComponent.
TEST_F(ComponentTest, DeactivatingAParentDisablesChildrenAndStopsTheirUpdates) {
    Node& parent = Root().AddChild("p");
    parent.AddChild("c").AddComponent<Recorder>("c");
    Frames(1);
    parent.SetActive(false);
    EXPECT_EQ(Count("c.OnDisable"), 1);
    EXPECT_FALSE(parent.FindChild("c")->IsActiveInHierarchy());
    EXPECT_TRUE(parent.FindChild("c")->IsActiveSelf());
    Frames(3);
    EXPECT_EQ(Count("c.Update"), 1);
    parent.SetActive(true);
    EXPECT_EQ(Count("c.OnEnable"), 2);
    Frames(1);
    EXPECT_EQ(Count("c.Update"), 2);
    EXPECT_EQ(Count("c.Start"), 1);
}

// Writing the field calls nothing by itself; the next walk notices the change, runs OnDisable and
// skips Update, so the count stays at 1. SetEnabled(true) runs OnEnable inside the call, which is
// why no frame is needed before the last check.
TEST_F(ComponentTest, DirectWriteOfEnabledTakesEffectAtTheNextWalk) {
    Recorder& r = Root().AddChild("n").AddComponent<Recorder>("r");
    Frames(1);
    r.enabled = false;
    Frames(2);
    EXPECT_EQ(Count("r.OnDisable"), 1);
    EXPECT_EQ(Count("r.Update"), 1);
    r.SetEnabled(true);
    EXPECT_EQ(Count("r.OnEnable"), 2);
}

// Destroy() marks the whole subtree at once, and a second call on a marked node changes nothing.
// Until the frame ends GetLive() already hides the child while Get() still returns it. Afterwards
// both recorders have had one OnDestroy, and the engine's component count is back to zero.
TEST_F(ComponentTest, DestroyingAParentDestroysTheSubtreeOnceAtFrameEnd) {
    Node& parent = Root().AddChild("p");
    Node& child = parent.AddChild("c");
    parent.AddComponent<Recorder>("p");
    child.AddComponent<Recorder>("c");
    NodeRef childRef = child.Ref();
    parent.Destroy();
    parent.Destroy();
    EXPECT_TRUE(child.IsPendingDestroy());
    EXPECT_EQ(childRef.GetLive(), nullptr);
    EXPECT_NE(childRef.Get(), nullptr); // still there until the frame ends
    EXPECT_EQ(Count("c.OnDestroy"), 0);
    Frames(1);
    EXPECT_EQ(Count("c.OnDestroy"), 1);
    EXPECT_EQ(Count("p.OnDestroy"), 1);
    EXPECT_EQ(childRef.Get(), nullptr);
    EXPECT_EQ(Root().ChildCount(), 0u);
    EXPECT_EQ(engine->ComponentCount(), 0u);
}

// A path is relative to the node it is asked on and leaves out that node's own name. A missing
// segment gives null. The scene manager accepts the same path, counted from the active scene's
// root.
TEST_F(ComponentTest, FindWalksChildPaths) {
    Node& a = Root().AddChild("a");
    Node& b = a.AddChild("b");
    Node& c = b.AddChild("c");
    EXPECT_EQ(Root().Find("a/b/c"), &c);
    EXPECT_EQ(Root().Find("a/b"), &b);
    EXPECT_EQ(Root().Find("a/x"), nullptr);
    EXPECT_EQ(a.FindChild("b"), &b);
    EXPECT_EQ(engine->Scenes().FindNode("a/b/c"), &c);
}

// A node cannot go under its own descendant or under itself: SetParent returns false for both. An
// accepted move also takes the node out of its old parent's children.
TEST_F(ComponentTest, SetParentRefusesCycles) {
    Node& a = Root().AddChild("a");
    Node& b = a.AddChild("b");
    EXPECT_FALSE(a.SetParent(b));
    EXPECT_FALSE(a.SetParent(a));
    Node& other = Root().AddChild("other");
    EXPECT_TRUE(b.SetParent(other));
    EXPECT_EQ(b.GetParent(), &other);
    EXPECT_EQ(a.ChildCount(), 0u);
}

// Starting from a, b, c, moving a last gives b, c, a, and then putting c at index 0 gives c, b, a,
// which leaves a at index 2.
TEST_F(ComponentTest, SiblingOrderMoves) {
    Node& a = Root().AddChild("a");
    Node& b = Root().AddChild("b");
    Node& c = Root().AddChild("c");
    a.SetAsLastSibling();
    EXPECT_EQ(Root().ChildAt(0), &b);
    EXPECT_EQ(Root().ChildAt(2), &a);
    c.SetSiblingIndex(0);
    EXPECT_EQ(Root().ChildAt(0), &c);
    EXPECT_EQ(a.SiblingIndex(), 2);
}

// Listen ties the connection to the component's life. The first Emit raises calls to 1; after the
// node is destroyed and a frame has passed, the second Emit must not reach the lambda.
TEST_F(ComponentTest, ListenDisconnectsWhenTheComponentIsDestroyed) {
    Signal<int> signal;
    int calls = 0;
    struct Listener : Component {};
    Listener& l = Root().AddChild("l").AddComponent<Listener>();
    l.Listen(signal, [&](int) { ++calls; });
    signal.Emit(1);
    l.GetNode().Destroy();
    Frames(1);
    signal.Emit(2);
    EXPECT_EQ(calls, 1);
}

TEST_F(ComponentTest, EngineShutdownDestroysEveryComponent) {
    Root().AddChild("n").AddComponent<Recorder>("a");
    // Dropping the engine runs OnDestroy with no frame needed. TryGet() then returns null, so code
    // that may run after shutdown can test for it.
    engine.reset();
    EXPECT_EQ(Count("a.OnDestroy"), 1);
    EXPECT_EQ(Engine::TryGet(), nullptr);
}

// Makes its own engine and expects the static clocks to start from zero at scale 1. Frame one adds
// 0.5 and frame two adds 0.5 * 0.5 = 0.25, so time() is 0.75; applying the scale twice would give
// 0.625. Real time ignores the scale and reaches 1.0.
TEST(ClockTest, FrameAdvancesClocksWithTheScaleAppliedOnce) {
    Engine e;
    e.Frame(0.5);
    Time::SetTimeScale(0.5f);
    e.Frame(0.5);
    EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 1.0);
    EXPECT_DOUBLE_EQ(Time::time(), 0.75);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.25);
    EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.5);
    EXPECT_EQ(Time::frameCount(), 2u);
    Time::SetTimeScale(-1.0f); // refused
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
    e.Frame(-3.0); // counts as 0
    EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 1.0);
}

} // namespace

namespace {

// Logs its node's name, then destroys the next node from inside its own destruction. An unset next
// gives null from GetLive(), which ends the chain.
class ChainDestroy : public engine::Component {
public:
    engine::NodeRef next;
    void OnDestroy() override {
        g_events.push_back(GetNode().Name() + ".OnDestroy");
        if (engine::Node* n = next.GetLive())
            n->Destroy();
    }
};

// Only a is destroyed by the test, and a single frame is run. Nodes marked by an OnDestroy hook
// must therefore be handled before that same frame finishes, in the order a, b, c.
TEST_F(ComponentTest, OnDestroyMayDestroyMoreNodesInTheSameFrame) {
    engine::Node& a = Root().AddChild("a");
    engine::Node& b = Root().AddChild("b");
    engine::Node& c = Root().AddChild("c");
    a.AddComponent<ChainDestroy>().next = b.Ref();
    b.AddComponent<ChainDestroy>().next = c.Ref();
    c.AddComponent<ChainDestroy>();
    a.Destroy();
    Frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.OnDestroy", "b.OnDestroy", "c.OnDestroy"}));
    EXPECT_EQ(Root().ChildCount(), 0u);
}

} // namespace

namespace {

class NestedFrame : public engine::Component {
public:
    int updates = 0;
    void Update() override {
        ++updates;
        engine::Engine::Get().Frame(1.0); // refused: it would run this frame's steps twice
    }
};

// Two outer frames give two updates and a frame count of 2, so the inner calls advanced nothing.
// The refusal does not throw out of Update either: a component that throws gets no further
// updates, and this one got its second.
TEST_F(ComponentTest, FrameCalledInsideAFrameIsRefused) {
    NestedFrame& n = Root().AddChild("n").AddComponent<NestedFrame>();
    Frames(2);
    EXPECT_EQ(n.updates, 2);
    EXPECT_EQ(engine::Time::frameCount(), 2u);
}

// Lookup by type: the exact class, a base class, a second base (at another address in the
// object) and a class the component is not, asked repeatedly so remembered answers are used.
class Panel : public Component {};
class FancyPanel : public Panel {};

// The node holds rec, fancy and both, added in that order, and a lookup that matches several
// components returns the earliest. That is why asking for Component gives rec.
TEST_F(ComponentTest, GetComponentFindsExactBaseAndSecondBaseClasses) {
    Node& n = Root().AddChild("n");
    auto& rec = n.AddComponent<Recorder>("r");
    auto& fancy = n.AddComponent<FancyPanel>();
    auto& both = n.AddComponent<HandlerFirst>();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(n.GetComponent<Recorder>(), &rec);
        EXPECT_EQ(n.GetComponent<FancyPanel>(), &fancy);
        EXPECT_EQ(n.GetComponent<Panel>(), &fancy) << "a base class finds the derived component";
        EXPECT_EQ(n.GetComponent<Component>(), &rec) << "the first component of all";
        EXPECT_EQ(n.GetComponent<HandlerFirst>(), &both);
        PointerHandlerLike* handler = n.GetComponent<PointerHandlerLike>();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler, static_cast<PointerHandlerLike*>(&both)) << "adjusted to the second base";
        EXPECT_EQ(handler->tag, 42);
        // Root has no component of its own, and GetComponent does not look into children, so the
        // Panel on n is not found from here.
        EXPECT_EQ(Root().GetComponent<Panel>(), nullptr);
    }
    const Node& constNode = n;
    // Goes through the const overload and back from the derived class to its Component part, which
    // lies at a different address than the object's start.
    EXPECT_EQ(constNode.GetComponent<HandlerFirst>()->As<Component>(), static_cast<Component*>(&both));
    Node& other = Root().AddChild("other");
    EXPECT_EQ(other.GetComponent<PointerHandlerLike>(), nullptr);
    auto& plain = other.AddComponent<Panel>();
    EXPECT_EQ(other.GetComponent<FancyPanel>(), nullptr) << "a base is not its derived class";
    EXPECT_EQ(other.GetComponent<Panel>(), &plain);
    EXPECT_EQ(other.GetComponent<PointerHandlerLike>(), nullptr);
    // Unlike GetComponent, this one searches below the node: Root has no handler itself, and the
    // match is the one on n.
    EXPECT_EQ(Root().GetComponentInChildren<PointerHandlerLike>(), static_cast<PointerHandlerLike*>(&both));
}

} // namespace

namespace {

// The update walk passes by widgets that keep every hook of Component, and nothing else: hooks
// overridden in a base class, hooks declared private, and a lone OnEnable all still run.
class PrivateUpdate : public Component {
public:
    int updates = 0;

private:
    void Update() override { ++updates; }
};
class InheritsUpdate : public PrivateUpdate {};
// Has no Update, yet it belongs in the walk, because the walk is what notices a direct write to
// enabled and calls OnEnable.
class OnlyOnEnable : public Component {
public:
    int enables = 0;
    void OnEnable() override { ++enables; }
};
class Widget : public Component {
public:
    int value = 0;
};

// The static_asserts fix at compile time which types join the walk, and the frames then show that
// their hooks really run. For lone, enables is 1 from AddComponent, and it reaches 2 once one
// frame has seen enabled false and the next has seen it true again.
TEST_F(ComponentTest, UpdateWalkSkipsOnlyComponentsWithoutHooks) {
    static_assert(!detail::NeedsUpdateWalk<Widget>());
    static_assert(detail::NeedsUpdateWalk<PrivateUpdate>());
    static_assert(detail::NeedsUpdateWalk<InheritsUpdate>());
    static_assert(detail::NeedsUpdateWalk<OnlyOnEnable>());
    Node& n = Root().AddChild("n");
    auto& priv = n.AddComponent<PrivateUpdate>();
    auto& inherited = n.AddComponent<InheritsUpdate>();
    auto& lone = n.AddComponent<OnlyOnEnable>();
    n.AddComponent<Widget>();
    EXPECT_EQ(engine->ComponentCount(), 4u);
    Frames(2);
    EXPECT_EQ(priv.updates, 2);
    EXPECT_EQ(inherited.updates, 2);
    EXPECT_EQ(lone.enables, 1);
    lone.enabled = false;
    Frames(1);
    lone.enabled = true;
    Frames(1);
    EXPECT_EQ(lone.enables, 2) << "a direct write is still picked up by the walk";
    n.Destroy();
    Frames(1);
    EXPECT_EQ(engine->ComponentCount(), 0u) << "widgets outside the walk are counted and released too";
}

} // namespace

namespace {

// Activity in the hierarchy is kept on each node as it changes: through SetActive at any depth
// and through moves between active and inactive parents.
TEST_F(ComponentTest, ActivityInHierarchyFollowsSetActiveAndMoves) {
    // Two branches are built: off, inactive, with born below it, and the active chain on > a > b >
    // c. The test never sets c's own flag, so each change seen on c comes from an ancestor.
    Node& off = Root().AddChild("off");
    off.SetActive(false);
    Node& on = Root().AddChild("on");
    Node& a = on.AddChild("a");
    Node& b = a.AddChild("b");
    Node& c = b.AddChild("c");
    Node& born = off.AddChild("born");
    EXPECT_FALSE(born.IsActiveInHierarchy()) << "a child of an inactive node starts inactive";
    b.SetActive(false);
    EXPECT_TRUE(a.IsActiveInHierarchy());
    EXPECT_FALSE(c.IsActiveInHierarchy());
    on.SetActive(false);
    b.SetActive(true); // under an inactive ancestor: still inactive
    EXPECT_FALSE(c.IsActiveInHierarchy());
    on.SetActive(true);
    EXPECT_TRUE(c.IsActiveInHierarchy());
    // Moves a together with b and c. All their own flags are true, so it is the inactive new
    // parent that turns them off, and activating off turns the whole chain on again.
    ASSERT_TRUE(a.SetParent(off));
    EXPECT_FALSE(a.IsActiveInHierarchy());
    EXPECT_FALSE(c.IsActiveInHierarchy());
    off.SetActive(true);
    EXPECT_TRUE(c.IsActiveInHierarchy());
    EXPECT_TRUE(born.IsActiveInHierarchy());
    // Makes c inactive through b, so that the move to on has something to undo.
    b.SetActive(false);
    ASSERT_TRUE(c.SetParent(on));
    EXPECT_TRUE(c.IsActiveInHierarchy()) << "moved out from under the inactive node";
}

} // namespace
