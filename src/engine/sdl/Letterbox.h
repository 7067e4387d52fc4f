// Placement of the fixed design space inside a window of any size: uniform scale,
// centred in the window's safe area, bars around it.
#pragma once

#include "engine/Types.h"

namespace engine {

/// Pixels of the window that system bars, notches or rounded corners cover.
struct SafeInsets {
    float top = 0, right = 0, bottom = 0, left = 0;
};

class Letterbox {
public:
    Letterbox() = default;
    /// Fits a design space of designW×designH into a windowW×windowH pixel window minus `insets`.
    static Letterbox Fit(float windowW, float windowH, float designW = 720, float designH = 1280,
                         SafeInsets insets = {});

    Vec2 ToWindow(Vec2 design) const { return {design.x * m_scale + m_offset.x, design.y * m_scale + m_offset.y}; }
    Vec2 ToDesign(Vec2 window) const { return {(window.x - m_offset.x) / m_scale, (window.y - m_offset.y) / m_scale}; }
    /// Window pixels per design pixel.
    float Scale() const { return m_scale; }
    /// The design rect in window pixels.
    Rect Viewport() const { return {m_offset.x, m_offset.y, m_design.x * m_scale, m_design.y * m_scale}; }
    Vec2 DesignSize() const { return m_design; }

private:
    float m_scale = 1.0f;
    Vec2 m_offset{0, 0};
    Vec2 m_design{720, 1280};
};

} // namespace engine
