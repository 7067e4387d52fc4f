// Helpers for the offscreen screenshot tests: commands, pixel reading and counting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Assets.h"
#include "engine/Renderer.h"
#include "engine/sdl/SdlRenderer.h"

namespace rendertest {

struct Rgb {
    int r, g, b, a;
};

inline Rgb Pixel(const engine::OffscreenRenderer& r, int x, int y) {
    const std::uint32_t p = r.PixelAt(x, y);
    return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

inline bool Near(Rgb p, int r, int g, int b, int tolerance = 6) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

/// Pixels in [x0,x1)×[y0,y1) that differ from (r,g,b) by more than `tolerance` on any channel.
inline int CountDifferent(const engine::OffscreenRenderer& rr, int x0, int y0, int x1, int y1, int r, int g, int b,
                          int tolerance = 6) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!Near(Pixel(rr, x, y), r, g, b, tolerance))
                ++n;
    return n;
}

inline engine::DrawCmd Shape(engine::ShapeKind shape, engine::Vec2 centre, engine::Vec2 size, engine::Color color) {
    engine::DrawCmd c;
    c.kind = engine::DrawCmd::Kind::Shape;
    c.shape = shape;
    c.center = centre;
    c.size = size;
    c.color = color;
    return c;
}

inline engine::DrawCmd Text(const std::string& text, engine::Vec2 centre, engine::Vec2 size, float fontSize) {
    engine::DrawCmd c;
    c.kind = engine::DrawCmd::Kind::Text;
    c.text = text;
    c.center = centre;
    c.size = size;
    c.fontSize = fontSize;
    c.color = engine::Color::White();
    return c;
}

/// Points the asset root at the build's generated assets (fonts, pictures).
inline void UseBuiltAssets() { engine::Assets::SetRoot(BINGO_TEST_ASSET_DIR); }

} // namespace rendertest
