/*
 * Draws the engine's draw lists with SDL, either into a memory surface that can be saved or
 * probed, or into a window. The factories at the end create the SDL objects, undo what they made
 * when a later step fails, and hand the finished set to a renderer class that then owns it. Both
 * classes leave drawing and text measuring to an SdlDrawer and give it a letterbox fitted to the
 * list's design size. The offscreen one ends a frame with a flush, the window one with a present.
 */
#include "engine/sdl/SdlRenderer.h"

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/sdl/FontMetrics.h"
#include "engine/sdl/PngWriter.h"
#include "engine/sdl/SdlDrawer.h"
#include "engine/sdl/SdlWindowState.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <vector>

namespace engine {
namespace {

class SdlOffscreenRenderer final : public OffscreenRenderer {
public:
    SdlOffscreenRenderer(SDL_Surface* surface, SDL_Renderer* renderer)
        : m_surface(surface), m_renderer(renderer), m_drawer(std::make_unique<SdlDrawer>(renderer)) {}

    ~SdlOffscreenRenderer() override {
        // Torn down in reverse of how it was built: the drawer uses the renderer and the renderer
        // draws into the surface, so each goes before what it rests on.
        m_drawer.reset();
        SDL_DestroyRenderer(m_renderer);
        SDL_FreeSurface(m_surface);
    }

    void Render(const DrawList& list) override {
        m_drawer->Draw(list,
                       Letterbox::Fit(float(m_surface->w), float(m_surface->h), list.designSize.x, list.designSize.y));
        // SDL may queue draw commands in batches, so the flush is what puts the frame into the
        // surface's pixels; there is no window to present to.
        SDL_RenderFlush(m_renderer);
    }

    Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) override {
        return m_drawer->MeasureText(text, fontSize, bold, wrapWidth);
    }

    bool WritePng(const std::string& path) override {
        SDL_RenderFlush(m_renderer);
        std::vector<std::uint8_t> rgba(std::size_t(m_surface->w) * std::size_t(m_surface->h) * 4);
        // RGBA32 means the byte order R, G, B, A on either endianness. The output rows are packed
        // at w * 4 bytes, while the surface's rows step by its own pitch.
        if (SDL_ConvertPixels(m_surface->w, m_surface->h, m_surface->format->format, m_surface->pixels,
                              m_surface->pitch, SDL_PIXELFORMAT_RGBA32, rgba.data(), m_surface->w * 4) != 0) {
            Log().error("render: cannot read the frame for {}: {}", path, SDL_GetError());
            return false;
        }
        const bool ok = WriteRgbaPng(path, m_surface->w, m_surface->h, rgba.data(), m_surface->w * 4);
        if (!ok)
            Log().error("render: cannot write screenshot {}", path);
        return ok;
    }

    std::uint32_t PixelAt(int x, int y) const override {
        if (x < 0 || y < 0 || x >= m_surface->w || y >= m_surface->h)
            return 0;
        SDL_RenderFlush(m_renderer);
        const auto* row =
            static_cast<const std::uint8_t*>(m_surface->pixels) + std::size_t(y) * std::size_t(m_surface->pitch);
        std::uint32_t argb = 0;
        // Relies on four bytes per pixel, as CreateOffscreenRenderer makes the surface; the
        // surface's format then splits the word into channels.
        std::memcpy(&argb, row + std::size_t(x) * 4, 4);
        Uint8 r, g, b, a;
        SDL_GetRGBA(argb, m_surface->format, &r, &g, &b, &a);
        // Red lands in the top byte: (255, 128, 0, 255) becomes 0xFF8000FF.
        return std::uint32_t(r) << 24 | std::uint32_t(g) << 16 | std::uint32_t(b) << 8 | a;
    }

    int Width() const override { return m_surface->w; }
    int Height() const override { return m_surface->h; }

private:
    SDL_Surface* m_surface;
    SDL_Renderer* m_renderer;
    std::unique_ptr<SdlDrawer> m_drawer;
};

class SdlWindowRenderer final : public WindowRenderer {
public:
    SdlWindowRenderer(SDL_Window* window, SDL_Renderer* renderer, bool software, SafeInsets insets)
        : m_window(window), m_renderer(renderer), m_drawer(std::make_unique<SdlDrawer>(renderer)), m_software(software),
          m_insets(insets) {
        // From here the event pump can map pointer input through this renderer, so the destructor
        // takes the registration back before it destroys anything.
        detail::SetActiveWindow(this, window);
    }

