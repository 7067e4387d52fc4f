// The drawing code both SDL renderers share: DrawList → SDL_RenderGeometry calls, with caches of
// shape masks, picture textures, run-time textures, fonts and rendered texts.
#pragma once

#include "engine/Renderer.h"
#include "engine/sdl/FontMetrics.h"
#include "engine/sdl/Letterbox.h"
#include "engine/sdl/SdlGeometry.h"
#include "engine/sdl/ShapeRaster.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {

class SdlDrawer {
public:
    /// Draws through `renderer`, which must outlive the drawer.
    explicit SdlDrawer(SDL_Renderer* renderer);
    ~SdlDrawer();
    SdlDrawer(const SdlDrawer&) = delete;
    SdlDrawer& operator=(const SdlDrawer&) = delete;

    /// Clears the whole output to the list's clear colour (the bars too) and draws the list
    /// inside the letterbox viewport.
    void Draw(const DrawList& list, const Letterbox& box);
    /// Text size in design pixels at design scale (wrapped at `wrapWidth` when > 0).
    Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth);

    /// Cache sizes, for tests and the frame-cost benchmark.
    std::size_t CachedTextCount() const { return m_texts.size(); }
    std::size_t CachedShapeCount() const { return m_shapes.size(); }

private:
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::uint64_t version = 0;
        std::uint64_t lastFrame = 0;
    };

    void DrawShape(const DrawCmd& cmd, const GeometryPlacement& place);
    /// An unrotated rounded rect in pieces snapped to whole pixels (see SnapRoundedRect).
    void DrawSnappedRoundedRect(const DrawCmd& cmd, const GeometryPlacement& place, float radius);
    /// An upright, whole circle (ringThickness 0) or ring in screen pixels, as a mask of its own
    /// size with the colour in it; false when this path does not apply.
    bool DrawColouredDisc(const DrawCmd& cmd, const GeometryPlacement& place, float ringThickness);
    void DrawTexture(const DrawCmd& cmd, GeometryPlacement place);
    void DrawText(const DrawCmd& cmd, const GeometryPlacement& place);
    void DrawTextLayer(const DrawCmd& cmd, const GeometryPlacement& place, const CachedTexture& tex, Vec2 offsetPx,
                       Color color);

    /// Queues triangles; a change of texture or clip flushes the queue first.
    void Emit(SDL_Texture* texture, const std::vector<GeometryCell>& cells, const GeometryPlacement& place,
              FillMethod method, float fillAmount, bool filled, Color color);
    void EmitAxisAligned(SDL_Texture* texture, const std::vector<GeometryCell>& cells, const GeometryPlacement& place,
                         GeometryFill fill, float amount, Color color);
    void Flush();
    void SetClip(const SDL_Rect* clip);

    SDL_Texture* MaskTexture(const std::string& key, const std::function<ShapeMask()>& make,
                             SDL_ScaleMode scaleMode = SDL_ScaleModeLinear);
    /// `round` gives the picture cut to the ellipse inscribed in it.
    CachedTexture* PictureTexture(const std::string& path, bool round);
    CachedTexture* RuntimeTexture(const TextureRef& ref, bool round);
    CachedTexture* TextTexture(const std::string& text, int pixelSize, bool bold, int wrapPx, int outlinePx,
                               TextAlign align);
    TTF_Font* Font(int pixelSize, bool bold, int outlinePx);
    void EvictStale();

    SDL_Renderer* m_renderer;
    bool m_software = false; // SDL's software renderer: tinting and scaling cost more than masks
    Letterbox m_box;
    std::uint64_t m_frame = 0;

    std::vector<SDL_Vertex> m_batch;
    SDL_Texture* m_batchTexture = nullptr;
    SDL_Rect m_clip{};
    bool m_clipSet = false;

    std::unordered_map<std::string, CachedTexture> m_shapes;
    std::unordered_map<std::string, CachedTexture> m_pictures;
    std::unordered_set<std::string> m_missingPictures;
    std::unordered_map<std::uint64_t, CachedTexture> m_runtime;
    std::unordered_map<std::string, CachedTexture> m_texts;
    std::map<std::tuple<int, bool, int>, TTF_Font*> m_fonts;
    FontMetrics m_metrics;
    bool m_fontMissingLogged = false;
    bool m_ttfReady = false;
};

} // namespace engine
