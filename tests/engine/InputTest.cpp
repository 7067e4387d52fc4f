/*
 * Drives pointer, wheel, text and key input through whole frames and checks what buttons, labels,
 * canvas groups, scroll lists and text fields make of it. Input is sent between frames, and a test
 * steps a frame before it looks for the effect. Positions under the root count from the centre of
 * a 720×1280 design area with y pointing down, while pointer positions count from its top left
 * corner, so a node at {0, 0} is tapped at {360, 640}. Buttons made by the fixture write their
 * names into one list, which shows both who was clicked and in what order.
 */
#include "EngineFixture.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/ScrollList.h"
#include "engine/TextInput.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

class InputTest : public EngineTest {
protected:
    // A button with an image, centred at `pos` in its parent.
    Button& MakeButton(Node& parent, const std::string& name, Vec2 pos, Vec2 size = {200, 100}) {
        Node& n = parent.AddChild(name);
        n.position = pos;
        n.size = size;
        n.AddComponent<Image>();
        Button& b = n.AddComponent<Button>();
        // The name is captured by value because the parameter is gone by the time a click arrives.
        // Detaching leaves the listener connected without a handle to keep.
        b.onClick.Connect([this, name] { clicks.push_back(name); }).Detach();
        return b;
    }
    // Down and up are both sent before the frame, so one frame has to handle a whole tap. Clicks
    // can be checked as soon as this returns.
    void Tap(Vec2 p) {
        engine->GetInput().PointerDown(p);
        engine->GetInput().PointerUp(p);
        Frames(1);
    }
    std::vector<std::string> clicks;
};

TEST_F(InputTest, TapGoesToTheTopMostButton) {
    MakeButton(Root(), "under", {0, 0});
    MakeButton(Root(), "over", {50, 0});
    // "under" spans x 260..460 and "over" 310..510, so x = 380 lies in both and x = 270 only in
    // the first.
    Tap({360 + 20, 640}); // both overlap here; "over" is drawn later
    Tap({360 - 90, 640}); // only "under"
    EXPECT_EQ(clicks, (std::vector<std::string>{"over", "under"}));
}

TEST_F(InputTest, ClickNeedsDownAndUpOnTheSameButton) {
    MakeButton(Root(), "a", {-200, 0});
    MakeButton(Root(), "b", {200, 0});
    // Button "a" spans x 60..260 and "b" 460..660: the press lands on the centre of one and the
    // release on the centre of the other.
    engine->GetInput().PointerDown({160, 640});
    engine->GetInput().PointerUp({560, 640});
    Frames(1);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(InputTest, LabelOnAButtonLetsTheTapThrough) {
    Button& b = MakeButton(Root(), "b", {0, 0});
    Node& text = b.GetNode().AddChild("text");
    // As large as the button, so the tap certainly falls on the label's box as well.
    text.size = {200, 100};
    text.AddComponent<Label>().text = "Play";
    Tap({360, 640});
    EXPECT_EQ(clicks, (std::vector<std::string>{"b"}));
}

TEST_F(InputTest, ImageOverAButtonBlocksIt) {
    MakeButton(Root(), "b", {0, 0});
    Node& cover = Root().AddChild("cover");
    cover.size = {720, 1280};
    cover.AddComponent<Image>();
    Tap({360, 640});
    EXPECT_TRUE(clicks.empty());
    // The same cover stays in place with only its flag changed, so the flag alone decides whether
    // the button gets the tap.
    cover.GetComponent<Image>()->raycastTarget = false;
    Tap({360, 640});
    EXPECT_EQ(clicks, (std::vector<std::string>{"b"}));
}

TEST_F(InputTest, CanvasGroupBlocksOrPassesInput) {
    MakeButton(Root(), "behind", {0, 0});
    Node& popup = Root().AddChild("popup");
    popup.size = {720, 1280};
    CanvasGroup& group = popup.AddComponent<CanvasGroup>();
    MakeButton(popup, "front", {0, 0});

    group.interactable = false; // still takes the hit: nothing clicks
    Tap({360, 640});
    EXPECT_TRUE(clicks.empty());

    group.blocksRaycasts = false; // not hit at all: the button behind gets it
    Tap({360, 640});
    EXPECT_EQ(clicks, (std::vector<std::string>{"behind"}));

    // With both flags back the popup's button takes the tap again, and "behind" gets no second
    // entry.
    group.interactable = true;
    group.blocksRaycasts = true;
    Tap({360, 640});
    EXPECT_EQ(clicks, (std::vector<std::string>{"behind", "front"}));
}

TEST_F(InputTest, HitTestGoesThroughARotatedAndScaledParent) {
    Node& parent = Root().AddChild("parent");
    parent.size = {400, 400};
    parent.rotation = 90.0f; // clockwise
    parent.scale = {2.0f, 2.0f};
    // A 20×40 button 50 px right of the parent's centre: after the scale and the quarter turn it
    // covers 80×40 design pixels centred 100 px below the screen centre.
    MakeButton(parent, "b", {50, 0}, {20, 40});
    // Without the turn the offset of 50 is only doubled by the scale, which would put the centre
    // at x = 460.
    Tap({360 + 100, 640}); // where it would be without the rotation
    EXPECT_TRUE(clicks.empty());
    Tap({360, 640 + 100});
    // The turned button covers x 320..400 and y 720..760. This point has x = 395 and counts, the
    // next one has y = 770 and does not, so two clicks are expected.
    Tap({360 + 35, 640 + 100}); // 35 px right: inside (half width 40 after the turn)
    Tap({360, 640 + 100 + 30}); // 30 px down: outside (half height 20 after the turn)
    EXPECT_EQ(clicks, (std::vector<std::string>{"b", "b"}));
}

TEST_F(InputTest, ScriptedClickTapsTheNodeCentre) {
    Button& b = MakeButton(Root(), "b", {100, 300});
    // Takes a node and no coordinates. The button is off centre, at {460, 940} on the screen, so a
    // click sent to the middle of the screen would miss it.
    Input::Click(b.GetNode());
    Frames(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"b"}));
}

