/*
 * Turns node trees into draw lists and checks the commands: their order, placement, colour,
 * clipping and kind. The drawing tests set up nodes and call the fixture's Build(), which needs no
 * frame, while the renderer, clock and layout tests run whole frames. The layout tests add a child
 * to a scroll list late in a frame and check which lists are laid out before that frame ends, once
 * for each NullRenderer mode. One test measures text with the size estimate alone and needs no
 * engine.
 */
#include "EngineFixture.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Renderer.h"
#include "engine/ScrollList.h"

using namespace engine;

namespace {

class DrawListTest : public EngineTest {
protected:
    const DrawList& Build() {
        // One list is reused, so it is emptied before each fill. A reference taken from an earlier
        // Build() must be read before the next call, which replaces the commands.
        list.Clear();
        engine->BuildDrawList(list);
        return list;
    }
    DrawList list;
};

// Commands come out parent first, then its children, then the next sibling: a, a1, b. An inactive
// node adds no command, so the size is 3 although four images exist.
TEST_F(DrawListTest, NodesAreDrawnInSiblingOrderWithChildrenOverParents) {
    Node& a = Root().AddChild("a");
    a.AddComponent<Image>();
    a.AddChild("a1").AddComponent<Image>();
    Root().AddChild("b").AddComponent<Image>();
    Node& hidden = Root().AddChild("hidden");
    hidden.AddComponent<Image>();
    hidden.SetActive(false);
    const DrawList& l = Build();
    ASSERT_EQ(l.Size(), 3u);
    EXPECT_EQ(l.commands[0].node->Name(), "a");
    EXPECT_EQ(l.commands[1].node->Name(), "a1");
    EXPECT_EQ(l.commands[2].node->Name(), "b");
}

// The parent's scale of 2 turns the 50 x 20 rect into 100 x 40 and the corner radius of 5 into 10,
// and its rotation carries over. With the pivot at 0, 0 the middle of the rect is the local point
// 25, 10, which is what the command's centre must match in world space.
TEST_F(DrawListTest, QuadCarriesWorldPlacement) {
    Node& parent = Root().AddChild("parent");
    parent.scale = {2, 2};
    parent.rotation = 30.0f;
    Node& n = parent.AddChild("n");
    n.size = {50, 20};
    n.pivot = {0, 0}; // rect spans 0..50 × 0..20 from the pivot
    n.AddComponent<Image>().shape = Image::Shape::RoundedRect;
    n.GetComponent<Image>()->cornerRadius = 5;
    const DrawCmd& c = Build().commands.at(0);
    EXPECT_EQ(c.kind, DrawCmd::Kind::Shape);
    EXPECT_NEAR(c.size.x, 100.0f, 1e-3);
    EXPECT_NEAR(c.size.y, 40.0f, 1e-3);
    EXPECT_NEAR(c.rotation, 30.0f, 1e-3);
    EXPECT_NEAR(c.cornerRadius, 10.0f, 1e-3);
    Vec2 expected = n.LocalToWorld({25, 10});
    EXPECT_NEAR(c.center.x, expected.x, 1e-3);
    EXPECT_NEAR(c.center.y, expected.y, 1e-3);
    EXPECT_TRUE(n.ContainsWorldPoint(c.center));
}

// Alphas multiply along the path: the image gets 0.5 * 0.5 * 0.8 = 0.2 and the label 0.5 * 0.5 =
// 0.25. Green stays at 0x80, or 128/255, so the group alpha is not mixed into the colour channels.
TEST_F(DrawListTest, CanvasGroupAlphaMultipliesDownTheTree) {
    Node& outer = Root().AddChild("outer");
    outer.AddComponent<CanvasGroup>().alpha = 0.5f;
    Node& inner = outer.AddChild("inner");
    inner.AddComponent<CanvasGroup>().alpha = 0.5f;
    Image& img = inner.AddComponent<Image>();
    img.color = Color::Hex(0xFF8000, 0.8f);
    Label& label = inner.AddChild("t").AddComponent<Label>();
    label.text = "Bingo";
    const DrawList& l = Build();
    ASSERT_EQ(l.Size(), 2u);
    EXPECT_NEAR(l.commands[0].color.a, 0.2f, 1e-6);
    EXPECT_NEAR(l.commands[0].color.g, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(l.commands[1].kind, DrawCmd::Kind::Text);
    EXPECT_EQ(l.commands[1].text, "Bingo");
    EXPECT_NEAR(l.commands[1].color.a, 0.25f, 1e-6);
    // With a group alpha of zero the subtree gives no commands at all, rather than commands that
    // are fully transparent.
    outer.GetComponent<CanvasGroup>()->alpha = 0.0f;
    EXPECT_EQ(Build().Size(), 0u);
}

TEST_F(DrawListTest, ScrollListChildrenAreClippedToItsRect) {
    Node& listNode = Root().AddChild("list");
    listNode.size = {300, 200};
    listNode.AddComponent<ScrollList>();
    listNode.AddChild("item").AddComponent<Image>();
    Root().AddChild("outside").AddComponent<Image>();
    const DrawList& l = Build();
    ASSERT_EQ(l.Size(), 2u);
    EXPECT_TRUE(l.commands[0].clip);
    // The 300 x 200 rect is centred on 360, 640: 360 - 150 = 210 and 640 - 100 = 540. The sibling
    // outside the list carries no clip.
    EXPECT_EQ(l.commands[0].clipRect, (Rect{210, 540, 300, 200}));
    EXPECT_FALSE(l.commands[1].clip);
}

TEST_F(DrawListTest, TextureImageAndPressedButtonScale) {
    Node& n = Root().AddChild("b");
    n.size = {100, 100};
    Image& img = n.AddComponent<Image>();
    img.texture = "pictures/bot_1.png";
    Button& b = n.AddComponent<Button>();
    EXPECT_EQ(Build().commands.at(0).kind, DrawCmd::Kind::Texture);
    // The hook is called directly, without input or a frame, and the next Build() already shows
    // the pressed scale.
    b.OnPointerDown({});
    EXPECT_NEAR(Build().commands.at(0).size.x, 100.0f * b.pressedScale, 1e-3);
    EXPECT_NEAR(Build().commands.at(0).center.x, 360.0f, 1e-3); // scaled about its centre
}

// The overlay is created before the other node, so creation order would put it first. Being moved
// to the persistent scene is what places it last, on top.
TEST_F(DrawListTest, PersistentSceneDrawsOverTheActiveOne) {
    Node& overlay = Root().AddChild("overlay");
    overlay.AddComponent<Image>();
    SceneManager::DontDestroyOnLoad(overlay);
    Root().AddChild("scene").AddComponent<Image>();
    const DrawList& l = Build();
    ASSERT_EQ(l.Size(), 2u);
    EXPECT_EQ(l.commands[1].node->Name(), "overlay");
}

TEST_F(DrawListTest, NullRendererReceivesEveryFrame) {
    auto renderer = std::make_unique<NullRenderer>(NullDrawLists::Count);
    // Ownership moves to the engine on the next line; the raw pointer stays usable for as long as
    // the engine keeps this renderer.
    NullRenderer* raw = renderer.get();
    engine->SetRenderer(std::move(renderer));
    Root().AddChild("n").AddComponent<Image>();
    Frames(3);
    EXPECT_EQ(raw->FramesRendered(), 3u);
    EXPECT_EQ(raw->LastCommandCount(), 1u);
}

TEST(TextEstimateTest, WrapsOnWordsAndCountsLines) {
    // At size 20 a character counts as 11 px wide and a line as 24 px high, so "abcd" is 44 x 24
    // and a line break gives 48. At a width limit of 100 the first two words fit in 99 px and the
    // third wraps, giving two lines.
    Vec2 one = EstimateTextSize("abcd", 20, false);
    EXPECT_NEAR(one.x, 4 * 11.0f, 1e-3);
    EXPECT_NEAR(one.y, 24.0f, 1e-3);
    EXPECT_NEAR(EstimateTextSize("a\nb", 20, false).y, 48.0f, 1e-3);
    Vec2 wrapped = EstimateTextSize("aaaa bbbb cccc", 20, false, 90);
    EXPECT_NEAR(wrapped.y, 72.0f, 1e-3); // two 44 px words and a space need 99 px: one a line
    EXPECT_LE(wrapped.x, 90.0f);
    EXPECT_NEAR(EstimateTextSize("aaaa bbbb cccc", 20, false, 100).y, 48.0f, 1e-3);
}

// RunUntil stops at the frame that makes its condition true, here the tenth. A condition that
// never holds uses up the whole limit and returns false, 10 + 5 = 15. At 1/60 s a frame,
// RunFor(1.0) takes 60, and after a quit request Step runs none.
TEST_F(DrawListTest, HeadlessClockRunsUntilAConditionOrTheLimit) {
    int frames = 0;
    struct Count : Component {
        int* n = nullptr;
        void Update() override { ++*n; }
    };
    Root().AddChild("c").AddComponent<Count>().n = &frames;
    EXPECT_TRUE(clock.RunUntil([&] { return frames >= 10; }, 100));
    EXPECT_EQ(frames, 10);
    EXPECT_FALSE(clock.RunUntil([] { return false; }, 5));
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(clock.RunFor(1.0), 60);
    engine->RequestQuit();
    EXPECT_EQ(clock.Step(10), 0);
}

} // namespace

namespace {

// Adds a child to a list from a routine, after the frame's Update walk has laid the list out.
class AddsLate : public Component {
public:
    // Must be set before the first frame, since Start launches the routine that uses it. added
    // stays null until the routine resumes in the second frame.
    Node* list = nullptr;
    Node* added = nullptr;
    void Start() override { StartRoutine(Add()); }

private:
    Routine Add() {
        co_await NextFrame();
        added = &list->AddChild("late");
        added->size = {100, 50};
        // A marker position: a layout pass overwrites it, so finding 77 later means the list has
        // not been laid out since.
        added->position = {77, 77};
    }
};

// Whether the renderer takes the list or not, the lists it would reach are laid out at the end
// of the frame (so what a tap hits next frame is the same headless and in a window), and lists
// under a transparent group are left as drawing leaves them.
class HeadlessLayoutTest : public EngineTest, public ::testing::WithParamInterface<NullDrawLists> {};

TEST_P(HeadlessLayoutTest, ListsAreLaidOutAsDrawingWould) {
    engine->SetRenderer(std::make_unique<NullRenderer>(GetParam()));
    // Builds a list with one 50 high child and, beside it rather than inside it, the component
    // that adds the late child. With a spacing of 10, a laid-out late child sits at y = 50 + 10 =
    // 60.
    auto makeList = [&](Node& parent) -> AddsLate& {
        Node& list = parent.AddChild("list");
        list.size = {200, 300};
        list.AddComponent<ScrollList>().spacing = 10;
        Node& first = list.AddChild("first");
        first.size = {100, 50};
        first.AddComponent<Image>();
        auto& adder = parent.AddChild("adder").AddComponent<AddsLate>();
        adder.list = &list;
        return adder;
    };
    AddsLate& shown = makeList(Root());
    Node& faded = Root().AddChild("faded");
    faded.AddComponent<CanvasGroup>().alpha = 0.0f;
    AddsLate& hidden = makeList(faded);
    // The first frame runs Start and the second resumes the routine, so the late children are
    // exactly one frame old at the checks.
    Frames(2);
    ASSERT_NE(shown.added, nullptr);
    ASSERT_NE(hidden.added, nullptr);
    EXPECT_FLOAT_EQ(shown.added->position.x, 0.0f);
    EXPECT_FLOAT_EQ(shown.added->position.y, 60.0f) << "placed below the first child in the same frame";
    EXPECT_FLOAT_EQ(hidden.added->position.y, 77.0f) << "not drawn, so not laid out before its next Update";
    // Counting gives one command, the shown list's first child: the late child has no Image and
    // the faded group is not drawn. With Skip the list stays empty although the layout was still
    // done.
    if (GetParam() == NullDrawLists::Skip)
        EXPECT_EQ(engine->LastDrawList().Size(), 0u);
    else
        EXPECT_EQ(engine->LastDrawList().Size(), 1u);
    // The Update walk does not depend on drawing, so the next frame places the hidden list's child
    // as well.
    Frames(1);
    EXPECT_FLOAT_EQ(hidden.added->position.y, 60.0f);
}

// The inner list is 50 high after frame one and grows to 50 + 10 + 50 = 110 at the end of frame
// two. The outer list was placed before that growth, so after still stands at 50 and moves to 110
// one frame later.
TEST_P(HeadlessLayoutTest, EnclosingListsAreLaidOutFirstAndInactiveOnesNot) {
    engine->SetRenderer(std::make_unique<NullRenderer>(GetParam()));
    Node& outer = Root().AddChild("outer");
    outer.size = {300, 600};
    outer.AddComponent<ScrollList>().spacing = 0;
    Node& inner = outer.AddChild("inner");
    inner.size = {200, 0};
    auto& innerList = inner.AddComponent<ScrollList>();
    innerList.fitContent = true;
    innerList.spacing = 10;
    inner.AddChild("first").size = {100, 50};
    Node& after = outer.AddChild("after");
    after.size = {100, 40};
    auto& adder = Root().AddChild("adder").AddComponent<AddsLate>();
    adder.list = &inner;
    Node& off = Root().AddChild("off");
    off.SetActive(false);
    Node& offList = off.AddChild("list");
    offList.AddComponent<ScrollList>();
    Node& stays = offList.AddChild("stays");
    // Any layout of this list would move the child, so an unchanged 3 shows that the inactive
    // branch was passed over.
    stays.position = {3, 3};
    Frames(2);
    ASSERT_NE(adder.added, nullptr);
    EXPECT_FLOAT_EQ(inner.size.y, 110.0f) << "the inner list grew with its new child this frame";
    EXPECT_FLOAT_EQ(after.position.y, 50.0f) << "the outer list was laid out before the inner one grew";
    EXPECT_FLOAT_EQ(stays.position.x, 3.0f) << "an inactive list is not laid out";
    Frames(1);
    EXPECT_FLOAT_EQ(after.position.y, 110.0f);
}

// Runs both layout tests once with draw lists skipped and once with them counted, since positions
// must not depend on the mode.
INSTANTIATE_TEST_SUITE_P(Renderers, HeadlessLayoutTest, ::testing::Values(NullDrawLists::Skip, NullDrawLists::Count));

} // namespace
