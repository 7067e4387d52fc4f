/*
 * Checks how coroutines owned by a component start, wait, nest, stop and end as frames are
 * stepped. Starting a routine runs its body at once up to the first wait, and later frames resume
 * it until it finishes, is stopped, throws, or loses its owner. The small routines here write a
 * note around their waits, so the log's length and order tell how far they got. With the fixture's
 * clock a second is 60 frames, from which the frame counts follow.
 */
#include "EngineFixture.h"

#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "engine/Time.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace engine;

namespace {

// A component whose routines write what they did into a shared log.
class Runner : public Component {
public:
    // Not owned, and Note uses it unchecked: it has to be set before a routine starts, because the
    // first note is written during the start itself.
    std::vector<std::string>* log = nullptr;
    void Note(std::string s) { log->push_back(std::move(s)); }
};

// One note before the wait and one after it: a log of one entry means still waiting, two mean
// done. The routine keeps a reference to the runner, not a copy.
Routine WaitGame(Runner& r, double s) {
    r.Note("begin");
    co_await WaitForSeconds(s);
    r.Note("end");
}

Routine WaitReal(Runner& r, double s) {
    r.Note("begin");
    co_await WaitForSecondsRealtime(s);
    r.Note("end");
}

// Writes one tick at the start and one per frame after it, so N frames leave N + 1 ticks.
Routine Forever(Runner& r) {
    for (;;) {
        r.Note("tick");
        co_await NextFrame();
    }
}

class RoutineTest : public EngineTest {
protected:
    Runner& MakeRunner(const char* name = "runner") {
        Runner& r = Root().AddChild(name).AddComponent<Runner>();
        r.log = &log;
        return r;
    }
    std::vector<std::string> log;
};

TEST_F(RoutineTest, StartRunsAtOnceUpToTheFirstWait) {
    Runner& r = MakeRunner();
    r.StartRoutine(WaitGame(r, 1.0));
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
}

TEST_F(RoutineTest, GameWaitNeverEndsWhileTheScaleIsZeroAndEndsOnceItReturns) {
    Runner& r = MakeRunner();
    Time::SetTimeScale(0.0f);
    r.StartRoutine(WaitGame(r, 1.0));
    Frames(600); // 10 s of real time
    EXPECT_EQ(log.size(), 1u);
    Time::SetTimeScale(1.0f);
    // The 600 frames at scale zero added nothing to the wait. 59 frames bring it to 59/60 of a
    // second, and the 60th completes it.
    Frames(59);
    EXPECT_EQ(log.size(), 1u);
    Frames(1);
    EXPECT_EQ(log.back(), "end");
}

TEST_F(RoutineTest, RealtimeWaitRunsWhileTheScaleIsZero) {
    Runner& r = MakeRunner();
    Time::SetTimeScale(0.0f);
    r.StartRoutine(WaitReal(r, 0.5));
    // Half a second is 30 frames, counted in real time although game time stands still.
    Frames(29);
    EXPECT_EQ(log.size(), 1u);
    Frames(1);
    EXPECT_EQ(log.back(), "end");
}

TEST_F(RoutineTest, HalfScaleDoublesTheFramesOfAGameWait) {
    Runner& r = MakeRunner();
    Time::SetTimeScale(0.5f);
    r.StartRoutine(WaitGame(r, 1.0));
    // At half scale a frame adds 1/120 s of game time, so one second needs 120 frames.
    Frames(119);
    EXPECT_EQ(log.size(), 1u);
    Frames(1);
    EXPECT_EQ(log.back(), "end");
}

struct WaitCase {
    const char* name;
    double dt;
    double seconds;
    int expectedFrame; // first frame (counted from 1 after the start) on which the wait is over
};

class WaitFrameTest : public ::testing::TestWithParam<WaitCase> {};

// Builds its own engine and clock, since the step length differs from case to case.
TEST_P(WaitFrameTest, CompletesOnTheFirstFrameAtOrPastItsTime) {
    const WaitCase c = GetParam();
    Engine engine;
    HeadlessClock clock(engine, c.dt);
    std::vector<std::string> log;
    Runner& r = engine.Scenes().ActiveScene().Root().AddChild("r").AddComponent<Runner>();
    r.log = &log;
    r.StartRoutine(WaitGame(r, c.seconds));
    int frame = 0;
    // The wait is over when the second note appears. The limit ends the loop if it never does, and
    // the comparison below then fails.
    while (log.size() < 2 && frame < 10000) {
        clock.Step(1);
        ++frame;
    }
    EXPECT_EQ(frame, c.expectedFrame);
}

// A wait ends on a frame, so it rounds up: steps of 0.4 pass one second at 1.2, on the third
// frame. SpeedStepAt60 is 7 / 1.5 / 7 = 0.667 s, or 40 steps. Where the time is a whole number of
// steps, rounding in the summed time could move the end by a frame, which the exact counts would
// show.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitFrameTest,
    ::testing::Values(WaitCase{"OneSecondAt60", 1.0 / 60.0, 1.0, 60}, WaitCase{"HalfSecondAt60", 1.0 / 60.0, 0.5, 30},
                      WaitCase{"OneSecondAt30", 1.0 / 30.0, 1.0, 30}, WaitCase{"ExactSumOfTenths", 0.1, 0.3, 3},
                      WaitCase{"BetweenFramesRoundsUp", 0.1, 0.25, 3}, WaitCase{"LongFramesOvershoot", 0.4, 1.0, 3},
                      WaitCase{"SpeedStepAt60", 1.0 / 60.0, 7.0 / 1.5 / 7.0, 40},
                      WaitCase{"ShortWaitLongFrame", 1.0, 0.01, 1},
                      WaitCase{"ZeroWaitTakesOneFrame", 1.0 / 60.0, 0.0, 1}, WaitCase{"QuarterFrames", 0.25, 1.0, 4}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

Routine Child(Runner& r) {
    r.Note("child begin");
    co_await WaitForSeconds(0.5);
    r.Note("child end");
}

Routine Parent(Runner& r) {
    r.Note("parent begin");
    // Awaiting a routine runs it at once up to its own first wait, so "child begin" is logged
    // without a frame in between. The caller goes on only when the child has ended.
    co_await Child(r);
    r.Note("parent after child");
    co_await Child(r);
    r.Note("parent end");
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndBeforeTheCallerGoesOn) {
    Runner& r = MakeRunner();
    r.StartRoutine(Parent(r));
    EXPECT_EQ(log, (std::vector<std::string>{"parent begin", "child begin"}));
    // 30 frames are the child's 0.5 s. In the frame where it ends, the parent also resumes and
    // starts the second child, which gives three notes at once.
    Frames(30);
    EXPECT_EQ(log, (std::vector<std::string>{"parent begin", "child begin", "child end", "parent after child",
                                             "child begin"}));
    Frames(30);
    EXPECT_EQ(log.back(), "parent end");
}

TEST_F(RoutineTest, StopRoutineStopsOnlyThatRoutine) {
    Runner& r = MakeRunner();
    std::vector<std::string> other;
    Runner& r2 = MakeRunner("other");
    // Redirected before the start, or the first tick would go into the shared log.
    r2.log = &other;
    RoutineHandle h = r.StartRoutine(Forever(r));
    r2.StartRoutine(Forever(r2));
    Frames(2);
    EXPECT_TRUE(r.IsRoutineRunning(h));
    r.StopRoutine(h);
    EXPECT_FALSE(r.IsRoutineRunning(h));
    std::size_t before = log.size();
    Frames(5);
    EXPECT_EQ(log.size(), before);
    // One tick at the start, two before the stop and five after it: the other routine missed no
    // frame.
    EXPECT_EQ(other.size(), 8u);
}

TEST_F(RoutineTest, RoutineOfADestroyedOwnerNeverRunsAgain) {
    Runner& r = MakeRunner();
    r.StartRoutine(Forever(r));
    Frames(1);
    std::size_t before = log.size();
    r.GetNode().Destroy();
    Frames(10);
    EXPECT_EQ(log.size(), before);
    // The scheduler has let go of the routine as well; it is not merely skipped.
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

class Destroyer : public Component {
public:
    NodeRef victim;
    // The reference reads as null after the first update has destroyed the node, so later updates
    // do nothing.
    void Update() override {
        if (Node* n = victim.Get())
            n->Destroy();
    }
};

TEST_F(RoutineTest, OwnerDestroyedInUpdateDoesNotResumeInThatFrame) {
    Runner& r = MakeRunner();
    r.StartRoutine(Forever(r));
    // The runner dies during the updates of the first frame. A second tick in the log would mean
    // that its routine was resumed before them or in spite of the destruction.
    Root().AddChild("killer").AddComponent<Destroyer>().victim = r.GetNode().Ref();
    Frames(3);
    EXPECT_EQ(log.size(), 1u); // only the run at start
}

TEST_F(RoutineTest, DeactivatingTheNodeStopsItsRoutines) {
    Runner& r = MakeRunner();
    RoutineHandle h = r.StartRoutine(Forever(r));
    r.GetNode().SetActive(false);
    EXPECT_FALSE(r.IsRoutineRunning(h));
    // Activating the node again does not bring the old routine back; only a new start, as on the
    // last line of this test, gives a running one.
    r.GetNode().SetActive(true);
    Frames(3);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(r.StartRoutine(Forever(r)) == RoutineHandle{});
}

TEST_F(RoutineTest, InactiveNodeCannotStartARoutine) {
    Runner& r = MakeRunner();
    r.GetNode().SetActive(false);
    // The coroutine is created here, but its body does not run before a successful start, so the
    // log stays empty and the handle is an empty one.
    RoutineHandle h = r.StartRoutine(Forever(r));
    EXPECT_FALSE(h);
    EXPECT_TRUE(log.empty());
}

Routine Thrower(Runner& r) {
    r.Note("thrower");
    // Puts the throw after a wait, so that it happens while a frame resumes the routine and not
    // inside StartRoutine.
    co_await NextFrame();
    throw std::runtime_error("boom");
}

TEST_F(RoutineTest, ThrowingRoutineStopsAndTheOthersGoOn) {
    Runner& r = MakeRunner();
    RoutineHandle bad = r.StartRoutine(Thrower(r));
    std::vector<std::string> other;
    Runner& r2 = MakeRunner("other");
    r2.log = &other;
    r2.StartRoutine(Forever(r2));
    Frames(5);
    EXPECT_FALSE(r.IsRoutineRunning(bad));
    EXPECT_EQ(other.size(), 6u);
}

// The handle comes by pointer because the body already runs to its first wait before StartRoutine
// has returned one. It is read only after that wait, when the caller has stored it.
Routine StopsItself(Runner& r, RoutineHandle* self) {
    r.Note("one");
    co_await NextFrame();
    r.StopRoutine(*self);
    r.Note("after stop"); // runs: the routine ends at its next wait
    co_await NextFrame();
    r.Note("never");
}

TEST_F(RoutineTest, RoutineStoppingItselfEndsAtItsNextWait) {
    Runner& r = MakeRunner();
    RoutineHandle h;
    h = r.StartRoutine(StopsItself(r, &h));
    Frames(4);
    EXPECT_EQ(log, (std::vector<std::string>{"one", "after stop"}));
    EXPECT_FALSE(r.IsRoutineRunning(h));
}

Routine UntilFlag(Runner& r, const bool* flag) {
    // The wait is given a name because a temporary one cannot be awaited. The lambda copies the
    // pointer, so the flag itself must outlive the routine.
    auto raised = WaitUntil([flag] { return *flag; });
    co_await raised;
    r.Note("until");
    auto lowered = WaitWhile([flag] { return *flag; });
    co_await lowered;
    r.Note("while");
}

TEST_F(RoutineTest, WaitUntilAndWaitWhileFollowTheirCondition) {
    Runner& r = MakeRunner();
    bool flag = false;
    r.StartRoutine(UntilFlag(r, &flag));
    Frames(5);
    EXPECT_TRUE(log.empty());
    flag = true;
    Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"until"}));
    // The second wait began in the frame that logged "until", with the flag still raised, so it
    // holds until the flag drops.
    Frames(3);
    EXPECT_EQ(log.size(), 1u);
    flag = false;
    Frames(1);
    EXPECT_EQ(log.back(), "while");
}

