/*
 * Advances the engine frame by frame and checks what tweens do to nodes, images and canvas groups:
 * end values, easing, delays, loops, kills and the loss of the target. A Tweens call starts a
 * tween, chained calls configure it, and Frames then moves it on, 60 frames to the second. The
 * tests read a property after a chosen number of frames and compare it with what the curve gives
 * at that time.
 */
#include "EngineFixture.h"

#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Time.h"
#include "engine/Tween.h"

#include <cmath>
#include <vector>

using namespace engine;

namespace {

class TweenTest : public EngineTest {};

TEST_F(TweenTest, MoveReachesItsEndValueAfterItsDuration) {
    Node& n = Root().AddChild("n");
    n.position = {0, 0};
    bool done = false;
    Tweens::Move(n, {100, -50}, 1.0f).Ease(Ease::Linear).OnComplete([&] { done = true; });
    Frames(30);
    EXPECT_NEAR(n.position.x, 50.0f, 0.01f);
    EXPECT_FALSE(done);
    Frames(30);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(n.position.x, 100.0f);
    EXPECT_FLOAT_EQ(n.position.y, -50.0f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, EveryTweenKindLandsOnItsTarget) {
    Node& n = Root().AddChild("n");
    Image& img = n.AddComponent<Image>();
    CanvasGroup& group = n.AddComponent<CanvasGroup>();
    img.fillAmount = 0.0f;
    Tweens::Scale(n, 2.0f, 0.5f);
    Tweens::Rotate(n, 90.0f, 0.5f);
    Tweens::Size(n, {10, 20}, 0.5f);
    Tweens::Color(img, Color::Red(), 0.5f);
    Tweens::Fade(group, 0.25f, 0.5f);
    Tweens::Fill(img, 1.0f, 0.5f);
    float value = 0.0f;
    Tweens::Value(n, 3.0f, 7.0f, 0.5f, [&](float v) { value = v; });
    // 0.5 s is 30 frames; the 31st takes the time past the end even if the summed steps fall
    // slightly short.
    Frames(31);
    EXPECT_EQ(n.scale, (Vec2{2, 2}));
    EXPECT_FLOAT_EQ(n.rotation, 90.0f);
    EXPECT_EQ(n.size, (Vec2{10, 20}));
    EXPECT_EQ(img.color, Color::Red());
    EXPECT_FLOAT_EQ(group.alpha, 0.25f);
    EXPECT_FLOAT_EQ(img.fillAmount, 1.0f);
    EXPECT_FLOAT_EQ(value, 7.0f);
}

TEST_F(TweenTest, OutBackOvershootsAndSettles) {
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutBack, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutBack, 1.0f), 1.0f);
    float peak = 0.0f;
    for (int i = 1; i < 100; ++i)
        peak = std::max(peak, Evaluate(Ease::OutBack, static_cast<float>(i) / 100.0f));
    EXPECT_GT(peak, 1.09f); // the classic 1.70158 overshoot peaks near 1.1
    EXPECT_LT(peak, 1.11f);

    Node& n = Root().AddChild("n");
    n.scale = {0, 0};
    Tweens::Scale(n, 1.0f, 1.0f).Ease(Ease::OutBack);
    float seen = 0.0f;
    // The overshoot exists only partway through, so the scale is sampled after each frame; the
    // last one must still land exactly on 1.
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        seen = std::max(seen, n.scale.x);
    }
    EXPECT_GT(seen, 1.05f);
    EXPECT_FLOAT_EQ(n.scale.x, 1.0f);
}

