#include "engine/sdl/SdlGeometry.h"

#include "engine/sdl/ShapeRaster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

struct P {
    float x, y;
};

using Poly = std::vector<P>;

// Sutherland–Hodgman against one axis-aligned edge: keep points with sign*(coord - limit) <= 0.
Poly ClipEdge(const Poly& in, int axis, float limit, float sign) {
    Poly out;
    if (in.empty())
        return out;
    auto value = [&](const P& p) { return sign * ((axis == 0 ? p.x : p.y) - limit); };
    for (size_t i = 0; i < in.size(); ++i) {
        const P& a = in[i];
        const P& b = in[(i + 1) % in.size()];
        const float va = value(a), vb = value(b);
        if (va <= 0)
            out.push_back(a);
        if ((va < 0 && vb > 0) || (va > 0 && vb < 0)) {
            const float t = va / (va - vb);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

Poly ClipRect(Poly p, float x0, float y0, float x1, float y1) {
    p = ClipEdge(p, 0, x0, -1);
    p = ClipEdge(p, 0, x1, 1);
    p = ClipEdge(p, 1, y0, -1);
    p = ClipEdge(p, 1, y1, 1);
    return p;
}

// The filled part of a w×h quad as convex polygons.
std::vector<Poly> FillRegion(float w, float h, GeometryFill fill, float amount) {
    amount = std::clamp(amount, 0.0f, 1.0f);
    if (fill == GeometryFill::Full || amount >= 1.0f)
        return {Poly{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    if (amount <= 0.0f)
        return {};
    switch (fill) {
    case GeometryFill::Horizontal: return {Poly{{0, 0}, {w * amount, 0}, {w * amount, h}, {0, h}}};
    case GeometryFill::Vertical: return {Poly{{0, h * (1 - amount)}, {w, h * (1 - amount)}, {w, h}, {0, h}}};
    default: break;
    }
    // Radial: a fan of thin wedges from the centre, each clipped to the quad. A wedge of at most
    // 45° stays convex after clipping, and the far points lie well outside the quad.
    std::vector<Poly> wedges;
    const float cx = w / 2, cy = h / 2;
    const float reach = 2.0f * (w + h);
    const float total = amount * 2.0f * std::numbers::pi_v<float>;
    const int steps = std::max(1, int(std::ceil(total / (std::numbers::pi_v<float> / 4))));
    for (int i = 0; i < steps; ++i) {
        const float a0 = total * float(i) / float(steps);
        const float a1 = total * float(i + 1) / float(steps);
        // Angle 0 points up; positive angles turn clockwise on a y-down screen.
        const P p0{cx + reach * std::sin(a0), cy - reach * std::cos(a0)};
        const P p1{cx + reach * std::sin(a1), cy - reach * std::cos(a1)};
        Poly wedge = ClipRect(Poly{{cx, cy}, p0, p1}, 0, 0, w, h);
        if (wedge.size() >= 3)
            wedges.push_back(std::move(wedge));
    }
    return wedges;
}

// One axis of a snapped rounded rect: screen spans, each with the mask texels it shows.
struct AxisSpan {
    int dst0, dstLen, src0, srcLen;
    bool flat;
};

struct AxisLayout {
    int maskLen = 0;
    float m0 = 0, m1 = 0; // the shape's edges in mask pixels
    std::vector<AxisSpan> spans;
};

AxisLayout LayoutAxis(float e0, float e1, float r) {
    AxisLayout a;
    const int c0 = int(std::floor(e0)), c1 = int(std::ceil(e1));
    // Pixels whose centres lie this far inside both edges are covered the same way all along this
    // axis (with a radius under half a pixel the straight edge's ramp still reaches in).
    const float flatFrom = std::max(r, 0.5f);
    const int fa = int(std::ceil(e0 + flatFrom - 0.5f));
    const int fb = int(std::floor(e1 - flatFrom - 0.5f)) + 1;
    if (fa < fb) {
        const int lead = fa - c0, trail = c1 - fb;
        a.maskLen = lead + 1 + trail;
        a.m0 = e0 - float(c0);
        a.m1 = e1 - float(c0) - float(fb - fa - 1);
        if (lead > 0)
            a.spans.push_back({c0, lead, 0, lead, false});
        a.spans.push_back({fa, fb - fa, lead, 1, true});
        if (trail > 0)
            a.spans.push_back({fb, trail, lead + 1, trail, false});
    } else {
        // No flat middle (a pill's round ends): the mask spans the whole axis.
        a.maskLen = c1 - c0;
        a.m0 = e0 - float(c0);
        a.m1 = e1 - float(c0);
        a.spans.push_back({c0, c1 - c0, 0, c1 - c0, false});
    }
    return a;
}

// Joins fills of equal coverage that continue one another (a flat side's solid rows and the
// middle), so fewer rects are drawn.
void MergeFills(std::vector<PixelPiece>& pieces) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < pieces.size() && !merged; ++i) {
            for (size_t j = i + 1; j < pieces.size() && !merged; ++j) {
                PixelPiece& a = pieces[i];
                const PixelPiece& b = pieces[j];
                if (!a.fill || !b.fill || a.coverage != b.coverage)
                    continue;
                const SDL_Rect& p = a.dst;
                const SDL_Rect& q = b.dst;
                if (p.x == q.x && p.w == q.w && (p.y + p.h == q.y || q.y + q.h == p.y)) {
                    a.dst = {p.x, std::min(p.y, q.y), p.w, p.h + q.h};
                    merged = true;
                } else if (p.y == q.y && p.h == q.h && (p.x + p.w == q.x || q.x + q.w == p.x)) {
                    a.dst = {std::min(p.x, q.x), p.y, p.w + q.w, p.h};
                    merged = true;
                }
                if (merged)
                    pieces.erase(pieces.begin() + std::ptrdiff_t(j));
            }
        }
    }
}

float Snap(float v) { return std::round(v / SdlGeometry::kSnapStep) * SdlGeometry::kSnapStep; }

} // namespace

SnappedRoundedRect SdlGeometry::SnapRoundedRect(float left, float top, float w, float h, float radius) {
    SnappedRoundedRect out;
    const float x0 = Snap(left), x1 = Snap(left + w);
    const float y0 = Snap(top), y1 = Snap(top + h);
    if (!(x1 > x0) || !(y1 > y0))
        return out;
    const float r = std::clamp(Snap(radius), 0.0f, std::min(x1 - x0, y1 - y0) / 2);
    const AxisLayout ax = LayoutAxis(x0, x1, r);
    const AxisLayout ay = LayoutAxis(y0, y1, r);
    out.maskWidth = ax.maskLen;
    out.maskHeight = ay.maskLen;
    out.x0 = ax.m0;
    out.x1 = ax.m1;
    out.y0 = ay.m0;
    out.y1 = ay.m1;
    out.radius = r;
    // The same coverage the mask's texels get.
    auto alphaAt = [&out](int mx, int my) {
        const float c = ShapeRaster::RoundedRectCoverage(float(mx) + 0.5f, float(my) + 0.5f, out.x0, out.y0, out.x1,
                                                         out.y1, out.radius);
        return std::uint8_t(std::lround(c * 255.0f));
    };
    // A flat span shows one texel all along it, so its pixels go out as runs of equal coverage
    // across the other axis: fills, which draw far faster than textures.
    auto addRuns = [&out, &alphaAt](const AxisSpan& flat, const AxisSpan& across, bool flatIsX) {
        auto alphaOf = [&](int k) {
            return flatIsX ? alphaAt(flat.src0, across.src0 + k) : alphaAt(across.src0 + k, flat.src0);
        };
        int start = 0;
        std::uint8_t a = alphaOf(0);
        for (int k = 1; k <= across.dstLen; ++k) {
            const std::uint8_t next = k < across.dstLen ? alphaOf(k) : std::uint8_t(0);
            if (k < across.dstLen && next == a)
                continue;
            if (a > 0) {
                const SDL_Rect dst = flatIsX ? SDL_Rect{flat.dst0, across.dst0 + start, flat.dstLen, k - start}
                                             : SDL_Rect{across.dst0 + start, flat.dst0, k - start, flat.dstLen};
                out.pieces.push_back({dst, {}, true, a});
            }
            start = k;
            a = next;
        }
    };
    for (const AxisSpan& sy : ay.spans) {
        for (const AxisSpan& sx : ax.spans) {
            if (sx.flat && sy.flat)
                out.pieces.push_back({{sx.dst0, sy.dst0, sx.dstLen, sy.dstLen}, {}, true, alphaAt(sx.src0, sy.src0)});
            else if (sx.flat)
                addRuns(sx, sy, true);
            else if (sy.flat)
                addRuns(sy, sx, false);
            else
                out.pieces.push_back(
                    {{sx.dst0, sy.dst0, sx.dstLen, sy.dstLen}, {sx.src0, sy.src0, sx.srcLen, sy.srcLen}, false, 255});
        }
    }
    MergeFills(out.pieces);
    return out;
}

std::vector<GeometryCell> SdlGeometry::WholeQuad(float w, float h) { return {{0, 0, w, h, 0, 0, 1, 1}}; }

std::vector<GeometryCell> SdlGeometry::NineSlice(float w, float h, float radius, int maskRadius) {
    const float r = std::clamp(radius, 0.0f, std::min(w, h) / 2);
    const float size = float(2 * maskRadius + 2);
    // Mask texel edges: the corner arc spans 0..maskRadius; the flat middle is sampled at its
    // texel centres so linear filtering never reaches the arcs.
    const float uA = float(maskRadius) / size;
    const float uB = (float(maskRadius) + 0.5f) / size;
    const float uC = (float(maskRadius) + 1.5f) / size;
    const float uD = (float(maskRadius) + 2.0f) / size;
    const float xs[4] = {0, r, w - r, w};
    const float ys[4] = {0, r, h - r, h};
    const float us[4][2] = {{0, uA}, {uB, uC}, {uD, 1}};
    std::vector<GeometryCell> cells;
    cells.reserve(9);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (xs[col + 1] - xs[col] <= 0 || ys[row + 1] - ys[row] <= 0)
                continue;
            cells.push_back(
                {xs[col], ys[row], xs[col + 1], ys[row + 1], us[col][0], us[row][0], us[col][1], us[row][1]});
        }
    }
    return cells;
}

