/*
 * Plain arithmetic for vector length, rectangle overlap and colour blending.
 */
#include "engine/Types.h"

#include <algorithm>
#include <cmath>

namespace engine {

float Vec2::Length() const { return std::sqrt(x * x + y * y); }

Rect Rect::Intersect(const Rect& o) const {
    float left = std::max(x, o.x);
    float top = std::max(y, o.y);
    float right = std::min(x + w, o.x + o.w);
    float bottom = std::min(y + h, o.y + o.h);
    // Touching edges count as no overlap: spans 0..10 and 10..20 give left = right = 10.
    if (right <= left || bottom <= top)
        return {left, top, 0.0f, 0.0f};
    return {left, top, right - left, bottom - top};
}

// t is not clamped, so an overshooting ease can push channels outside 0..1.
Color Color::Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

} // namespace engine
