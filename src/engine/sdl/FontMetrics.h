// Text measures from the game's fonts through SDL_ttf, with no renderer: the window, the
// offscreen renderer and headless runs all measure through this, so they lay texts out alike.
#pragma once

#include "engine/Renderer.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// SDL_ttf's own name, declared here to keep SDL_ttf.h out of this header.
typedef struct _TTF_Font TTF_Font; // NOLINT(bugprone-reserved-identifier)

namespace engine {

class FontMetrics final : public TextMeasurer {
public:
    FontMetrics() = default;
    ~FontMetrics() override;
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    /// Size in pixels at a pixel size of round(fontSize), wrapped as the drawer wraps; the
    /// estimate when the fonts cannot be opened.
    Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth = 0.0f) override;

private:
    TTF_Font* Font(int pixelSize, bool bold);

    std::map<std::pair<int, bool>, TTF_Font*> m_fonts;
    std::unordered_map<std::string, Vec2> m_measures;
    bool m_ttfReady = false;
    bool m_failed = false;
};

} // namespace engine
