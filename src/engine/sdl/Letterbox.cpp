/*
 * Fits by the smaller axis ratio: 720×1280 in 1080×2400 without insets gives scale 1.5 and a top
 * offset of 240.
 */
#include "engine/sdl/Letterbox.h"

#include <algorithm>

namespace engine {

Letterbox Letterbox::Fit(float windowW, float windowH, float designW, float designH, SafeInsets insets) {
    Letterbox box;
    box.m_design = {designW, designH};
    // At least one pixel remains, which keeps the scale above zero for ToDesign's division.
    const float availW = std::max(1.0f, windowW - insets.left - insets.right);
    const float availH = std::max(1.0f, windowH - insets.top - insets.bottom);
    if (designW <= 0 || designH <= 0)
        return box;
    box.m_scale = std::min(availW / designW, availH / designH);
    box.m_offset = {insets.left + (availW - designW * box.m_scale) / 2,
                    insets.top + (availH - designH * box.m_scale) / 2};
    return box;
}

} // namespace engine