TEST(EaseTest, EveryEaseMapsZeroToZeroAndOneToOne) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic, Ease::OutCubic,
                   Ease::InOutCubic, Ease::InOut, Ease::InSine, Ease::OutSine, Ease::InBack, Ease::OutBack,
                   Ease::InOutBack, Ease::OutElastic, Ease::OutBounce}) {
        EXPECT_FLOAT_EQ(Evaluate(e, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(Evaluate(e, 1.0f), 1.0f);
        // Just before the end the curve must already be close to 1, so that a tween does not jump
        // on its last step.
        EXPECT_NEAR(Evaluate(e, 0.999f), 1.0f, 0.05f);
    }
    EXPECT_FLOAT_EQ(Evaluate(Ease::InOut, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Evaluate(Ease::InOutQuad, 0.5f), 0.5f);
    EXPECT_LT(Evaluate(Ease::InQuad, 0.5f), 0.5f);
    EXPECT_GT(Evaluate(Ease::OutQuad, 0.5f), 0.5f);
}

TEST_F(TweenTest, DestroyedTargetStopsTheTweenWithoutCompleting) {
    Node& n = Root().AddChild("n");
    bool completed = false;
    TweenHandle h = Tweens::Move(n, {100, 0}, 1.0f).OnComplete([&] { completed = true; });
    Frames(10);
    // The tween is 10 frames into its 60 here, so it still has work to do when its target goes
    // away.
    n.Destroy();
    Frames(60); // would touch freed memory if the target were not checked (ASan catches it)
    EXPECT_FALSE(completed);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, GameTimeTweenFreezesAtScaleZeroAndRealtimeOneRuns) {
    Node& a = Root().AddChild("a");
    Node& b = Root().AddChild("b");
    Tweens::Move(a, {60, 0}, 1.0f).Ease(Ease::Linear);
    Tweens::Move(b, {60, 0}, 1.0f).Ease(Ease::Linear).Realtime();
    Time::SetTimeScale(0.0f);
    // Half a second passes in real time, so b covers half of its 60 units while a gets no game
    // time at all.
    Frames(30);
    EXPECT_FLOAT_EQ(a.position.x, 0.0f);
    EXPECT_NEAR(b.position.x, 30.0f, 0.01f);
}

TEST_F(TweenTest, DelayPostponesTheStartAndTheStartValueIsReadThen) {
    Node& n = Root().AddChild("n");
    Tweens::Move(n, {100, 0}, 0.5f).Ease(Ease::Linear).Delay(0.5f);
    Frames(20);
    n.position = {50, 0}; // moved before the tween begins: it starts from here
    Frames(10);
    EXPECT_NEAR(n.position.x, 50.0f, 0.01f);
    // The delay ended at frame 30, where the start value 50 was read. 15 frames are 0.25 s, half
    // of the duration, so x is 50 + 0.5 * 50 = 75; a start value read at creation would give 50.
    Frames(15);
    EXPECT_NEAR(n.position.x, 75.0f, 0.01f);
    Frames(15);
    EXPECT_FLOAT_EQ(n.position.x, 100.0f);
}

TEST_F(TweenTest, LeftoverTimeCarriesIntoTheTweenStartedOnComplete) {
    // Frames of 0.4 s: a 0.5 s tween ends 0.3 s into its second frame; the next one starts with
    // that 0.3 s already counted, so both finish at 1.0 s as at any frame rate.
    HeadlessClock slow(*engine, 0.4);
    Node& n = Root().AddChild("n");
    // The second tween starts from the node's current position, so the first must have written its
    // end value of 100 before this callback runs.
    Tweens::Move(n, {100, 0}, 0.5f).Ease(Ease::Linear).OnComplete([&n] {
        Tweens::Move(n, {200, 0}, 0.5f).Ease(Ease::Linear);
    });
    slow.Step(2);
    EXPECT_NEAR(n.position.x, 160.0f, 0.01f); // 100 + 0.3/0.5 of the second leg
    // The third frame brings the time to 1.2 s, past the end at 1.0 s, and the position must stop
    // at 200.
    slow.Step(1);
    EXPECT_FLOAT_EQ(n.position.x, 200.0f);
}

TEST_F(TweenTest, KillWithCompleteJumpsToTheEnd) {
    Node& n = Root().AddChild("n");
    int completed = 0;
    TweenHandle h = Tweens::Move(n, {100, 0}, 1.0f).OnComplete([&] { ++completed; });
    Frames(5);
    // The end value and the callback both take effect inside the call; no frame runs before they
    // are checked.
    h.Kill(true);
    EXPECT_FLOAT_EQ(n.position.x, 100.0f);
    EXPECT_EQ(completed, 1);
    TweenHandle other = Tweens::Move(n, {0, 0}, 1.0f);
    Frames(5);
    float at = n.position.x;
    // Without the argument the tween just stops, and the node stays where the last frame put it.
    other.Kill();
    Frames(5);
    EXPECT_FLOAT_EQ(n.position.x, at);
}

TEST_F(TweenTest, KillAllStopsEveryTweenOnANode) {
    Node& n = Root().AddChild("n");
    Tweens::Move(n, {100, 0}, 1.0f);
    Tweens::Scale(n, 3.0f, 1.0f);
    Frames(1);
    Tweens::KillAll(n);
    // The count is read one frame later, so the test does not require killed tweens to leave the
    // active list at once.
    Frames(1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, YoyoLoopsComeBack) {
    Node& n = Root().AddChild("n");
    // The way out and the way back each count as a loop: two loops of 0.5 s end at the start after
    // 60 frames.
    Tweens::Move(n, {100, 0}, 0.5f).Ease(Ease::Linear).Loops(2, LoopMode::Yoyo);
    Frames(30);
    EXPECT_NEAR(n.position.x, 100.0f, 0.01f);
    Frames(30);
    EXPECT_FLOAT_EQ(n.position.x, 0.0f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, ZeroDurationSetsTheValueOnTheNextStep) {
    Node& n = Root().AddChild("n");
    bool done = false;
    // With no duration to divide by, a single frame must both set the value and complete the
    // tween.
    Tweens::Move(n, {5, 5}, 0.0f).OnComplete([&] { done = true; });
    Frames(1);
    EXPECT_EQ(n.position, (Vec2{5, 5}));
    EXPECT_TRUE(done);
}

} // namespace
