// Quads cut to their fill amount and sliced for rounded corners cover exactly the right area.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/sdl/SdlGeometry.h"
#include "engine/sdl/ShapeRaster.h"

namespace {

using namespace engine;

// Adds up the triangles, three vertices each, as half the absolute cross product of two edges. The
// absolute value makes the winding irrelevant, and areas that overlap count twice, so a doubled
// piece shows up as too much area. Writing i + 2 < size, not i < size - 2, keeps an empty list
// from wrapping around; it gives 0.
float Area(const std::vector<SDL_Vertex>& v) {
    float sum = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const auto& a = v[i].position;
        const auto& b = v[i + 1].position;
        const auto& c = v[i + 2].position;
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return sum;
}

// The expected fraction is kept apart from the amount because the two can differ: Full ignores its
// 0.3 and covers everything, and a horizontal 1.5 is held to 1.
struct FillCase {
    GeometryFill fill;
    float amount;
    float expectedFraction;
};

std::string FillCaseName(const ::testing::TestParamInfo<FillCase>& info) {
    // Indexed by the enum's value, so the order has to follow GeometryFill. The amount goes in as
    // thousandths because gtest names take no dots: a radial 0.125 becomes Radial_125. Two cases
    // with the same fill and the same thousandths would clash.
    static const char* const kNames[] = {"Full", "Horizontal", "Vertical", "Radial"};
    return std::string(kNames[int(info.param.fill)]) + "_" + std::to_string(int(info.param.amount * 1000));
}

class FillAreas : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillAreas, CoverTheFilledFractionOfTheQuad) {
    const FillCase& c = GetParam();
    std::vector<SDL_Vertex> out;
    // Centre, size and a turn of 30 degrees. Turning leaves the area unchanged, so the expected
    // fraction holds for the rotated quad as well.
    const GeometryPlacement place{100, 100, 80, 80, 30};
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(80, 80), place, c.fill, c.amount, {255, 255, 255, 255});
    // The full quad is 6400 square pixels, so a radial 0.125 must give 800, within one pixel.
    EXPECT_NEAR(Area(out), c.expectedFraction * 80 * 80, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Fills, FillAreas,
    ::testing::Values(FillCase{GeometryFill::Full, 0.3f, 1.0f}, FillCase{GeometryFill::Horizontal, 0.25f, 0.25f},
                      FillCase{GeometryFill::Horizontal, 0.0f, 0.0f}, FillCase{GeometryFill::Horizontal, 1.5f, 1.0f},
                      FillCase{GeometryFill::Vertical, 0.6f, 0.6f}, FillCase{GeometryFill::Radial360, 0.125f, 0.125f},
                      FillCase{GeometryFill::Radial360, 0.5f, 0.5f}, FillCase{GeometryFill::Radial360, 0.75f, 0.75f},
                      FillCase{GeometryFill::Radial360, 1.0f, 1.0f}),
    FillCaseName);

TEST(Geometry, HorizontalFillStartsAtTheLeftEdge) {
    std::vector<SDL_Vertex> out;
    // The placement names the centre: x = 50 with a width of 100 spans 0 to 100, so half a fill
    // ends at x = 50.
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(100, 20), {50, 10, 100, 20, 0}, GeometryFill::Horizontal, 0.5f,
                        {255, 255, 255, 255});
    ASSERT_FALSE(out.empty());
    for (const auto& v : out) {
        EXPECT_LE(v.position.x, 50.001f);
        EXPECT_LE(v.tex_coord.x, 0.5001f); // the texture is cut, not squeezed
    }
}

TEST(Geometry, VerticalFillStartsAtTheBottom) {
    std::vector<SDL_Vertex> out;
    // The quad spans y = 0 to 100 with y pointing down, so 30 % from the bottom leaves only y = 70
    // and below.
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(20, 100), {10, 50, 20, 100, 0}, GeometryFill::Vertical, 0.3f,
                        {255, 255, 255, 255});
    ASSERT_FALSE(out.empty());
    for (const auto& v : out)
        EXPECT_GE(v.position.y, 70 - 0.001f);
}

TEST(Geometry, RadialQuarterFillsTheTopRightQuadrant) {
    std::vector<SDL_Vertex> out;
    // The sweep starts at twelve o'clock and runs clockwise, so its first quarter lies right of
    // and above the centre (50, 50). The small tolerances allow for vertices on the two cut lines.
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(100, 100), {50, 50, 100, 100, 0}, GeometryFill::Radial360, 0.25f,
                        {255, 255, 255, 255});
    ASSERT_FALSE(out.empty());
    for (const auto& v : out) {
        EXPECT_GE(v.position.x, 50 - 0.001f);
        EXPECT_LE(v.position.y, 50 + 0.001f);
    }
}

