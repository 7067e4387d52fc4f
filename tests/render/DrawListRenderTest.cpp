// The offscreen renderer draws each kind of command where and how it should.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <fstream>
#include <unistd.h>
#include <vector>

#include "RenderTestUtil.h"
#include "engine/Texture.h"

namespace {

using namespace engine;
using namespace rendertest;

// Each test fills a draw list, renders it offscreen and samples the resulting pixels to see what
// was drawn where. The fixture makes a fresh renderer and a black-cleared list for every test, so
// nothing carries over between tests; within one test both persist, which the tests that render
// twice rely on. Shapes are given by centre and size in a 720×1280 space with y pointing down, and
// CountDifferent takes a half-open box and counts the pixels that don't match a colour. The last
// few tests skip the fixture because they choose their own canvas size or only measure text.
class DrawListRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The asset location is set before the renderer is created. A failed ASSERT in SetUp makes
        // the framework skip the test body, so tests can use the renderer without checking it.
        UseBuiltAssets();
        renderer = CreateOffscreenRenderer();
        ASSERT_NE(renderer, nullptr);
        // Black is the baseline: counting pixels different from 0, 0, 0 counts whatever was drawn.
        list.clearColor = Color::Black();
    }
    void Render() { renderer->Render(list); }

    std::unique_ptr<OffscreenRenderer> renderer;
    DrawList list;
};

TEST_F(DrawListRender, ClearsToTheClearColour) {
    list.clearColor = Color::Hex(0x204080);
    Render();
    // The first and last pixels of the canvas, so a clear that misses an edge shows up.
    EXPECT_TRUE(Near(Pixel(*renderer, 0, 0), 0x20, 0x40, 0x80));
    EXPECT_TRUE(Near(Pixel(*renderer, 719, 1279), 0x20, 0x40, 0x80));
}

TEST_F(DrawListRender, RectCoversExactlyItsPixels) {
    // Centre 200, 250 with size 200×100 spans x 100 to 300 and y 200 to 300. The count below
    // starts one pixel inside, leaving the border pixels themselves unjudged.
    list.commands.push_back(Shape(ShapeKind::Rect, {200, 250}, {200, 100}, Color::Red()));
    Render();
    EXPECT_EQ(CountDifferent(*renderer, 101, 201, 299, 299, 255, 0, 0), 0);
    // One pixel outside each edge stays background.
    EXPECT_TRUE(Near(Pixel(*renderer, 98, 250), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 301, 250), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 198), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 301), 0, 0, 0));
}

TEST_F(DrawListRender, LaterCommandsDrawOnTop) {
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {300, 300}, Color::Red()));
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {100, 100}, Color::Blue()));
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 0, 0, 255));
    // The red square starts at x 210 and the blue one at 310, so x 250 is covered by red alone.
    EXPECT_TRUE(Near(Pixel(*renderer, 250, 640), 255, 0, 0));
}

TEST_F(DrawListRender, RotationTurnsTheQuadClockwise) {
    auto bar = Shape(ShapeKind::Rect, {360, 640}, {400, 40}, Color::Green());
    // The bar is 400 wide and 40 tall; turned, it spans y 440 to 840 and x 340 to 380. Points 150
    // above and below the centre are now inside, and the one 150 to the right is outside.
    bar.rotation = 90;
    list.commands.push_back(bar);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640 + 150), 0, 255, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640 - 150), 0, 255, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 150, 640), 0, 0, 0));
}

TEST_F(DrawListRender, RotationByFortyFiveDegreesLeavesTheBoxCornersEmpty) {
    auto square = Shape(ShapeKind::Rect, {360, 640}, {200, 200}, Color::White());
    // The turned square covers the points where |dx| + |dy| is at most about 141. The first probe
    // is 90 + 90 = 180 from the centre, so outside; the second is 130, so inside.
    square.rotation = 45;
    list.commands.push_back(square);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 270, 550), 0, 0, 0));             // a corner of the unrotated square
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640 - 130), 255, 255, 255)); // the diamond's top half-diagonal is 141
}

TEST_F(DrawListRender, AlphaBlendsOverWhatIsBelow) {
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {720, 1280}, Color::White()));
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {200, 200}, Color::Black().WithAlpha(0.5f)));
    Render();
    const Rgb p = Pixel(*renderer, 360, 640);
    // Half-opaque black over white leaves 255 × 0.5 = 127.5, and the tolerance absorbs rounding.
    EXPECT_NEAR(p.r, 128, 3);
    EXPECT_NEAR(p.g, 128, 3);
    EXPECT_TRUE(Near(Pixel(*renderer, 10, 10), 255, 255, 255));
}