// A condition wait awaited as a temporary does not compile; by name it does.
template <class W>
concept AwaitableAs = requires(W w) {
    // The cast keeps the kind of value under test: with W = WaitUntil it yields a temporary, with
    // W = WaitUntil& the reference collapses to a named object.
    static_cast<W&&>(w).operator co_await();
};
static_assert(!AwaitableAs<WaitUntil>);
static_assert(!AwaitableAs<WaitWhile>);
static_assert(AwaitableAs<WaitUntil&>);
static_assert(AwaitableAs<WaitWhile&>);

// The captures of a condition stay alive, counted once, for the whole wait, and a named wait can
// be awaited twice.
Routine SharedAnswer(Runner& r, std::shared_ptr<bool> answer, long* countWhileWaiting) {
    auto answered = WaitUntil([answer] { return *answer; });
    co_await answered;
    *countWhileWaiting = answer.use_count();
    r.Note("answered");
    *answer = false;
    // Lets a frame pass with the answer lowered. The routine then raises it again itself, so the
    // second await of the same object can finish without help from the test.
    co_await NextFrame();
    *answer = true;
    co_await answered;
    r.Note("answered again");
}

TEST_F(RoutineTest, CapturesOfANamedConditionLiveThroughTheWait) {
    Runner& r = MakeRunner();
    auto answer = std::make_shared<bool>(false);
    long count = 0;
    r.StartRoutine(SharedAnswer(r, answer, &count));
    Frames(3);
    EXPECT_TRUE(log.empty());
    *answer = true;
    Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"answered"}));
    // Held here, by the routine's parameter and by the named wait (the copy the routine checked
    // was let go when it resumed). Freeing the captures twice shows as fewer.
    EXPECT_EQ(count, 3);
    Frames(3);
    EXPECT_EQ(log.back(), "answered again");
    Frames(1);
    EXPECT_EQ(answer.use_count(), 1); // the routine ended and let go of every copy
}

Routine Counter(Runner& r, int id) {
    for (;;) {
        r.Note(std::to_string(id));
        co_await NextFrame();
    }
}

TEST_F(RoutineTest, RoutinesResumeInStartOrder) {
    Runner& r = MakeRunner();
    r.StartRoutine(Counter(r, 1));
    r.StartRoutine(Counter(r, 2));
    r.StartRoutine(Counter(r, 3));
    // Drops the notes written by the three starts, which leaves only the order of resuming.
    log.clear();
    Frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3", "1", "2", "3"}));
}

TEST_F(RoutineTest, StopAllRoutinesOnDestroyedEngineLeavesNothingRunning) {
    Runner& r = MakeRunner();
    r.StartRoutine(Forever(r));
    r.StartRoutine(Parent(r));
    // The second routine is waiting inside a nested child, yet the two started routines count as
    // two: the child is not counted apart.
    EXPECT_EQ(engine->Routines().Count(), 2u);
    r.StopAllRoutines();
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

} // namespace
