// Engine hot paths: one frame of a typical screen, and the tween and routine steps.

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "engine/Tween.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

// Times engine frames on scenes built in code: a 500-node screen, many running tweens and many
// routines. Each benchmark makes its own Engine and hangs its nodes under the active scene's root,
// then steps it by 1/60 s per frame, except the draw list one, which only builds the list. Some
// benchmarks set up long-lived work first and time its steps; others create short-lived work
// inside the loop, so creation and clean-up count too.
class Spinner : public Component {
public:
    void Update() override { GetNode().rotation += 1.0f; }
};

// 500 nodes shaped like the table: 20 panels of 24 cells (image + label), a few buttons.
void BuildScene(Node& root) {
    // Counts panels and cells together: 20 × (1 + 24) = 500, so the limit is met just as the loops
    // end.
    int made = 0;
    for (int p = 0; p < 20 && made < 500; ++p) {
        Node& panel = root.AddChild("panel" + std::to_string(p));
        panel.size = {340, 300};
        // Two columns and ten rows: p = 5 lands at x = 180, y = 2 × 120 - 600 = -360. Rows are 120
        // apart and panels 300 tall, so they overlap.
        panel.position = {static_cast<float>((p % 2) * 360 - 180), static_cast<float>((p / 2) * 120 - 600)};
        panel.AddComponent<Image>().shape = Image::Shape::RoundedRect;
        ++made;
        for (int c = 0; c < 24 && made < 500; ++c, ++made) {
            Node& cell = panel.AddChild("cell" + std::to_string(c));
            cell.size = {60, 50};
            // Five columns centred on the panel: c = 7 sits at x = 0, y = -54.
            cell.position = {static_cast<float>((c % 5) * 64 - 128), static_cast<float>((c / 5) * 54 - 108)};
            cell.AddComponent<Image>().shape = Image::Shape::Circle;
            // Eight labels per panel, 160 in all. Cell 0 carries an image, a label and a button;
            // cell 1 turns a little on each update.
            if (c % 3 == 0)
                cell.AddComponent<Label>().text = std::to_string(c + 1);
            if (c == 0)
                cell.AddComponent<Button>();
            if (c == 1)
                cell.AddComponent<Spinner>();
        }
    }
}

// list:0 is a headless frame (the null renderer wants no draw list), list:1 a frame whose
// renderer takes the list, as the window and offscreen renderers do.
void BM_Frame500Nodes(benchmark::State& state) {
    Engine engine;
    engine.SetRenderer(std::make_unique<NullRenderer>(state.range(0) ? NullDrawLists::Count : NullDrawLists::Skip));
    BuildScene(engine.Scenes().ActiveScene().Root());
    for (auto _ : state)
        engine.Frame(1.0 / 60.0);
    state.counters["commands"] = static_cast<double>(engine.LastDrawList().Size());
}
BENCHMARK(BM_Frame500Nodes)->Arg(0)->Arg(1)->ArgName("list")->Unit(benchmark::kMicrosecond);

void BM_DrawList500Nodes(benchmark::State& state) {
    Engine engine;
    BuildScene(engine.Scenes().ActiveScene().Root());
    // Declared outside the loop, so every pass builds into the same list and can reuse its
    // storage.
    DrawList list;
    for (auto _ : state) {
        engine.BuildDrawList(list);
        benchmark::DoNotOptimize(list.commands.data());
    }
}
BENCHMARK(BM_DrawList500Nodes)->Unit(benchmark::kMicrosecond);

void BM_TweenStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine engine;
    Node& root = engine.Scenes().ActiveScene().Root();
    for (int i = 0; i < count; ++i) {
        Node& n = root.AddChild("t");
        // A billion seconds, so no tween ends during the run and every frame steps all of them.
        Tweens::Move(n, {100, 100}, 1e9f).Ease(Ease::OutBack);
    }
    // A tween is skipped in the frame it starts in, so this untimed frame leaves only real steps
    // to the loop.
    engine.Frame(1.0 / 60.0);
    for (auto _ : state)
        engine.Frame(1.0 / 60.0);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TweenStep)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_TweenCreateAndFinish(benchmark::State& state) {
    Engine engine;
    Node& n = engine.Scenes().ActiveScene().Root().AddChild("t");
    for (auto _ : state) {
        // At 0.01 s each tween is shorter than one 1/60 s frame, so a single step finishes it.
        // Both frames are needed, or tweens would pile up from pass to pass.
        for (int i = 0; i < 100; ++i)
            Tweens::Scale(n, 1.2f, 0.01f).Ease(Ease::OutBack);
        engine.Frame(1.0 / 60.0); // skipped: started this frame
        engine.Frame(1.0 / 60.0); // all finish
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TweenCreateAndFinish)->Unit(benchmark::kMicrosecond);

class Owner : public Component {};

// Never returns, so it stays alive for the whole run. The counter is touched after each resume and
// must outlive the frames that are run.
Routine Ticker(int* counter) {
    for (;;) {
        ++*counter;
        co_await NextFrame();
    }
}

Routine Timed(int* counter) {
    for (;;) {
        ++*counter;
        // Shorter than a 1/60 s frame, so the wait is already over by the next one.
        co_await WaitForSeconds(0.001);
    }
}

void BM_RoutineResume(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine engine;
    Owner& owner = engine.Scenes().ActiveScene().Root().AddChild("o").AddComponent<Owner>();
    int counter = 0;
    // Odd i gets Ticker and even i Timed: 500 of each for 1000 routines.
    for (int i = 0; i < count; ++i)
        owner.StartRoutine(i % 2 ? Ticker(&counter) : Timed(&counter));
    for (auto _ : state)
        engine.Frame(1.0 / 60.0);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RoutineResume)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Waits once and then ends, so it covers a start, one resume and the clean-up.
Routine Short() { co_await NextFrame(); }

void BM_RoutineStartAndEnd(benchmark::State& state) {
    Engine engine;
    Owner& owner = engine.Scenes().ActiveScene().Root().AddChild("o").AddComponent<Owner>();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            owner.StartRoutine(Short());
        engine.Frame(1.0 / 60.0);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RoutineStartAndEnd)->Unit(benchmark::kMicrosecond);

} // namespace
