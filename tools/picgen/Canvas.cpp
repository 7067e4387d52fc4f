/*
 * Draws anti-aliased shapes and text into a float RGBA buffer and saves it as a PNG. Shapes end in
 * Fill, which takes a bounding box and an inside test, samples the pixels and passes the covered
 * share to Blend; Text takes its coverage from glyph bitmaps and calls Blend itself. The buffer
 * holds colours premultiplied by alpha, and later calls paint over earlier ones, so call order
 * decides what lies on top. WritePng divides the alpha out again without changing the buffer.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace picgen {
namespace {

// Samples along each side of a pixel, so coverage comes in steps of 1/16.
constexpr int kSub = 4;

float Cross(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // t is the nearest point's place along the segment. Clamping it makes distances beyond an end
    // count from that end, which gives Line its round caps; a segment of no length is treated as a
    // point.
    float t = len2 > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

} // namespace

Canvas::Canvas(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h) * 4, 0.0f) {}

// Composites c, whose colour is not premultiplied, over the pixel. x and y are not checked here,
// so callers must clip them. Half-transparent red on an empty pixel stores 0.5, 0, 0, 0.5.
void Canvas::Blend(int x, int y, Rgba c, float coverage) {
    const float a = c.a * coverage;
    if (a <= 0.0f)
        return;
    float* p = &m_px[(size_t(y) * size_t(m_w) + size_t(x)) * 4];
    p[0] = c.r * a + p[0] * (1.0f - a);
    p[1] = c.g * a + p[1] * (1.0f - a);
    p[2] = c.b * a + p[2] * (1.0f - a);
    p[3] = a + p[3] * (1.0f - a);
}

// The box only has to enclose the shape: it is widened by a pixel or more and clipped to the
// canvas. A pixel with 8 of its 16 samples inside is blended at half coverage.
void Canvas::Fill(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside, Rgba c) {
    const int ix0 = std::max(0, int(std::floor(x0)) - 1);
    const int iy0 = std::max(0, int(std::floor(y0)) - 1);
    const int ix1 = std::min(m_w - 1, int(std::ceil(x1)) + 1);
    const int iy1 = std::min(m_h - 1, int(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; ++y) {
        for (int x = ix0; x <= ix1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    if (inside(x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub))
                        ++hits;
                }
            }
            if (hits)
                Blend(x, y, c, float(hits) / (kSub * kSub));
        }
    }
}

void Canvas::Circle(float cx, float cy, float r, Rgba c) { Ellipse(cx, cy, r, r, c); }

void Canvas::Ellipse(float cx, float cy, float rx, float ry, Rgba c) {
    Fill(
        cx - rx, cy - ry, cx + rx, cy + ry,
        [=](float x, float y) {
            const float dx = (x - cx) / rx, dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1.0f;
        },
        c);
}

void Canvas::RoundRect(float x, float y, float w, float h, float radius, Rgba c) {
    RoundRectGradient(x, y, w, h, radius, c, c);
}

void Canvas::RoundRectGradient(float x, float y, float w, float h, float radius, Rgba top, Rgba bottom) {
    // Caps the radius at half the shorter side, so 15 on a 40 by 20 box becomes 10. The test below
    // measures how far a point lies outside the box shrunk by the radius; along the straight edges
    // one of the two parts is zero.
    radius = std::min({radius, w / 2, h / 2});
    auto inside = [=](float px, float py) {
        const float qx = std::max(std::fabs(px - (x + w / 2)) - (w / 2 - radius), 0.0f);
        const float qy = std::max(std::fabs(py - (y + h / 2)) - (h / 2 - radius), 0.0f);
        return qx * qx + qy * qy <= radius * radius;
    };
    // One row at a time so each row gets its own gradient colour.
    for (int row = std::max(0, int(y)); row <= std::min(m_h - 1, int(y + h)); ++row) {
        const float t = h > 0 ? std::clamp((row + 0.5f - y) / h, 0.0f, 1.0f) : 0.0f;
        const Rgba c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                     top.a + (bottom.a - top.a) * t};
        // Fill widens its box, so a box at row + 1 starts at this row and also takes in the two
        // below. The int(py) test rejects those; without it rows would be painted more than once.
        Fill(
            x, float(row) + 1.0f, x + w, float(row) + 1.0f,
            [&](float px, float py) { return int(py) == row && inside(px, py); }, c);
    }
}

void Canvas::Triangle(float ax, float ay, float bx, float by, float cx, float cy, Rgba c) {
    const float area = Cross(ax, ay, bx, by, cx, cy);
    Fill(
        std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}), std::max({ay, by, cy}),
        [=](float x, float y) {
            // Flipping the sign for a negative area lets the vertices come in either order.
            const float s = area >= 0 ? 1.0f : -1.0f;
            return s * Cross(ax, ay, bx, by, x, y) >= 0 && s * Cross(bx, by, cx, cy, x, y) >= 0 &&
                   s * Cross(cx, cy, ax, ay, x, y) >= 0;
        },
        c);
}

void Canvas::Arc(float cx, float cy, float r, float thickness, float a0, float a1, Rgba c) {
    const float d2r = std::numbers::pi_v<float> / 180.0f;
    const float e0x = cx + r * std::cos(a0 * d2r), e0y = cy + r * std::sin(a0 * d2r);
    const float e1x = cx + r * std::cos(a1 * d2r), e1y = cy + r * std::sin(a1 * d2r);
    const float half = thickness / 2;
    const float ext = r + half;
    Fill(
        cx - ext, cy - ext, cx + ext, cy + ext,
        [=](float x, float y) {
            float ang = std::atan2(y - cy, x - cx) / d2r;
            // atan2 gives -180 to 180 degrees, so full turns are added until the angle reaches a0.
            // With a0 = 200 and a1 = 340, a point straight above the centre goes from -90 to 270
            // and is within the sweep.
            while (ang < a0)
                ang += 360.0f;
            if (ang <= a1)
                return std::fabs(std::hypot(x - cx, y - cy) - r) <= half;
            // Outside the sweep only the discs around the two end points count, which rounds the
            // ends.
            return std::hypot(x - e0x, y - e0y) <= half || std::hypot(x - e1x, y - e1y) <= half;
        },
        c);
}

void Canvas::Line(float ax, float ay, float bx, float by, float thickness, Rgba c) {
    const float half = thickness / 2;
    Fill(
        std::min(ax, bx) - half, std::min(ay, by) - half, std::max(ax, bx) + half, std::max(ay, by) + half,
        [=](float x, float y) { return SegmentDistance(x, y, ax, ay, bx, by) <= half; }, c);
}

bool Canvas::Text(const std::string& fontPath, const std::string& text, float cx, float cy, float pixelHeight, Rgba c) {
    FILE* f = std::fopen(fontPath.c_str(), "rb");
    if (!f)
        return false;
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    stbtt_fontinfo font;
    if (data.empty() || !stbtt_InitFont(&font, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)))
        return false;
    const float scale = stbtt_ScaleForPixelHeight(&font, pixelHeight);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    // Measure first so the string can be centred.
    float width = 0;
    for (char ch : text) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&font, ch, &adv, &lsb);
        width += adv * scale;
    }
    int capX0, capY0, capX1, capY1;
    stbtt_GetCodepointBox(&font, text.empty() ? 'H' : text[0], &capX0, &capY0, &capX1, &capY1);
    // Places the baseline so that the first character's top and the baseline lie equally far from
    // cy; an empty string is measured with 'H'.
    const float baseline = cy + (capY1 * scale) / 2.0f;
    float penX = cx - width / 2;
    for (char ch : text) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&font, ch, &adv, &lsb);
        int gw, gh, xoff, yoff;
        // The fraction of penX goes into the rasterizer and the whole part into ox, so glyph
        // spacing is not rounded: 10.25 renders with a shift of 0.25 at pixel 10.
        unsigned char* bmp = stbtt_GetCodepointBitmapSubpixel(&font, scale, scale, penX - std::floor(penX), 0.0f, ch,
                                                              &gw, &gh, &xoff, &yoff);
        const int ox = int(std::floor(penX)) + xoff;
        const int oy = int(std::lround(baseline)) + yoff;
        for (int y = 0; y < gh; ++y) {
            for (int x = 0; x < gw; ++x) {
                const int px = ox + x, py = oy + y;
                if (px >= 0 && py >= 0 && px < m_w && py < m_h)
                    Blend(px, py, c, bmp[y * gw + x] / 255.0f);
            }
        }
        stbtt_FreeBitmap(bmp, nullptr);
        penX += adv * scale;
    }
    return true;
}

bool Canvas::WritePng(const std::string& path) const {
    std::vector<unsigned char> out(m_px.size());
    for (size_t i = 0; i < m_px.size(); i += 4) {
        const float a = m_px[i + 3];
        for (int k = 0; k < 3; ++k) {
            // Undoes the premultiplication: a stored 0.5 at alpha 0.5 gives 1.0 and is written as
            // 255. Empty pixels skip the division by zero and become transparent black.
            const float v = a > 0.0f ? m_px[i + size_t(k)] / a : 0.0f;
            out[i + size_t(k)] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
        out[i + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
    }
    return stbi_write_png(path.c_str(), m_w, m_h, 4, out.data(), m_w * 4) != 0;
}

} // namespace picgen