void SdlGeometry::Append(std::vector<SDL_Vertex>& out, const std::vector<GeometryCell>& cells,
                         const GeometryPlacement& place, GeometryFill fill, float amount, SDL_Color color) {
    const float w = place.width, h = place.height;
    if (w <= 0 || h <= 0)
        return;
    const std::vector<Poly> region = FillRegion(w, h, fill, amount);
    if (region.empty())
        return;
    const float rad = place.rotationDegrees * std::numbers::pi_v<float> / 180.0f;
    const float cs = std::cos(rad), sn = std::sin(rad);
    auto toScreen = [&](P p) {
        const float lx = p.x - w / 2, ly = p.y - h / 2;
        return SDL_FPoint{place.centreX + lx * cs - ly * sn, place.centreY + lx * sn + ly * cs};
    };
    const bool wholeRegion = fill == GeometryFill::Full || amount >= 1.0f;
    for (const GeometryCell& c : cells) {
        for (const Poly& shape : region) {
            Poly piece = wholeRegion ? Poly{{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}}
                                     : ClipRect(shape, c.x0, c.y0, c.x1, c.y1);
            if (piece.size() < 3)
                continue;
            const float sx = c.x1 - c.x0, sy = c.y1 - c.y0;
            // Clipped points can land a rounding error outside the cell, and SDL refuses the
            // whole batch for one coordinate outside 0..1: hold them to the cell's own range.
            auto vertex = [&](P p) {
                SDL_Vertex v;
                v.position = toScreen(p);
                v.color = color;
                const float tx = sx > 0 ? std::clamp((p.x - c.x0) / sx, 0.0f, 1.0f) : 0.0f;
                const float ty = sy > 0 ? std::clamp((p.y - c.y0) / sy, 0.0f, 1.0f) : 0.0f;
                v.tex_coord = {std::clamp(c.u0 + (c.u1 - c.u0) * tx, 0.0f, 1.0f),
                               std::clamp(c.v0 + (c.v1 - c.v0) * ty, 0.0f, 1.0f)};
                return v;
            };
            const SDL_Vertex first = vertex(piece[0]);
            for (size_t i = 1; i + 1 < piece.size(); ++i) {
                out.push_back(first);
                out.push_back(vertex(piece[i]));
                out.push_back(vertex(piece[i + 1]));
            }
        }
    }
}

} // namespace engine