    ~SdlWindowRenderer() override {
        detail::ClearActiveWindow(this);
        m_drawer.reset();
        SDL_DestroyRenderer(m_renderer);
        SDL_DestroyWindow(m_window);
        // Balances the SDL_InitSubSystem call in CreateWindowRenderer, which succeeded before this
        // object was made.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Render(const DrawList& list) override {
        // Stored first because CurrentLetterbox reads it, for this frame and for callers that ask
        // between frames.
        m_design = list.designSize;
        m_drawer->Draw(list, CurrentLetterbox());
        SDL_RenderPresent(m_renderer);
    }

    Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) override {
        return m_drawer->MeasureText(text, fontSize, bold, wrapWidth);
    }

    Letterbox CurrentLetterbox() const override {
        int w = 0, h = 0;
        // The output size is in real pixels and can exceed the window size in points: 450x800
        // points on a 2x display give 900x1600. The window size is the fallback when the query
        // fails.
        if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0)
            SDL_GetWindowSize(m_window, &w, &h);
        return Letterbox::Fit(float(w), float(h), m_design.x, m_design.y, m_insets);
    }

    bool IsSoftware() const override { return m_software; }

private:
    SDL_Window* m_window;
    SDL_Renderer* m_renderer;
    std::unique_ptr<SdlDrawer> m_drawer;
    bool m_software;
    SafeInsets m_insets;
    Vec2 m_design = kDesignSize;
};

} // namespace

std::unique_ptr<TextMeasurer> CreateFontMeasurer() { return std::make_unique<FontMetrics>(); }

std::unique_ptr<OffscreenRenderer> CreateOffscreenRenderer(int width, int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        Log().error("render: offscreen size {}x{} refused", width, height);
        return nullptr;
    }
    // ARGB8888 like the textures, so the software renderer's fast blitters apply.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        Log().error("render: cannot make a {}x{} surface: {}", width, height, SDL_GetError());
        return nullptr;
    }
    // The renderer does not take over the surface, so a failure frees it here, and success passes
    // both to the object whose destructor releases them.
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        Log().error("render: cannot make the software renderer: {}", SDL_GetError());
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return std::make_unique<SdlOffscreenRenderer>(surface, renderer);
}

std::unique_ptr<WindowRenderer> CreateWindowRenderer(const WindowConfig& config) {
    // Phones: stay in portrait, and hand the back button to the game instead of closing it.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // Once this succeeds, a failed step below must quit the subsystem again, since no object
    // exists yet whose destructor would.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log().error("render: no video: {}", SDL_GetError());
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          std::max(1, config.width), std::max(1, config.height), flags);
    if (!window) {
        Log().error("render: cannot open the window: {}", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, 180, 320);
    if (!config.iconAsset.empty()) {
        const std::string iconPath = Assets::Path(config.iconAsset).string();
        // An icon that does not load is passed over and the window still opens. SDL keeps its own
        // copy, so the surface can be freed at once.
        if (SDL_Surface* icon = IMG_Load(iconPath.c_str())) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }
    SDL_Renderer* renderer = nullptr;
    // Ends up true both when software was asked for and when the accelerated attempt failed;
    // IsSoftware reports it in either case.
    bool software = config.forceSoftware;
    if (!software) {
        Uint32 rflags = SDL_RENDERER_ACCELERATED;
        if (config.vsync)
            rflags |= SDL_RENDERER_PRESENTVSYNC;
        renderer = SDL_CreateRenderer(window, -1, rflags);
        if (!renderer) {
            Log().warn("render: no accelerated renderer ({}), drawing in software", SDL_GetError());
            software = true;
        }
    }
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        Log().error("render: cannot make a renderer: {}", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0)
        Log().info("render: window {}x{}, renderer {}", config.width, config.height, info.name ? info.name : "?");
    return std::make_unique<SdlWindowRenderer>(window, renderer, software, config.safeInsets);
}

} // namespace engine