TEST_F(DrawListRender, FullyTransparentCommandsDrawNothing) {
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {200, 200}, Color::Red().WithAlpha(0.0f)));
    Render();
    // Scans the whole canvas, so a faint trace anywhere would fail, not just one at the centre.
    EXPECT_EQ(CountDifferent(*renderer, 0, 0, 720, 1280, 0, 0, 0), 0);
}

TEST_F(DrawListRender, CircleLeavesItsBoxCornersEmpty) {
    list.commands.push_back(Shape(ShapeKind::Circle, {360, 640}, {300, 300}, Color::White()));
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 255, 255, 255));
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640 - 140), 255, 255, 255));
    // This point is 145 off the centre on both axes, about 205 away, well past the radius of 150
    // though still inside the 300×300 box.
    EXPECT_TRUE(Near(Pixel(*renderer, 215, 495), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 505, 785), 0, 0, 0));
}

TEST_F(DrawListRender, RingHoleShowsTheBackground) {
    auto ring = Shape(ShapeKind::Ring, {360, 640}, {400, 400}, Color::Hex(0xFFCC00));
    // With an outer radius of 200 the band runs from 160 to 200. The probes at 100, 180 and 215
    // fall in the hole, mid-band and outside.
    ring.ringThickness = 40;
    list.commands.push_back(ring);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 100, 640), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 180, 640), 0xFF, 0xCC, 0x00, 12));
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640 - 180), 0xFF, 0xCC, 0x00, 12));
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 215, 640), 0, 0, 0));
}

// Upright discs and rings carry their colour in their mask: each colour and alpha of the same
// size must show its own, blended over what is below.
TEST_F(DrawListRender, DiscsOfOneSizeKeepTheirOwnColourAndAlpha) {
    // The same size three times, differing only in colour or alpha: a mask looked up by size alone
    // would paint them all alike.
    list.commands.push_back(Shape(ShapeKind::Circle, {200, 300}, {90, 90}, Color::Hex(0x2E86DE)));
    list.commands.push_back(Shape(ShapeKind::Circle, {400, 300}, {90, 90}, Color::Hex(0x2E86DE, 0.5f)));
    list.commands.push_back(Shape(ShapeKind::Circle, {600, 300}, {90, 90}, Color::Hex(0xFF5E57)));
    auto ring = Shape(ShapeKind::Ring, {300, 600}, {100, 100}, Color::Hex(0x33CC66));
    ring.ringThickness = 8;
    list.commands.push_back(ring);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 300), 0x2E, 0x86, 0xDE));
    // Half of each channel over black: 0x2E, 0x86, 0xDE become 0x17, 0x43, 0x6F.
    EXPECT_TRUE(Near(Pixel(*renderer, 400, 300), 0x17, 0x43, 0x6F));
    EXPECT_TRUE(Near(Pixel(*renderer, 600, 300), 0xFF, 0x5E, 0x57));
    EXPECT_TRUE(Near(Pixel(*renderer, 200 - 44, 300 - 44), 0, 0, 0)) << "the box corner stays empty";
    // Outer radius 50 and thickness 8 put the band at 42 to 50, so 46 is its middle.
    EXPECT_TRUE(Near(Pixel(*renderer, 300 + 46, 600), 0x33, 0xCC, 0x66, 12));
    EXPECT_TRUE(Near(Pixel(*renderer, 300, 600), 0, 0, 0)) << "the ring's hole";
    // Changes only the first disc and renders again with the same renderer, so a mask kept from
    // the first frame would show the old blue.
    list.commands[0].color = Color::Hex(0xFFFFFF);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 300), 0xFF, 0xFF, 0xFF)) << "a new colour, a new mask";
    EXPECT_TRUE(Near(Pixel(*renderer, 600, 300), 0xFF, 0x5E, 0x57));
}

