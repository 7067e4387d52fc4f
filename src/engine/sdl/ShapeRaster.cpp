/*
 * Computes anti-aliased shapes on the CPU by taking the signed distance from each pixel's centre
 * to the shape's edge and turning it into coverage. Circle, Ring and RoundedCorners pass their
 * distance formula to one shared loop, while RoundedRect goes through RoundedRectCoverage. These
 * produce white pixels with coverage as alpha; MaskEllipse instead scales the alpha of the
 * caller's image in place.
 */
#include "engine/sdl/ShapeRaster.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

uint32_t White(float coverage) {
    const auto a = uint32_t(std::lround(std::clamp(coverage, 0.0f, 1.0f) * 255.0f));
    return a << 24 | 0x00FFFFFFu;
}

// Coverage of a pixel by a shape whose signed distance at the pixel centre is `d`
// (negative inside): a one-pixel-wide linear ramp across the edge.
float Coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

template <class SignedDistance>
ShapeMask Rasterise(int w, int h, SignedDistance sd) {
    ShapeMask m;
    m.width = std::max(1, w);
    m.height = std::max(1, h);
    m.pixels.resize(size_t(m.width) * size_t(m.height));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x)
            m.pixels[size_t(y) * size_t(m.width) + size_t(x)] = White(Coverage(sd(x + 0.5f, y + 0.5f)));
    }
    return m;
}

} // namespace

ShapeMask ShapeRaster::Circle(int size) {
    const float r = size / 2.0f;
    return Rasterise(size, size, [r](float x, float y) { return std::hypot(x - r, y - r) - r; });
}

ShapeMask ShapeRaster::Ring(int size, float thickness) {
    const float r = size / 2.0f;
    const float t = std::clamp(thickness, 1.0f, r);
    // Distance is measured from the ring's middle line. With size 64 and thickness 8, r is 32 and
    // mid is 28, so the edges fall at radii 24 and 32.
    const float mid = r - t / 2;
    return Rasterise(size, size, [=](float x, float y) { return std::fabs(std::hypot(x - r, y - r) - mid) - t / 2; });
}

ShapeMask ShapeRaster::RoundedCorners(int radius) {
    const int r = std::max(1, radius);
    const int size = 2 * r + 2;
    const float half = size / 2.0f;
    // Comes to 1 whatever the radius, which leaves a flat strip two pixels wide between the arcs:
    // radius 8 gives size 18 and half 9.
    const float inner = half - float(r);
    return Rasterise(size, size, [=](float x, float y) {
        const float qx = std::max(std::fabs(x - half) - inner, 0.0f);
        const float qy = std::max(std::fabs(y - half) - inner, 0.0f);
        return std::hypot(qx, qy) - float(r);
    });
}

float ShapeRaster::RoundedRectCoverage(float px, float py, float x0, float y0, float x1, float y1, float radius) {
    const float r = std::clamp(radius, 0.0f, std::min(x1 - x0, y1 - y0) / 2);
    // Folding about the centre lets one corner stand for all four; qx and qy tell how far the
    // point lies beyond the rect inset by r. On a flat side with x1 at 10.25, the pixel centred on
    // 10.5 is 0.25 outside and gets coverage 0.25.
    const float qx = std::fabs(px - (x0 + x1) / 2) - ((x1 - x0) / 2 - r);
    const float qy = std::fabs(py - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
    // Only the corner arcs need the square root.
    if (qx <= 0 || qy <= 0)
        return Coverage(std::max(qx, qy) - r);
    return Coverage(std::sqrt(qx * qx + qy * qy) - r);
}

ShapeMask ShapeRaster::RoundedRect(int width, int height, float x0, float y0, float x1, float y1, float radius) {
    ShapeMask m;
    m.width = std::max(1, width);
    m.height = std::max(1, height);
    m.pixels.resize(size_t(m.width) * size_t(m.height));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x)
            m.pixels[size_t(y) * size_t(m.width) + size_t(x)] =
                White(RoundedRectCoverage(float(x) + 0.5f, float(y) + 0.5f, x0, y0, x1, y1, radius));
    }
    return m;
}

void ShapeRaster::MaskEllipse(std::uint8_t* pixels, int w, int h, int pitch, int alphaOffset) {
    if (!pixels || w <= 0 || h <= 0)
        return;
    const float rx = w / 2.0f, ry = h / 2.0f;
    const float edge = std::min(rx, ry);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = pixels + std::size_t(y) * std::size_t(pitch);
        for (int x = 0; x < w; ++x) {
            // Scaling by the shorter half-axis turns the normalised distance roughly into pixels.
            // For a 200x100 image the edge ramp is one pixel wide at top and bottom and two at
            // left and right.
            const float d = (std::hypot((x + 0.5f - rx) / rx, (y + 0.5f - ry) / ry) - 1.0f) * edge;
            std::uint8_t& a = row[std::size_t(x) * 4 + std::size_t(alphaOffset)];
            a = std::uint8_t(std::lround(float(a) * Coverage(d)));
        }
    }
}

} // namespace engine
