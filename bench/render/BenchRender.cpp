// Frame cost of the offscreen (software) renderer for a 500-command draw list shaped like a
// busy table: cards of rounded cells, numbers, balls, rings, pictures.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/Assets.h"
#include "engine/sdl/SdlRenderer.h"

namespace {

using namespace engine;

// Draws a fixed list of 500 commands with the offscreen renderer and times each frame. The list is
// built once per benchmark from index arithmetic, so each run draws the same picture. RenderFrames
// draws it unchanged, upright or rotated, after one untimed frame; the fresh-text benchmark
// rewrites the texts before each frame. The asset root is set before anything is drawn, and
// without a renderer the benchmark is skipped with an error.
DrawList MakeTableLikeList(float rotation) {
    DrawList list;
    list.clearColor = Color::Hex(0x1B1040);
    // Returns the stored command so the caller can set the extra field its kind needs. The next
    // add may move the vector's storage, so the reference must not be kept past it.
    auto add = [&](DrawCmd::Kind kind, ShapeKind shape, Vec2 centre, Vec2 size, Color color) -> DrawCmd& {
        DrawCmd c;
        c.kind = kind;
        c.shape = shape;
        c.center = centre;
        c.size = size;
        c.color = color;
        c.rotation = rotation;
        list.commands.push_back(c);
        return list.commands.back();
    };
    for (int i = 0; i < 500; ++i) {
        // Spreads centres over x 40 to 679 and y 60 to 1219 without randomness: i = 20 gives x =
        // 40 + 100 and y = 60 + 1060.
        const Vec2 centre{float(40 + (i * 37) % 640), float(60 + (i * 53) % 1160)};
        // Every ten commands hold three rounded cells, two bars, a circle, a ring, a picture and
        // two texts; over 500 that is 150, 100, 50, 50, 50 and 100.
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            add(DrawCmd::Kind::Shape, ShapeKind::RoundedRect, centre, {110, 110}, Color::White()).cornerRadius = 16;
            break;
        case 3:
        case 4: add(DrawCmd::Kind::Shape, ShapeKind::Rect, centre, {120, 40}, Color::Hex(0xF7B733, 0.8f)); break;
        case 5: add(DrawCmd::Kind::Shape, ShapeKind::Circle, centre, {90, 90}, Color::Hex(0x2E86DE)); break;
        case 6:
            add(DrawCmd::Kind::Shape, ShapeKind::Ring, centre, {100, 100}, Color::Hex(0xFF5E57)).ringThickness = 8;
            break;
        case 7:
            // i is odd here, so i % 8 is odd too and only pictures 2, 4, 6 and 8 are used: i = 7
            // gives 8, i = 17 gives 2.
            add(DrawCmd::Kind::Texture, ShapeKind::Rect, centre, {96, 96}, Color::White()).texturePath =
                "pictures/bot_" + std::to_string(1 + i % 8) + ".png";
            break;
        default: {
            DrawCmd& t = add(DrawCmd::Kind::Text, ShapeKind::Rect, centre, {100, 60}, Color::Hex(0x2A1B6E));
            // The 100 texts share 30 different numbers, so text repeats within a frame as well as
            // between frames.
            t.text = std::to_string(1 + i % 75);
            t.fontSize = 40;
            t.bold = true;
            break;
        }
        }
    }
    return list;
}

void RenderFrames(benchmark::State& state, float rotation) {
    Assets::SetRoot(BINGO_BENCH_ASSET_DIR);
    auto renderer = CreateOffscreenRenderer();
    if (!renderer) {
        state.SkipWithError("no offscreen renderer");
        return;
    }
    const DrawList list = MakeTableLikeList(rotation);
    renderer->Render(list); // warm the caches: steady frames reuse textures
    for (auto _ : state) {
        renderer->Render(list);
        // Reads a pixel back so that the drawn result is used; the read is part of the measured
        // time.
        benchmark::DoNotOptimize(renderer->PixelAt(360, 640));
    }
    state.counters["commands"] = double(list.Size());
    state.SetItemsProcessed(state.iterations() * int64_t(list.Size()));
}

void BM_Render500Commands(benchmark::State& state) { RenderFrames(state, 0.0f); }
// Same list with one rotation on all commands, so the gap to the upright run is the cost of
// rotating.
void BM_Render500CommandsRotated(benchmark::State& state) { RenderFrames(state, 17.0f); }

// A frame whose texts all change (counters, timers): the text cache misses every time.
void BM_Render500CommandsFreshTexts(benchmark::State& state) {
    Assets::SetRoot(BINGO_BENCH_ASSET_DIR);
    auto renderer = CreateOffscreenRenderer();
    if (!renderer) {
        state.SkipWithError("no offscreen renderer");
        return;
    }
    DrawList list = MakeTableLikeList(0.0f);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        // Frame 1 turns "9" into "1:1", frame 2 makes it "2:3". The leading number differs from
        // the previous frame's and repeats after 1000 frames. Building the strings is timed too.
        for (DrawCmd& c : list.commands)
            if (c.kind == DrawCmd::Kind::Text)
                c.text = std::to_string(frame % 1000) + ":" + std::to_string(c.text.size());
        renderer->Render(list);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(list.Size()));
}

BENCHMARK(BM_Render500Commands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render500CommandsRotated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render500CommandsFreshTexts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