TEST_F(InputTest, NonInteractableButtonDoesNotClickAndInactiveOneIsNotHit) {
    Button& b = MakeButton(Root(), "b", {0, 0});
    b.interactable = false;
    Tap({360, 640});
    EXPECT_TRUE(clicks.empty());
    // Set back first, so that the inactive node is the only thing left to stop the second tap.
    b.interactable = true;
    b.GetNode().SetActive(false);
    Tap({360, 640});
    EXPECT_TRUE(clicks.empty());
}

TEST_F(InputTest, ButtonDestroyedByItsOwnClickIsSafe) {
    Button& b = MakeButton(Root(), "b", {0, 0});
    NodeRef ref = b.GetNode().Ref();
    // A second listener on the same signal destroys the button while its click is being delivered.
    // It holds a NodeRef, which reads as null once the node is gone, and the second tap then finds
    // nothing to add to the list.
    b.onClick.Connect([ref] { ref.Get()->Destroy(); }).Detach();
    Tap({360, 640});
    EXPECT_EQ(ref.Get(), nullptr);
    Tap({360, 640});
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(InputTest, AnyClickSignalRunsBeforeTheButtonsOwn) {
    std::vector<std::string> order;
    // The listener refers to the local `order` while the signal belongs to no single button, so
    // the connection is held here and not detached.
    Connection c = Button::OnAnyClick().Connect([&](Button&) { order.push_back("any"); });
    Button& b = MakeButton(Root(), "b", {0, 0});
    b.onClick.Connect([&] { order.push_back("own"); }).Detach();
    Tap({360, 640});
    EXPECT_EQ(order, (std::vector<std::string>{"any", "own"}));
}

TEST_F(InputTest, DragInAScrollListScrollsAndCancelsTheClick) {
    Node& listNode = Root().AddChild("list");
    listNode.size = {400, 300};
    ScrollList& list = listNode.AddComponent<ScrollList>();
    list.spacing = 0;
    // Ten items of 100 px without spacing make 1000 px of content. The list shows 300 of them,
    // which leaves 700 to scroll.
    for (int i = 0; i < 10; ++i)
        MakeButton(listNode, "item" + std::to_string(i), {0, 0}, {400, 100});
    Frames(1);
    EXPECT_FLOAT_EQ(list.ContentHeight(), 1000.0f);
    EXPECT_FLOAT_EQ(list.MaxScrollOffset(), 700.0f);
    // The list's top is at y = 640 - 150 = 490; item0 spans 490..590.
    auto& in = engine->GetInput();
    // The finger travels from 540 up to 340, and the offset becomes the full 200: the first 20 px
    // count too. The press was on item0, which must not click once the drag has begun.
    in.PointerDown({360, 540});
    in.PointerMove({360, 520});
    in.PointerMove({360, 340});
    in.PointerUp({360, 340});
    Frames(1);
    EXPECT_TRUE(clicks.empty());
    EXPECT_FLOAT_EQ(list.ScrollOffset(), 200.0f);
    Tap({360, 540}); // item2 is at the top now
    EXPECT_EQ(clicks, (std::vector<std::string>{"item2"}));
    // The wheel event carries an amount but no position, so the pointer is put over the list
    // first.
    in.PointerMove({360, 540});
    in.Wheel(-100.0f); // far past the end: clamped
    Frames(1);
    EXPECT_FLOAT_EQ(list.ScrollOffset(), 700.0f);
}

TEST_F(InputTest, ScrollListClipsHitsToItsRect) {
    Node& listNode = Root().AddChild("list");
    listNode.size = {400, 100};
    listNode.AddComponent<ScrollList>().spacing = 0;
    MakeButton(listNode, "item0", {0, 0}, {400, 100});
    MakeButton(listNode, "item1", {0, 0}, {400, 100}); // laid out below the list's rect
    Frames(1);
    // The list spans y 590..690 and item1 is laid out at 690..790. The tap at 740 is inside
    // item1's own rect but outside the list's.
    Tap({360, 640 + 100});
    EXPECT_TRUE(clicks.empty());
}

TEST_F(InputTest, FitContentListGrowsWithItsChildren) {
    Node& listNode = Root().AddChild("list");
    ScrollList& list = listNode.AddComponent<ScrollList>();
    list.fitContent = true;
    list.spacing = 10;
    list.padding = 5;
    for (int i = 0; i < 3; ++i)
        listNode.AddChild("c").size = {50, 40};
    // Called directly, so the sizes can be read without stepping a frame. Three children of 40,
    // two gaps of 10 and a padding of 5 at both ends give 150. The third child starts after two
    // steps of 50, at 105.
    list.Layout();
    EXPECT_FLOAT_EQ(listNode.size.y, 5 + 40 * 3 + 10 * 2 + 5);
    EXPECT_FLOAT_EQ(listNode.ChildAt(2)->position.y, 5 + 50 * 2);
}

TEST_F(InputTest, TextInputTakesFocusByTapAndTypedText) {
    Node& n = Root().AddChild("field");
    n.size = {400, 80};
    TextInput& field = n.AddComponent<TextInput>();
    field.maxLength = 5;
    std::vector<std::string> changes;
    std::string submitted;
    field.onChanged.Connect([&](const std::string& s) { changes.push_back(s); }).Detach();
    field.onSubmit.Connect([&](const std::string& s) { submitted = s; }).Detach();
    auto& in = engine->GetInput();
    // Nothing has the focus yet, so this text must be dropped and not kept for the field that is
    // focused later.
    in.TextInputEvent("ignored");
    Frames(1);
    EXPECT_TRUE(field.text.empty());
    Tap({360, 640});
    EXPECT_TRUE(field.IsFocused());
    EXPECT_TRUE(Input::WantsTextInput());
    // The limit counts code points, not bytes. Two are taken here, so three of the next four fit
    // and give "Añßxy"; Backspace then removes the y. All three events are handled in one frame,
    // yet onChanged reports the text after each of them.
    in.TextInputEvent("Añ");
    in.TextInputEvent("ßxyz"); // cut at 5 code points
    in.KeyEvent(Key::Backspace);
    Frames(1);
    EXPECT_EQ(field.text, "Añßx");
    EXPECT_EQ(changes, (std::vector<std::string>{"Añ", "Añßxy", "Añßx"}));
    in.KeyEvent(Key::Enter);
    Frames(1);
    EXPECT_EQ(submitted, "Añßx");
    EXPECT_FALSE(field.IsFocused());
}

TEST_F(InputTest, TapElsewhereUnfocusesTheTextInput) {
    Node& n = Root().AddChild("field");
    n.size = {400, 80};
    TextInput& field = n.AddComponent<TextInput>();
    Tap({360, 640});
    ASSERT_TRUE(field.IsFocused());
    // The field covers x 160..560 and y 600..680. This point is outside it and on no other node,
    // so a tap on empty space is enough to end the focus.
    Tap({10, 10});
    EXPECT_FALSE(field.IsFocused());
}

TEST_F(InputTest, BackKeyIsSeenForOneFrame) {
    engine->GetInput().BackKey();
    // The key is only queued so far: the frame that follows makes it visible, and the one after
    // that clears it.
    EXPECT_FALSE(Input::BackPressed());
    Frames(1);
    EXPECT_TRUE(Input::BackPressed());
    Frames(1);
    EXPECT_FALSE(Input::BackPressed());
    // Escape is reported as the back key too.
    engine->GetInput().KeyEvent(Key::Escape);
    Frames(1);
    EXPECT_TRUE(Input::BackPressed());
}

TEST(Utf8Test, LengthAndPrefixCountCodePoints) {
    EXPECT_EQ(Utf8Length("abc"), 3u);
    // These four code points take 1, 2, 3 and 4 bytes, so a count of bytes would give 10.
    EXPECT_EQ(Utf8Length("Añ€😀"), 4u);
    EXPECT_EQ(Utf8Prefix("Añ€😀", 3), "Añ€");
    EXPECT_EQ(Utf8Length("\xC3"), 1u); // a truncated sequence counts once
    EXPECT_EQ(Utf8Prefix("ab", 10), "ab");
}

} // namespace

namespace {

class InputEdgeTest : public EngineTest {};

TEST_F(InputEdgeTest, ButtonDestroyedBetweenDownAndUpIsForgotten) {
    Node& n = Root().AddChild("b");
    n.size = {200, 100};
    n.AddComponent<Image>();
    int clicks = 0;
    n.AddComponent<Button>().onClick.Connect([&] { ++clicks; }).Detach();
    engine->GetInput().PointerDown({360, 640});
    // This frame lets the press reach the button before it is destroyed, and the next one lets the
    // destruction finish. The release then comes for a node that no longer exists.
    Frames(1);
    n.Destroy();
    Frames(1);
    engine->GetInput().PointerUp({360, 640});
    Frames(1);
    EXPECT_EQ(clicks, 0);
}

} // namespace