TEST_F(DrawListRender, RoundedRectCutsItsCornersOnly) {
    auto card = Shape(ShapeKind::RoundedRect, {360, 640}, {400, 200}, Color::White());
    // The top-left arc is centred on 200, 580. The point 161, 541 is about 55 from it and is cut;
    // 175, 555 is about 35 away, within the radius of 40, and stays filled.
    card.cornerRadius = 40;
    list.commands.push_back(card);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 161, 541), 0, 0, 0));       // top-left corner is cut
    EXPECT_TRUE(Near(Pixel(*renderer, 558, 738), 0, 0, 0));       // bottom-right too
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 542), 255, 255, 255)); // middle of the top edge
    EXPECT_TRUE(Near(Pixel(*renderer, 162, 640), 255, 255, 255)); // middle of the left edge
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 255, 255, 255));
    EXPECT_TRUE(Near(Pixel(*renderer, 175, 555), 255, 255, 255)); // inside the corner arc
}

TEST_F(DrawListRender, HorizontalFillDrawsTheLeftPart) {
    auto gauge = Shape(ShapeKind::Rect, {360, 640}, {400, 50}, Color::Green());
    // The gauge spans x 160 to 560, so a quarter is 100 pixels and the fill ends at 260. The
    // probes at 255 and 265 sit just either side of that edge.
    gauge.fillAmount = 0.25f;
    gauge.fillMethod = FillMethod::Horizontal;
    list.commands.push_back(gauge);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 165, 640), 0, 255, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 255, 640), 0, 255, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 265, 640), 0, 0, 0));
}

TEST_F(DrawListRender, RadialFillDrawsClockwiseFromTheTop) {
    auto dial = Shape(ShapeKind::Circle, {360, 640}, {300, 300}, Color::White());
    // A quarter of the sweep runs from twelve to three o'clock. The probes lie on the diagonals
    // about 85 from the centre, inside the radius of 150, so the empty ones are left out by the
    // fill and not by the circle's outline.
    dial.fillAmount = 0.25f;
    dial.fillMethod = FillMethod::Radial360;
    list.commands.push_back(dial);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 60, 640 - 60), 255, 255, 255)); // top-right quarter
    EXPECT_TRUE(Near(Pixel(*renderer, 360 - 60, 640 - 60), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 360 + 60, 640 + 60), 0, 0, 0));
}

TEST_F(DrawListRender, ClipRectHidesWhatFallsOutside) {
    auto big = Shape(ShapeKind::Rect, {360, 640}, {600, 600}, Color::Red());
    big.clip = true;
    // Unlike a shape, the clip is given by its top-left corner and size: x 300 to 400, y 600 to
    // 650. The two black probes lie inside the red square, so only the clip can have hidden them.
    big.clipRect = {300, 600, 100, 50};
    list.commands.push_back(big);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 350, 625), 255, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 290, 625), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 350, 660), 0, 0, 0));
    // Exactly the clip's area, so the clip neither leaks nor eats a row or column.
    EXPECT_EQ(CountDifferent(*renderer, 0, 0, 720, 1280, 0, 0, 0), 100 * 50);
}

TEST_F(DrawListRender, RuntimeTextureIsTintedByTheColour) {
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 255); // opaque white
    // The texture is white and the colour multiplies it, so pure green must come out.
    auto cmd = Shape(ShapeKind::Rect, {360, 640}, {160, 160}, Color::Hex(0x00FF00));
    cmd.kind = DrawCmd::Kind::Texture;
    cmd.texture = MakeTexture(8, 8, pixels);
    ASSERT_NE(cmd.texture, nullptr);
    list.commands.push_back(cmd);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 0, 255, 0));
    // The quad starts at y 560, so this point is above it.
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 540), 0, 0, 0));
}

TEST_F(DrawListRender, RuntimeTextureIsUploadedAgainWhenItsPixelsChange) {
    std::vector<std::uint8_t> red(4 * 4 * 4, 0), blue(4 * 4 * 4, 0);
    // Four bytes per pixel in red, green, blue, alpha order; alpha must be set as well, since the
    // buffers start fully transparent.
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
        blue[i + 2] = 255;
        blue[i + 3] = 255;
    }
    auto cmd = Shape(ShapeKind::Rect, {360, 640}, {100, 100}, Color::White());
    cmd.kind = DrawCmd::Kind::Texture;
    cmd.texture = MakeTexture(4, 4, red);
    ASSERT_NE(cmd.texture, nullptr);
    list.commands.push_back(cmd);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 255, 0, 0));
    // The command in the list refers to this same texture object, so nothing is pushed again. The
    // size stays 4×4, so a renderer that noticed only a new object or new dimensions would still
    // draw red.
    ASSERT_TRUE(cmd.texture->SetPixels(4, 4, blue));
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 0, 0, 255));
}