TEST(Geometry, NineSliceCoversTheQuadOnceAndSamplesTheMaskCorners) {
    const auto cells = SdlGeometry::NineSlice(200, 60, 20, 20);
    ASSERT_EQ(cells.size(), 9u);
    std::vector<SDL_Vertex> out;
    SdlGeometry::Append(out, cells, {100, 30, 200, 60, 0}, GeometryFill::Full, 1, {255, 255, 255, 255});
    // A gap between cells would lower the sum and an overlap would raise it, so 12000 speaks for a
    // single full cover.
    EXPECT_NEAR(Area(out), 200 * 60, 0.5f);
    // The top-left corner cell shows the mask's top-left corner.
    EXPECT_FLOAT_EQ(cells[0].u0, 0);
    EXPECT_FLOAT_EQ(cells[0].x1, 20);
    // The corner takes 20 of 42 texels: two corners of 20 and a middle of 2 that is stretched.
    EXPECT_FLOAT_EQ(cells[0].u1, 20.0f / 42.0f);
}

TEST(Geometry, NineSliceRadiusIsHeldToHalfTheShortSide) {
    // A radius of 100 in a square of 40 has to shrink to 20. Unclamped corners would run past each
    // other, and their absolute areas would add up to more than 1600.
    const auto cells = SdlGeometry::NineSlice(40, 40, 100, 20);
    std::vector<SDL_Vertex> out;
    SdlGeometry::Append(out, cells, {20, 20, 40, 40, 0}, GeometryFill::Full, 1, {255, 255, 255, 255});
    EXPECT_NEAR(Area(out), 40 * 40, 0.5f);
}

TEST(Geometry, RotationKeepsTheCentreAndTurnsClockwise) {
    std::vector<SDL_Vertex> out;
    // A wide bar rotated 90° clockwise becomes tall.
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(100, 10), {300, 300, 100, 10, 90}, GeometryFill::Full, 1,
                        {255, 255, 255, 255});
    // The box starts inside out so that the first vertex sets all four limits.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& v : out) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    EXPECT_NEAR(maxX - minX, 10, 1e-3);
    EXPECT_NEAR(maxY - minY, 100, 1e-3);
    EXPECT_NEAR((minX + maxX) / 2, 300, 1e-3);
    // Clockwise on a y-down screen: the quad's left end (texture u = 0) goes to the top.
    for (const auto& v : out) {
        // The exact comparison works because the quad is uncut, so its left end carries u = 0
        // itself and not a computed value. After the turn these vertices sit near y = 250.
        if (v.tex_coord.x == 0) {
            EXPECT_LT(v.position.y, 300);
        }
    }
}

// Unlike the placements above, the rect is given by its left and top edges, in pixels that may be
// fractional.
struct SnapCase {
    const char* name;
    float left, top, w, h, radius;
};

// Found by gtest through the argument's type, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const SnapCase& c, std::ostream* os) { *os << c.name; }

class SnappedRoundedRects : public ::testing::TestWithParam<SnapCase> {};

