/*
 * Drives a three-state popup animator frame by frame and checks which state it is in after each
 * step. The fixture's frames last a sixtieth of a second, so state lengths turn into exact frame
 * counts. Triggers and direct plays are requested between frames, and the trigger transitions are
 * seen after the next one. The tests run one frame first so that the default state has been
 * entered.
 */
#include "EngineFixture.h"

#include "engine/Animator.h"
#include "engine/Time.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

class AnimatorTest : public EngineTest {
protected:
    // Hidden is the starting state. Shown lasts 0.5 s and stays, while Closing lasts 0.25 s and
    // then moves to Hidden without a trigger. The callbacks record entries in order through the
    // fixture.
    Animator& Make() {
        Animator& a = Root().AddChild("popup").AddComponent<Animator>();
        a.AddState("Hidden", 0.0f, [this] { entered.push_back("Hidden"); });
        a.AddState("Shown", 0.5f, [this] { entered.push_back("Shown"); });
        a.AddState(
            "Closing", 0.25f, [this] { entered.push_back("Closing"); }, "Hidden");
        a.AddTransition("Hidden", "Show", "Shown");
        a.AddTransition("Shown", "Hide", "Closing");
        return a;
    }
    std::vector<std::string> entered;
};

TEST_F(AnimatorTest, EntersTheDefaultStateAndFollowsTriggers) {
    Animator& a = Make();
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Hidden");
    a.SetTrigger("Show");
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Shown");
    EXPECT_FALSE(a.IsTriggerSet("Show")); // used by the transition
    EXPECT_TRUE(a.IsInTransition());
    // Thirty frames make 0.5 s, the whole length of Shown.
    Frames(30);
    EXPECT_FALSE(a.IsInTransition());
    EXPECT_EQ(entered, (std::vector<std::string>{"Hidden", "Shown"}));
}

TEST_F(AnimatorTest, TriggerWithoutATransitionStaysSetUntilOneUsesIt) {
    Animator& a = Make();
    Frames(1);
    a.SetTrigger("Hide"); // no Hidden→Closing transition
    Frames(3);
    EXPECT_EQ(a.CurrentState(), "Hidden");
    EXPECT_TRUE(a.IsTriggerSet("Hide"));
    a.SetTrigger("Show");
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Shown");
    // Only one transition is taken per frame: Show used the previous one, so the waiting Hide
    // needs this one.
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Closing"); // the waiting trigger is used now
    a.ResetTrigger("Hide");
}

TEST_F(AnimatorTest, StateWithANextStateMovesOnAfterItsLength) {
    Animator& a = Make();
    Frames(1);
    a.Play("Closing");
    // Fourteen frames are about 0.233 s, just short of the 0.25 s length; the fifteenth reaches
    // it.
    Frames(14);
    EXPECT_EQ(a.CurrentState(), "Closing");
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Hidden");
}

TEST_F(AnimatorTest, AnyStateTransitionFiresFromEveryOtherState) {
    Animator& a = Make();
    a.AddAnyStateTransition("Reset", "Hidden");
    Frames(1);
    a.Play("Shown");
    a.SetTrigger("Reset");
    Frames(1);
    EXPECT_EQ(a.CurrentState(), "Hidden");
    a.SetTrigger("Reset"); // already there: not taken
    Frames(1);
    EXPECT_TRUE(a.IsTriggerSet("Reset"));
}

TEST_F(AnimatorTest, GameTimeAnimatorFreezesAtScaleZero) {
    Animator& a = Make();
    Frames(1);
    a.Play("Closing");
    Time::SetTimeScale(0.0f);
    // A hundred frames are far more than the 15 that Closing needs, so staying there shows that no
    // game time passed.
    Frames(100);
    EXPECT_EQ(a.CurrentState(), "Closing");
    a.updateMode = Animator::UpdateMode::Realtime;
    Frames(15);
    EXPECT_EQ(a.CurrentState(), "Hidden");
}

TEST_F(AnimatorTest, UnknownStateIsRefused) {
    Animator& a = Make();
    Frames(1);
    EXPECT_FALSE(a.Play("Nowhere"));
    EXPECT_EQ(a.CurrentState(), "Hidden");
}

} // namespace
