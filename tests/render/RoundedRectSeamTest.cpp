// Rounded rectangles draw as one seamless shape: at fractional scales and positions, translucent,
// large, rotated or partly filled, the inside is one flat colour and nothing leaks outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>

#include "RenderTestUtil.h"

namespace {

using namespace engine;
using namespace rendertest;

struct SeamCase {
    const char* name;
    int windowW, windowH; // the offscreen surface; other than 720×1280 it letterboxes
    Vec2 centre;          // design pixels
    Vec2 size;            // the node's size before its scale
    Vec2 scale;
    float cornerRadius; // before the scale (scaled by the mean, as the draw list does)
    float alpha;
    float rotation = 0;
    float fill = 1; // horizontal fill amount
};

std::string CaseName(const ::testing::TestParamInfo<SeamCase>& info) { return info.param.name; }
void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

constexpr int kBg[3] = {0x20, 0x40, 0x80};
constexpr int kInk[3] = {0xFF, 0xE0, 0x40};

// Signed distance from the window pixel centre (px, py) to the rounded rect with half extents
// (hx, hy) and corner r, centred at (cx, cy) and turned clockwise by `degrees`.
float RoundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float r, float degrees) {
    const float a = degrees * std::numbers::pi_v<float> / 180.0f;
    const float dx = px - cx, dy = py - cy;
    const float lx = dx * std::cos(a) + dy * std::sin(a);
    const float ly = -dx * std::sin(a) + dy * std::cos(a);
    const float qx = std::fabs(lx) - (hx - r), qy = std::fabs(ly) - (hy - r);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

class RoundedRectSeams : public ::testing::TestWithParam<SeamCase> {};

TEST_P(RoundedRectSeams, InsideIsUniformAndOutsideUntouched) {
    const SeamCase& c = GetParam();
    UseBuiltAssets();
    auto renderer = CreateOffscreenRenderer(c.windowW, c.windowH);
    ASSERT_NE(renderer, nullptr);
    DrawList list;
    list.clearColor = Color::Hex(0x204080);
    auto cmd = Shape(ShapeKind::RoundedRect, c.centre, {c.size.x * c.scale.x, c.size.y * c.scale.y},
                     Color::Hex(0xFFE040, c.alpha));
    cmd.cornerRadius = c.cornerRadius * (c.scale.x + c.scale.y) / 2;
    cmd.rotation = c.rotation;
    cmd.fillAmount = c.fill;
    list.commands.push_back(cmd);
    renderer->Render(list);

    const Letterbox box = Letterbox::Fit(float(c.windowW), float(c.windowH));
    const Vec2 centre = box.ToWindow(c.centre);
    const float hx = cmd.size.x * box.Scale() / 2, hy = cmd.size.y * box.Scale() / 2;
    const float r = std::min(cmd.cornerRadius * box.Scale(), std::min(hx, hy));
    // A partial fill is the left part of the shape: what lies right of the cut must stay empty.
    const float cutX = centre.x - hx + 2 * hx * c.fill;
    int expected[3];
    for (int i = 0; i < 3; ++i)
        expected[i] = int(std::lround(kBg[i] + (kInk[i] - kBg[i]) * c.alpha));

    const float reach = std::hypot(hx, hy) + 3;
    const int x0 = std::max(0, int(centre.x - reach)), x1 = std::min(c.windowW, int(centre.x + reach) + 1);
    const int y0 = std::max(0, int(centre.y - reach)), y1 = std::min(c.windowH, int(centre.y + reach) + 1);
    int inside = 0, badInside = 0, badOutside = 0, badRim = 0;
    double ink = 0, inkX = 0, inkY = 0;
    std::ostringstream firstBad;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float d = RoundedRectDistance(px, py, centre.x, centre.y, hx, hy, r, c.rotation);
            const bool cutAway = c.fill < 1 && px > cutX + 1.5f;
            const bool deepInside = d <= -1.5f && (c.fill >= 1 || px < cutX - 1.5f);
            const Rgb p = Pixel(*renderer, x, y);
            // How much ink the pixel holds, from the channel that changes most.
            const double coverage = double(p.b - kBg[2]) / double(expected[2] - kBg[2]);
            ink += coverage;
            inkX += coverage * px;
            inkY += coverage * py;
            if (!deepInside && !(d >= 1.5f || cutAway)) {
                // The anti-aliased rim lies between the two colours: pieces drawn twice would overshoot.
                const int channels[3] = {p.r, p.g, p.b};
                for (int i = 0; i < 3; ++i) {
                    if (channels[i] < std::min(kBg[i], expected[i]) - 3 ||
                        channels[i] > std::max(kBg[i], expected[i]) + 3) {
                        ++badRim;
                        if (badInside + badOutside + badRim <= 5)
                            firstBad << " (" << x << "," << y << ")=" << p.r << "," << p.g << "," << p.b << " rim";
                        break;
                    }
                }
                continue;
            }
            const int* want = deepInside ? expected : kBg;
            const int tolerance = deepInside ? 3 : 2;
            const bool ok = std::abs(p.r - want[0]) <= tolerance && std::abs(p.g - want[1]) <= tolerance &&
                            std::abs(p.b - want[2]) <= tolerance;
            inside += deepInside;
            if (ok)
                continue;
            (deepInside ? badInside : badOutside)++;
            if (badInside + badOutside + badRim <= 5)
                firstBad << " (" << x << "," << y << ")=" << p.r << "," << p.g << "," << p.b
                         << (deepInside ? " in" : " out");
        }
    }
    ASSERT_GT(inside, 100);
    EXPECT_EQ(badInside, 0) << "of " << inside << " inside pixels;" << firstBad.str();
    EXPECT_EQ(badOutside, 0) << firstBad.str();
    EXPECT_EQ(badRim, 0) << firstBad.str();
    if (c.fill >= 1 && c.rotation == 0) {
        // Kept at its sub-pixel place, not moved to whole pixels. (SDL's software triangles put
        // their corners on whole pixels, so turned shapes are left out.)
        EXPECT_NEAR(inkX / ink, centre.x, 0.15);
        EXPECT_NEAR(inkY / ink, centre.y, 0.15);
    }
}