TEST_F(DrawListRender, CircleShapedTexturesAreCutRound) {
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 255);
    auto photo = Shape(ShapeKind::Circle, {200, 300}, {300, 300}, Color::White());
    photo.kind = DrawCmd::Kind::Texture;
    photo.texture = MakeTexture(64, 64, pixels);
    ASSERT_NE(photo.texture, nullptr);
    // Copied before the list is filled, so the two commands differ only in shape, place and
    // texture object. If the square also lost its corners, the rounding would be coming from
    // somewhere other than the shape.
    auto square = photo;
    square.shape = ShapeKind::Rect;
    square.center = {500, 900};
    square.texture = MakeTexture(64, 64, pixels); // the same pixels, drawn square
    list.commands.push_back(photo);
    list.commands.push_back(square);
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 300), 255, 255, 255));
    EXPECT_TRUE(Near(Pixel(*renderer, 200, 300 - 140), 255, 255, 255));
    // This is 140 off the centre on both axes, about 198 away against a radius of 150.
    EXPECT_TRUE(Near(Pixel(*renderer, 60, 160), 0, 0, 0));         // the quad's corner is cut away
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 1040), 255, 255, 255)); // the square one keeps its corners
}

TEST_F(DrawListRender, CircleShapedPictureAssetIsCutRound) {
    auto avatar = Shape(ShapeKind::Circle, {360, 640}, {256, 256}, Color::White());
    avatar.kind = DrawCmd::Kind::Texture;
    avatar.texturePath = "pictures/icon.png"; // a square icon with a full background
    list.commands.push_back(avatar);
    Render();
    // The disc's radius is 128. This point is about 170 from the centre and must be cut, while the
    // next one, 120 straight to the left, must show the picture.
    EXPECT_TRUE(Near(Pixel(*renderer, 360 - 120, 640 - 120), 0, 0, 0));
    EXPECT_FALSE(Near(Pixel(*renderer, 360 - 120, 640), 0, 0, 0));
}

TEST_F(DrawListRender, PictureAssetIsDrawnWithPreservedAspect) {
    auto cmd = Shape(ShapeKind::Rect, {360, 640}, {600, 300}, Color::White());
    cmd.kind = DrawCmd::Kind::Texture;
    cmd.texturePath = "pictures/bot_3.png"; // a square picture on a yellow disc
    cmd.preserveAspect = true;
    list.commands.push_back(cmd);
    Render();
    // Drawn 300×300 in the middle: the sides of the 600-wide rect stay empty.
    EXPECT_TRUE(Near(Pixel(*renderer, 100, 640), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 620, 640), 0, 0, 0));
    // A disc 300 across covers about 70,700 pixels, so more than half of the 90,000-pixel square
    // is a comfortable lower bound.
    EXPECT_GT(CountDifferent(*renderer, 210, 490, 510, 790, 0, 0, 0), 300 * 300 / 2);
    // The robot's yellow background shows near the disc's left edge.
    const Rgb p = Pixel(*renderer, 225, 640);
    EXPECT_GT(p.r, 200);
    EXPECT_GT(p.g, 150);
    EXPECT_LT(p.b, 120);
}

TEST_F(DrawListRender, MissingPictureDrawsNothingAndDoesNotStopTheFrame) {
    auto missing = Shape(ShapeKind::Rect, {360, 640}, {100, 100}, Color::White());
    missing.kind = DrawCmd::Kind::Texture;
    missing.texturePath = "pictures/does_not_exist.png";
    list.commands.push_back(missing);
    // Placed after the missing picture: it can appear only if the renderer carried on through the
    // list.
    list.commands.push_back(Shape(ShapeKind::Rect, {100, 100}, {50, 50}, Color::Red()));
    Render();
    // The second pass checks that a picture which failed to load once is still harmless on later
    // frames.
    Render();
    EXPECT_TRUE(Near(Pixel(*renderer, 360, 640), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*renderer, 100, 100), 255, 0, 0));
}

TEST_F(DrawListRender, TextDrawsInsideItsRectOnly) {
    list.commands.push_back(Text("BINGO 75", {360, 300}, {500, 100}, 64));
    Render();
    // The text's own rect, x 110 to 610 and y 250 to 350. The two empty checks below start 10
    // pixels beyond its top and bottom edges.
    const int inside = CountDifferent(*renderer, 110, 250, 610, 350, 0, 0, 0);
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(CountDifferent(*renderer, 0, 0, 720, 240, 0, 0, 0), 0);
    EXPECT_EQ(CountDifferent(*renderer, 0, 360, 720, 1280, 0, 0, 0), 0);
}

