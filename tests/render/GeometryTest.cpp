// Quads cut to their fill amount and sliced for rounded corners cover exactly the right area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/sdl/SdlGeometry.h"

namespace {

using namespace engine;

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

struct FillCase {
  GeometryFill fill;
  float amount;
  float expectedFraction;
};

std::string FillCaseName(const ::testing::TestParamInfo<FillCase>& info) {
  static const char* const kNames[] = {"Full", "Horizontal", "Vertical", "Radial"};
  return std::string(kNames[int(info.param.fill)]) + "_" + std::to_string(int(info.param.amount * 1000));
}

class FillAreas : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillAreas, CoverTheFilledFractionOfTheQuad) {
  const FillCase& c = GetParam();
  std::vector<SDL_Vertex> out;
  const GeometryPlacement place{100, 100, 80, 80, 30};
  SdlGeometry::Append(out, SdlGeometry::WholeQuad(80, 80), place, c.fill, c.amount, {255, 255, 255, 255});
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
  SdlGeometry::Append(out, SdlGeometry::WholeQuad(100, 20), {50, 10, 100, 20, 0}, GeometryFill::Horizontal, 0.5f,
                      {255, 255, 255, 255});
  ASSERT_FALSE(out.empty());
  for (const auto& v : out) {
    EXPECT_LE(v.position.x, 50.001f);
    EXPECT_LE(v.tex_coord.x, 0.5001f);  // the texture is cut, not squeezed
  }
}

TEST(Geometry, VerticalFillStartsAtTheBottom) {
  std::vector<SDL_Vertex> out;
  SdlGeometry::Append(out, SdlGeometry::WholeQuad(20, 100), {10, 50, 20, 100, 0}, GeometryFill::Vertical, 0.3f,
                      {255, 255, 255, 255});
  ASSERT_FALSE(out.empty());
  for (const auto& v : out) EXPECT_GE(v.position.y, 70 - 0.001f);
}

TEST(Geometry, RadialQuarterFillsTheTopRightQuadrant) {
  std::vector<SDL_Vertex> out;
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
  EXPECT_NEAR(Area(out), 200 * 60, 0.5f);
  // The top-left corner cell shows the mask's top-left corner.
  EXPECT_FLOAT_EQ(cells[0].u0, 0);
  EXPECT_FLOAT_EQ(cells[0].x1, 20);
  EXPECT_FLOAT_EQ(cells[0].u1, 20.0f / 42.0f);
}

TEST(Geometry, NineSliceRadiusIsHeldToHalfTheShortSide) {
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
    if (v.tex_coord.x == 0) {
      EXPECT_LT(v.position.y, 300);
    }
  }
}

TEST(Geometry, EmptyQuadGivesNoTriangles) {
  std::vector<SDL_Vertex> out;
  SdlGeometry::Append(out, SdlGeometry::WholeQuad(0, 10), {0, 0, 0, 10, 0}, GeometryFill::Full, 1,
                      {255, 255, 255, 255});
  EXPECT_TRUE(out.empty());
}

}  // namespace