// Sizes, scales and radii the game uses: card cells at scale 0.48, a highlight at 1.04×1.1, a
// button popping in, the large result buttons, each at off-pixel positions.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundedRectSeams,
    ::testing::Values(
        SeamCase{"TranslucentAtFractionalScaleAndPosition",
                 720,
                 1280,
                 {200.37f, 300.61f},
                 {260, 140},
                 {0.73f, 0.73f},
                 24,
                 0.5f},
        SeamCase{"CardCellAtScale048", 720, 1280, {333.3f, 517.7f}, {110, 110}, {0.48f, 0.48f}, 16, 0.6f},
        SeamCase{"OpaqueCardCellAtScale048", 720, 1280, {101.9f, 88.45f}, {110, 110}, {0.48f, 0.48f}, 16, 1.0f},
        SeamCase{"HighlightAt104By110", 720, 1280, {360.25f, 640.8f}, {300, 90}, {1.04f, 1.1f}, 20, 0.45f},
        SeamCase{"ButtonPoppingIn", 720, 1280, {360, 900}, {520, 110}, {0.817f, 0.817f}, 30, 0.8f},
        SeamCase{"LargeButtonInASmallWindow", 450, 800, {360, 1100}, {600, 104}, {1, 1}, 47, 1.0f},
        SeamCase{"LargeTranslucentPanel", 720, 1280, {360.5f, 640.5f}, {640, 900}, {1, 1}, 60, 0.7f},
        SeamCase{"PillWithoutFlatSides", 720, 1280, {150.3f, 1000.6f}, {91.3f, 91.3f}, {1, 1}, 60, 0.5f},
        SeamCase{"RotatedTranslucent", 720, 1280, {360.4f, 400.2f}, {300, 120}, {0.9f, 0.9f}, 28, 0.5f, 17},
        SeamCase{"HorizontallyFilled", 720, 1280, {360.3f, 700.7f}, {400, 60}, {0.93f, 0.93f}, 30, 0.6f, 0, 0.63f}),
    CaseName);

} // namespace