TEST_F(DrawListRender, TextAlignmentMovesItToTheRequestedSide) {
    auto left = Text("Ab", {360, 300}, {600, 100}, 48);
    left.align = TextAlign::Left;
    auto right = Text("Ab", {360, 500}, {600, 100}, 48);
    right.align = TextAlign::Right;
    list.commands.push_back(left);
    list.commands.push_back(right);
    Render();
    // Both rects span x 60 to 660. Each text must leave ink in the 100 pixels at its own side and
    // none in the opposite half of the canvas.
    EXPECT_GT(CountDifferent(*renderer, 60, 250, 160, 350, 0, 0, 0), 100);
    EXPECT_EQ(CountDifferent(*renderer, 360, 250, 720, 350, 0, 0, 0), 0);
    EXPECT_GT(CountDifferent(*renderer, 560, 450, 660, 550, 0, 0, 0), 100);
    EXPECT_EQ(CountDifferent(*renderer, 0, 450, 360, 550, 0, 0, 0), 0);
}

TEST_F(DrawListRender, VerticalAlignmentMovesTextToTheTopOrBottom) {
    auto top = Text("Ab", {200, 640}, {200, 400}, 40);
    top.valign = TextVAlign::Top;
    auto bottom = Text("Ab", {520, 640}, {200, 400}, 40);
    bottom.valign = TextVAlign::Bottom;
    list.commands.push_back(top);
    list.commands.push_back(bottom);
    Render();
    // Both boxes run from y 440 to 840. Ink is expected in the 60 rows at the requested end, and
    // the rest of the box, past a 20-row gap, must stay empty.
    EXPECT_GT(CountDifferent(*renderer, 100, 440, 300, 500, 0, 0, 0), 50);
    EXPECT_EQ(CountDifferent(*renderer, 100, 520, 300, 840, 0, 0, 0), 0);
    EXPECT_GT(CountDifferent(*renderer, 420, 780, 620, 840, 0, 0, 0), 50);
    EXPECT_EQ(CountDifferent(*renderer, 420, 440, 620, 760, 0, 0, 0), 0);
}

TEST_F(DrawListRender, WrappedTextBreaksIntoLinesWithinItsWidth) {
    auto para = Text("one two three four five six seven eight nine ten", {360, 640}, {200, 600}, 32);
    // Without wrapping, ten words at size 32 would need far more than the 200 pixels of width.
    para.wrap = true;
    list.commands.push_back(para);
    Render();
    // Nothing spills sideways past the 200-wide rect, and the lines stack well beyond one line's height.
    EXPECT_EQ(CountDifferent(*renderer, 0, 0, 255, 1280, 0, 0, 0), 0);
    EXPECT_EQ(CountDifferent(*renderer, 465, 0, 720, 1280, 0, 0, 0), 0);
    // The bounds start reversed, so if no row holds any ink the difference is -1280 and the final
    // check fails instead of passing by accident.
    int top = 1280, bottom = 0;
    for (int y = 0; y < 1280; ++y) {
        if (CountDifferent(*renderer, 255, y, 465, y + 1, 0, 0, 0) > 0) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // More than 128 rows between the first and last ink, which a single line of size 32 can't
    // reach.
    EXPECT_GT(bottom - top, 4 * 32);
}

TEST_F(DrawListRender, TextOutlineAndShadowAddPixelsInTheirColours) {
    auto plain = Text("Ok", {200, 300}, {300, 120}, 72);
    auto styled = Text("Ok", {200, 700}, {300, 120}, 72);
    styled.outlineWidth = 4;
    styled.outlineColor = Color::Red();
    styled.shadow = true;
    styled.shadowColor = Color::Blue();
    styled.shadowOffset = {6, 6};
    list.commands.push_back(plain);
    list.commands.push_back(styled);
    Render();
    // Both windows are 300×120 and sit the same way around their text, so the difference in count
    // comes from the styling alone.
    const int plainPixels = CountDifferent(*renderer, 50, 240, 350, 360, 0, 0, 0);
    const int styledPixels = CountDifferent(*renderer, 50, 640, 350, 760, 0, 0, 0);
    EXPECT_GT(styledPixels, plainPixels + 200);
    int red = 0, blue = 0;
    for (int y = 640; y < 760; ++y) {
        for (int x = 50; x < 350; ++x) {
            const Rgb p = Pixel(*renderer, x, y);
            // Strict limits count nearly pure red or blue only, leaving out edge pixels blended
            // with other colours.
            if (p.r > 200 && p.g < 60 && p.b < 60)
                ++red;
            if (p.b > 200 && p.r < 60 && p.g < 60)
                ++blue;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 20);
}

TEST_F(DrawListRender, WritesA720By1280Png) {
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {100, 100}, Color::Red()));
    Render();
    const auto path =
        std::filesystem::temp_directory_path() / ("render_tests_shot_" + std::to_string(::getpid()) + ".png");
    // Removes any earlier file first, so a stale picture can't make the checks below pass. The
    // process id in the name keeps parallel runs apart.
    std::filesystem::remove(path);
    ASSERT_TRUE(renderer->WritePng(path.string()));
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // Fails when the file is missing or shorter than the 24 bytes needed for the signature and the
    // size fields.
    ASSERT_TRUE(in);
    EXPECT_EQ(0, std::memcmp(head, "\x89PNG\r\n\x1a\n", 8));
    // PNG stores its sizes big-endian: 00 00 02 D0 is 2 × 256 + 208 = 720.
    auto be = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
    EXPECT_EQ(be(16), 720);
    EXPECT_EQ(be(20), 1280);
    std::filesystem::remove(path);
}