// The pieces cover every inked pixel of the shape's box once, and together show what the whole
// shape rasterised at its final size would: no seam, no doubled row, no missing column.
TEST_P(SnappedRoundedRects, PiecesRebuildTheWholeShapePixelForPixel) {
    const SnapCase& c = GetParam();
    const SnappedRoundedRect shape = SdlGeometry::SnapRoundedRect(c.left, c.top, c.w, c.h, c.radius);
    ASSERT_FALSE(shape.pieces.empty());
    // The box is rounded outwards to take in every pixel the shape touches. For Fractional the x
    // edges 10.375 and 63.125 give pixels 10 to 63, a width of 54.
    const int bx0 = int(std::floor(c.left)), by0 = int(std::floor(c.top));
    const int bw = int(std::ceil(c.left + c.w)) - bx0, bh = int(std::ceil(c.top + c.h)) - by0;
    // The reference is drawn in one go, relative to the box. Subtracting only whole pixels keeps
    // the sub-pixel phase, such as 0.375 for a left edge at 10.375, and with it the coverage of
    // the edge pixels.
    const ShapeMask whole = ShapeRaster::RoundedRect(bw, bh, c.left - float(bx0), c.top - float(by0),
                                                     c.left + c.w - float(bx0), c.top + c.h - float(by0), c.radius);
    // The compact mask that the textured pieces copy from, drawn with the edges and radius that
    // the snapping returned.
    const ShapeMask mask = ShapeRaster::RoundedRect(shape.maskWidth, shape.maskHeight, shape.x0, shape.y0, shape.x1,
                                                    shape.y1, shape.radius);
    // -1 marks a pixel no piece has reached. Zero would not do, as it is a valid coverage and a
    // second piece over a transparent pixel would go unnoticed.
    std::vector<int> shown(size_t(bw) * size_t(bh), -1);
    for (const PixelPiece& p : shape.pieces) {
        // Only textured pieces read the mask. Their source has the size of the destination, one
        // texel per pixel, so the destination's width and height also bound the source.
        if (!p.fill) {
            ASSERT_GE(p.src.x, 0);
            ASSERT_GE(p.src.y, 0);
            ASSERT_LE(p.src.x + p.dst.w, shape.maskWidth);
            ASSERT_LE(p.src.y + p.dst.h, shape.maskHeight);
        }
        for (int y = p.dst.y; y < p.dst.y + p.dst.h; ++y) {
            for (int x = p.dst.x; x < p.dst.x + p.dst.w; ++x) {
                ASSERT_TRUE(x >= bx0 && x < bx0 + bw && y >= by0 && y < by0 + bh) << x << "," << y;
                int& at = shown[size_t(y - by0) * size_t(bw) + size_t(x - bx0)];
                ASSERT_EQ(at, -1) << "drawn twice at " << x << "," << y;
                // Steps through the source in line with the destination. It is computed for fills
                // too but used as an index only for textured pieces; the coverage is the top byte
                // of the texel.
                const size_t texel = size_t(p.src.y + y - p.dst.y) * size_t(mask.width) + size_t(p.src.x + x - p.dst.x);
                at = p.fill ? int(p.coverage) : int(mask.pixels[texel] >> 24);
            }
        }
    }
    // Pixels left at -1 count as coverage 0, so pieces may skip blank pixels of the box but not
    // inked ones.
    int mismatches = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (std::max(shown[i], 0) != int(whole.pixels[i] >> 24))
            ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

// Edges on the 1/8-pixel grid the layout snaps to, so the whole-shape reference is exact.
INSTANTIATE_TEST_SUITE_P(Shapes, SnappedRoundedRects,
                         ::testing::Values(SnapCase{"WholePixels", 40, 60, 110, 110, 16},
                                           SnapCase{"Fractional", 10.375f, 20.625f, 52.75f, 31.5f, 7.625f},
                                           SnapCase{"ScaledCardCell", 305.125f, 491.25f, 52.75f, 52.75f, 7.75f},
                                           SnapCase{"PillRoundEnds", 3.5f, 7.25f, 90.125f, 30, 15},
                                           SnapCase{"CircleLike", 0.875f, 0.125f, 40.25f, 40.25f, 30},
                                           SnapCase{"SubPixelRadius", 5.25f, 5.75f, 30, 12.5f, 0.25f},
                                           SnapCase{"ThinnerThanAPixel", 2.25f, 8.375f, 20, 0.5f, 0.25f}),
                         [](const ::testing::TestParamInfo<SnapCase>& info) { return std::string(info.param.name); });

TEST(Geometry, SnappedMaskDependsOnRadiusAndPhaseNotOnSize) {
    // One mask then serves a rounded rect at every size, as the nine-slice did.
    const SnappedRoundedRect small = SdlGeometry::SnapRoundedRect(10.25f, 4.5f, 80, 40, 12);
    // Both rects have the same fractions: left .25 and top .5, and as the sizes are whole numbers,
    // the right and bottom edges too (90.25 and 710.25 across). Only then can the two share a
    // mask.
    const SnappedRoundedRect large = SdlGeometry::SnapRoundedRect(110.25f, 204.5f, 600, 300, 12);
    EXPECT_EQ(small.maskWidth, large.maskWidth);
    EXPECT_EQ(small.maskHeight, large.maskHeight);
    EXPECT_FLOAT_EQ(small.x0, large.x0);
    EXPECT_FLOAT_EQ(small.x1, large.x1);
    EXPECT_FLOAT_EQ(small.y1, large.y1);
    // The limit is 28 pixels, far less than even the small rect's width of 80, so the mask can't
    // hold the straight sides at full length.
    EXPECT_LT(small.maskWidth, 2 * 12 + 4);
    // Four textured corners; the sides and the middle are fills.
    int textured = 0;
    for (const PixelPiece& p : large.pieces)
        textured += !p.fill;
    EXPECT_EQ(textured, 4);
}

// Zero and negative sizes both have to come back as an empty list, not as pieces with negative
// extents.
TEST(Geometry, SnappedRoundedRectOfNoSizeHasNoPieces) {
    EXPECT_TRUE(SdlGeometry::SnapRoundedRect(10, 10, 0, 20, 4).pieces.empty());
    EXPECT_TRUE(SdlGeometry::SnapRoundedRect(10, 10, 20, -3, 4).pieces.empty());
}

TEST(Geometry, EmptyQuadGivesNoTriangles) {
    std::vector<SDL_Vertex> out;
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(0, 10), {0, 0, 0, 10, 0}, GeometryFill::Full, 1,
                        {255, 255, 255, 255});
    EXPECT_TRUE(out.empty());
}

} // namespace

