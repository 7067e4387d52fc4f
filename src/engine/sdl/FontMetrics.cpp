/*
 * Measures a text by asking SDL_ttf for its size and keeps the results in a map, so a repeated
 * request costs one lookup. MeasureText rounds its inputs, tries that map, then gets an open font
 * from Font, which starts the library on first use. Once the library or a font file fails,
 * m_failed stays set and sizes that have no open font fall back to EstimateTextSize.
 */
#include "engine/sdl/FontMetrics.h"

#include "engine/Assets.h"
#include "engine/Log.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Many pixel sizes are tried while texts are fitted; past this many open fonts they all close.
constexpr std::size_t kOpenFontLimit = 64;
constexpr std::size_t kMeasureCacheLimit = 8192;

} // namespace

// Fonts close before TTF_Quit, since closing one needs the library still running. SDL_ttf counts
// its initialisations, so m_ttfReady makes this undo only the one made in Font.
FontMetrics::~FontMetrics() {
    for (auto& [key, font] : m_fonts)
        if (font)
            TTF_CloseFont(font);
    if (m_ttfReady)
        TTF_Quit();
}

TTF_Font* FontMetrics::Font(int pixelSize, bool bold) {
    const auto key = std::make_pair(pixelSize, bold);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second;
    // Checked after the lookup, so fonts opened before a failure keep serving, while a new size
    // neither retries the file nor logs again.
    if (m_failed)
        return nullptr;
    if (!m_ttfReady) {
        if (TTF_Init() != 0) {
            Log().warn("text: measures are estimates, font library failed: {}", TTF_GetError());
            m_failed = true;
            return nullptr;
        }
        m_ttfReady = true;
    }
    // Closing all fonts invalidates pointers returned earlier, so a caller must not keep one
    // across another call to Font.
    if (m_fonts.size() >= kOpenFontLimit) {
        for (auto& [k, font] : m_fonts)
            if (font)
                TTF_CloseFont(font);
        m_fonts.clear();
    }
    const std::string file = Assets::Path(bold ? "fonts/DejaVuSans-Bold.ttf" : "fonts/DejaVuSans.ttf").string();
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
    if (!font) {
        Log().warn("text: measures are estimates, cannot open font {}: {}", file, TTF_GetError());
        m_failed = true;
        return nullptr;
    }
    m_fonts[key] = font;
    return font;
}

Vec2 FontMetrics::MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    if (text.empty() || fontSize <= 0)
        return {0, 0};
    const int px = std::clamp(int(std::lround(fontSize)), 1, 1024);
    // 0 means no wrapping, so a positive width is held to at least 1: a width of 0.3 would
    // otherwise round to 0 and turn wrapping off.
    const int wrapPx = wrapWidth > 0 ? std::max(1, int(std::lround(wrapWidth))) : 0;
    // The key holds the rounded values, so "Play" at 24.4 and at 24.0 share one entry ending in
    // 24r0.
    std::string key(text);
    key += '\x1f';
    key += std::to_string(px) + (bold ? "b" : "r") + std::to_string(wrapPx);
    if (auto it = m_measures.find(key); it != m_measures.end())
        return it->second;
    TTF_Font* font = Font(px, bold);
    if (!font)
        return EstimateTextSize(text, fontSize, bold, wrapWidth);
    // A string_view need not end in a null character, which the C calls below require.
    const std::string s(text);
    Vec2 size{0, 0};
    if (wrapPx == 0 && s.find('\n') == std::string::npos) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0)
            return EstimateTextSize(text, fontSize, bold, wrapWidth);
        size = {float(w), float(h)};
    } else {
        // The drawer's own call, so a wrapped text measures as it is drawn.
        SDL_Surface* surface =
            TTF_RenderUTF8_Blended_Wrapped(font, s.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrapPx));
        if (!surface)
            return EstimateTextSize(text, fontSize, bold, wrapWidth);
        size = {float(surface->w), float(surface->h)};
        SDL_FreeSurface(surface);
    }
    // Tested before the insertion, so the map peaks at 8193 entries and then starts again from
    // empty.
    if (m_measures.size() > kMeasureCacheLimit)
        m_measures.clear();
    m_measures[key] = size;
    return size;
}

} // namespace engine
