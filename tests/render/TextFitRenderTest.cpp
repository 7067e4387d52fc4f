// Text measures without a renderer match the renderers' own, and a label drawn by the fitting
// rule stays inside its box on screen.
#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace engine;
using namespace rendertest;

// Compares with exact equality, not a tolerance: a tiny difference in width could move a line
// break, and a layout measured without a renderer would no longer match the drawn one.
TEST(FontMeasurer, MeasuresExactlyAsTheOffscreenRenderer) {
    UseBuiltAssets();
    auto headless = CreateFontMeasurer();
    auto drawn = CreateOffscreenRenderer();
    ASSERT_TRUE(headless && drawn);
    struct Case {
        std::string text;
        float size;
        bool bold;
        float wrap;
    };
    // Covers accented Latin and Cyrillic letters, a fractional font size, both weights, wrapped
    // text and an explicit line break.
    const Case cases[] = {
        {"Play with friends", 36, true, 0},
        {"Récupérer x2", 34, true, 0},
        {"Оцените нас", 35.5f, false, 0},
        {"Выиграно карточек", 28, false, 160},
        {"Drücke BINGO! wenn die gezogenen Kugeln einen Preis vervollständigen.", 22, false, 300},
        {"two\nlines", 18, true, 0},
    };
    for (const Case& c : cases) {
        const Vec2 a = headless->MeasureText(c.text, c.size, c.bold, c.wrap);
        const Vec2 b = drawn->MeasureText(c.text, c.size, c.bold, c.wrap);
        EXPECT_EQ(a.x, b.x) << c.text;
        EXPECT_EQ(a.y, b.y) << c.text;
        // Two measurers that both found nothing would agree on zero, so equality alone proves too
        // little.
        EXPECT_GT(a.x, 0) << c.text;
    }
}

TEST(FontMeasurer, FallsBackToTheEstimateWithoutFonts) {
    // Set before the measurer is created, so that it finds no fonts there.
    Assets::SetRoot("/nonexistent-bingo-assets");
    auto headless = CreateFontMeasurer();
    const Vec2 m = headless->MeasureText("Bingo", 20, false, 0);
    const Vec2 e = EstimateTextSize("Bingo", 20, false, 0);
    EXPECT_EQ(m.x, e.x);
    EXPECT_EQ(m.y, e.y);
    // The asset root is static and outlives the test, so it is put back for whatever runs next in
    // this process.
    UseBuiltAssets();
}

// A long caption in a small box on a black screen: every lit pixel lies inside the box.
TEST(FittedLabel, StaysInsideItsBoxOnScreen) {
    UseBuiltAssets();
    // Covers x 200 to 420 and y 500 to 590, far too small for the caption at size 48 on one line.
    const Rect box{200, 500, 220, 90};
    for (bool wrap : {false, true}) {
        Engine engine;
        engine.Scenes().Register("Shot", [&](Scene& scene) {
            // A black backdrop over the whole design space, so that any lit pixel must come from
            // the text.
            Node& bg = scene.Root().AddChild("Fondo");
            bg.anchor = bg.pivot = {0, 0};
            bg.size = kDesignSize;
            bg.AddComponent<Image>().color = Color::Black();
            Node& n = scene.Root().AddChild("Texto");
            n.anchor = n.pivot = {0, 0};
            n.position = {box.x, box.y};
            n.size = {box.w, box.h};
            Label& l = n.AddComponent<Label>();
            l.text = "Mit Freunden spielen und gewinnen";
            l.fontSize = 48;
            l.bold = true;
            l.wrap = wrap;
        });
        ASSERT_TRUE(engine.Scenes().LoadScene("Shot"));
        auto r = CreateOffscreenRenderer();
        ASSERT_NE(r, nullptr);
        // Kept because the engine takes ownership in the move below, while the pixels are read
        // after the frame. It stays valid as long as the engine holds the renderer.
        OffscreenRenderer* shot = r.get();
        engine.SetRenderer(std::move(r));
        engine.Frame(1.0 / 60.0);
        // The box can be used directly as pixel coordinates because the surface is taken to be
        // 720×1280, one pixel per design unit. The tolerance of 40 leaves out very faint edge
        // pixels.
        const int inside =
            CountDifferent(*shot, int(box.x), int(box.y), int(box.x + box.w), int(box.y + box.h), 0, 0, 0, 40);
        const int all = CountDifferent(*shot, 0, 0, 720, 1280, 0, 0, 0, 40);
        // Without this a label that drew nothing would pass, since both counts would be zero.
        EXPECT_GT(inside, 200) << "the text is drawn";
        // Starts inside out, so the first lit pixel sets all four bounds. They serve only the
        // failure message.
        int x0 = 720, y0 = 1280, x1 = -1, y1 = -1;
        for (int y = 0; y < 1280; ++y)
            for (int x = 0; x < 720; ++x)
                if (!Near(Pixel(*shot, x, y), 0, 0, 0, 40)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        // The box is part of the screen, so equal counts mean that no lit pixel lies outside it.
        EXPECT_EQ(all, inside) << "lit pixels outside the box (wrap " << wrap << "): " << x0 << "," << y0 << " to "
                               << x1 << "," << y1;
    }
}

} // namespace