TEST_F(DrawListRender, WritePngToAnUnwritablePlaceFails) {
    Render();
    // The directory doesn't exist, and the failure must come back as false.
    EXPECT_FALSE(renderer->WritePng("/nonexistent-dir/shot.png"));
}

TEST(OffscreenRenderer, OtherSizesLetterboxTheDesignSpace) {
    UseBuiltAssets();
    auto r = CreateOffscreenRenderer(800, 800);
    ASSERT_NE(r, nullptr);
    DrawList list;
    list.clearColor = Color::Blue();
    // Fills the whole design space, so any blue left over is letterbox bar, which takes the clear
    // colour.
    list.commands.push_back(Shape(ShapeKind::Rect, {360, 640}, {720, 1280}, Color::Red()));
    r->Render(list);
    // 720×1280 fits 800 tall at scale 0.625: 450 wide, bars of 175 on each side.
    EXPECT_TRUE(Near(Pixel(*r, 100, 400), 0, 0, 255));
    EXPECT_TRUE(Near(Pixel(*r, 700, 400), 0, 0, 255));
    EXPECT_TRUE(Near(Pixel(*r, 400, 400), 255, 0, 0));
    // Just inside the left bar's edge at 175 and near the top: the design space must touch the
    // full height.
    EXPECT_TRUE(Near(Pixel(*r, 180, 5), 255, 0, 0));
}

TEST(OffscreenRenderer, RefusesSillySizes) {
    // A zero width and, next, a negative height must each give null instead of a renderer.
    EXPECT_EQ(CreateOffscreenRenderer(0, 100), nullptr);
    EXPECT_EQ(CreateOffscreenRenderer(100, -1), nullptr);
}

TEST(OffscreenRenderer, MeasureTextGrowsWithLengthBoldnessAndWrapping) {
    UseBuiltAssets();
    auto r = CreateOffscreenRenderer();
    ASSERT_NE(r, nullptr);
    const Vec2 shortText = r->MeasureText("Bingo", 32, false);
    const Vec2 longText = r->MeasureText("Bingo Bingo Bingo", 32, false);
    const Vec2 boldText = r->MeasureText("Bingo", 32, true);
    // The last argument is the wrap width. At 120 the three words should break into about three
    // lines, hence the check for more than 2.5 times the single line's height.
    const Vec2 wrapped = r->MeasureText("Bingo Bingo Bingo", 32, false, 120);
    EXPECT_GT(shortText.x, 40);
    EXPECT_GT(shortText.y, 30);
    // Three words and two spaces should come to more than three times one word; 2.5 leaves slack
    // for how the font spaces them.
    EXPECT_GT(longText.x, 2.5f * shortText.x);
    EXPECT_GT(boldText.x, shortText.x);
    EXPECT_LE(wrapped.x, 120);
    EXPECT_GT(wrapped.y, 2.5f * shortText.y);
    // Only the width is required to be zero for empty text; its height is left open.
    EXPECT_EQ(r->MeasureText("", 32, false).x, 0);
}

} // namespace