namespace {

// SDL refuses a whole batch of triangles when one texture coordinate falls outside 0..1, even
// by a rounding error, and that shape is then not drawn: radial cuts of rings and circles (the
// start timer's ring) and of nine-sliced masks must keep every coordinate in range.
TEST(Geometry, RadialCutsKeepTextureCoordinatesInRange) {
    // Counts the vertices so that the test can't pass by producing no triangles at all.
    int checked = 0;
    for (float size : {60.0f, 60.5f, 96.0f, 37.3f}) {
        for (int step = 1; step < 400; ++step) {
            // The small offset moves the cut just off the special angles: step 200 gives 0.5001,
            // slightly past straight down, where rounding can push a coordinate over the edge. The
            // last step stays below 1.
            const float amount = float(step) / 400.0f + 0.0001f;
            for (bool nine : {false, true}) {
                std::vector<SDL_Vertex> out;
                // The nine-sliced variant is not square: size 60 gives 60 by 42 with a radius of
                // 12, so the cut crosses cells of differing shapes. Its placement below must use
                // the same height.
                const auto cells = nine ? SdlGeometry::NineSlice(size, size * 0.7f, size * 0.2f, 12)
                                        : SdlGeometry::WholeQuad(size, size);
                SdlGeometry::Append(out, cells, {100.3f, 77.7f, size, nine ? size * 0.7f : size, 0},
                                    GeometryFill::Radial360, amount, {255, 255, 255, 255});
                for (const SDL_Vertex& v : out) {
                    ASSERT_GE(v.tex_coord.x, 0.0f) << "size " << size << " amount " << amount;
                    ASSERT_LE(v.tex_coord.x, 1.0f) << "size " << size << " amount " << amount;
                    ASSERT_GE(v.tex_coord.y, 0.0f) << "size " << size << " amount " << amount;
                    ASSERT_LE(v.tex_coord.y, 1.0f) << "size " << size << " amount " << amount;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

// The start timer's ring, as a window of 800×1400 draws it (60 px, 92 % left), is drawn.
TEST(Geometry, TimerRingCutIsAcceptedBySdl) {
    std::vector<SDL_Vertex> out;
    SdlGeometry::Append(out, SdlGeometry::WholeQuad(60, 60), {400, 300, 60, 60, 0}, GeometryFill::Radial360, 0.9238898f,
                        {255, 200, 0, 255});
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    SDL_Texture* mask = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
    ASSERT_NE(mask, nullptr);
    // An opaque white mask leaves the vertex colour unchanged. Each row is 64 texels of 4 bytes,
    // which is the pitch passed on the next line.
    std::vector<Uint32> white(64 * 64, 0xFFFFFFFFu);
    SDL_UpdateTexture(mask, nullptr, white.data(), 64 * 4);
    EXPECT_EQ(SDL_RenderGeometry(renderer, mask, out.data(), int(out.size()), nullptr, 0), 0) << SDL_GetError();
    // SDL may queue draw calls, so the frame is presented before the surface's pixels are read.
    SDL_RenderPresent(renderer);
    // The pitch is in bytes, hence the division by 4. The point (410, 300) is 10 px right of the
    // quad's centre, well inside the part that is still filled. The check below masks off alpha,
    // as only the colour matters.
    const Uint32 centre = static_cast<const Uint32*>(surface->pixels)[300 * (surface->pitch / 4) + 410];
    EXPECT_NE(centre & 0x00FFFFFFu, 0u) << "the cut ring's area is drawn";
    // The texture belongs to the renderer and the renderer draws into the surface, so they are
    // released in that order.
    SDL_DestroyTexture(mask);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

} // namespace
