// The design space is fitted into any window by one uniform scale, centred, and input maps back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/sdl/Letterbox.h"

namespace {

using engine::Letterbox;
using engine::SafeInsets;
using engine::Vec2;

struct WindowCase {
    const char* name;
    float w, h;
    SafeInsets insets;
    float scale;
    float viewX, viewY, viewW, viewH;
};

class LetterboxCases : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LetterboxCases, FitsTheDesignSpaceCentredWithUniformScale) {
    const WindowCase& c = GetParam();
    const Letterbox box = Letterbox::Fit(c.w, c.h, 720, 1280, c.insets);
    EXPECT_FLOAT_EQ(box.Scale(), c.scale);
    const auto view = box.Viewport();
    EXPECT_NEAR(view.x, c.viewX, 1e-3);
    EXPECT_NEAR(view.y, c.viewY, 1e-3);
    EXPECT_NEAR(view.w, c.viewW, 1e-3);
    EXPECT_NEAR(view.h, c.viewH, 1e-3);
}

TEST_P(LetterboxCases, MapsCornersAndCentreBothWays) {
    const WindowCase& c = GetParam();
    const Letterbox box = Letterbox::Fit(c.w, c.h, 720, 1280, c.insets);
    const Vec2 points[] = {{0, 0}, {720, 1280}, {360, 640}, {13.5f, 1000.25f}};
    for (const Vec2& design : points) {
        const Vec2 window = box.ToWindow(design);
        const Vec2 back = box.ToDesign(window);
        EXPECT_NEAR(back.x, design.x, 1e-3);
        EXPECT_NEAR(back.y, design.y, 1e-3);
    }
    // The design corners land on the viewport corners.
    const Vec2 topLeft = box.ToWindow({0, 0});
    EXPECT_NEAR(topLeft.x, c.viewX, 1e-3);
    EXPECT_NEAR(topLeft.y, c.viewY, 1e-3);
    const Vec2 bottomRight = box.ToWindow({720, 1280});
    EXPECT_NEAR(bottomRight.x, c.viewX + c.viewW, 1e-3);
    EXPECT_NEAR(bottomRight.y, c.viewY + c.viewH, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LetterboxCases,
    ::testing::Values(WindowCase{"DesignSize", 720, 1280, {}, 1.0f, 0, 0, 720, 1280},
                      WindowCase{"DefaultPortrait", 450, 800, {}, 0.625f, 0, 0, 450, 800},
                      // Wider than 9:16: bars left and right.
                      WindowCase{"Landscape", 1920, 1080, {}, 0.84375f, 656.25f, 0, 607.5f, 1080},
                      WindowCase{"Square", 1000, 1000, {}, 0.78125f, 218.75f, 0, 562.5f, 1000},
                      // Taller than 9:16: bars above and below.
                      WindowCase{"TallPhone", 1080, 2400, {}, 1.5f, 0, 240, 1080, 1920},
                      WindowCase{"Tiny", 90, 160, {}, 0.125f, 0, 0, 90, 160},
                      // A notch of 100 px at the top and a 60 px gesture bar at the bottom of a tall phone.
                      WindowCase{"TallPhoneWithInsets", 1080, 2400, {100, 0, 60, 0}, 1.5f, 0, 260, 1080, 1920},
                      // Insets that make the height the limit: 720 px left for 1280 design px.
                      WindowCase{"InsetsLimitHeight", 720, 1280, {300, 0, 260, 0}, 0.5625f, 157.5f, 300, 405, 720}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Letterbox, PointsInTheBarsMapOutsideTheDesignSpace) {
    const Letterbox box = Letterbox::Fit(1920, 1080);
    const Vec2 leftBar = box.ToDesign({10, 540});
    EXPECT_LT(leftBar.x, 0);
    const Vec2 rightBar = box.ToDesign({1910, 540});
    EXPECT_GT(rightBar.x, 720);
}

TEST(Letterbox, DegenerateWindowStillGivesAFiniteMapping) {
    const Letterbox box = Letterbox::Fit(0, 0);
    EXPECT_GT(box.Scale(), 0);
    const Vec2 p = box.ToDesign({0, 0});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

} // namespace
