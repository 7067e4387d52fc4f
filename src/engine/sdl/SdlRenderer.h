// The SDL side of the engine: the window and offscreen renderers, the event pump and the
// SDL_mixer audio device. Everything else in the engine is SDL-free.
#pragma once

#include "engine/AudioDevice.h"
#include "engine/Renderer.h"
#include "engine/Types.h"
#include "engine/sdl/Letterbox.h"

#include <memory>
#include <string>

namespace engine {

class Engine;

struct WindowConfig {
    std::string title = "Bingo75";
    /// Window size in screen points; portrait by default.
    int width = 450;
    int height = 800;
    bool resizable = true;
    /// Skip the accelerated renderer (the software one is the fallback anyway).
    bool forceSoftware = false;
    bool vsync = true;
    /// Window pixels hidden by notches and system bars; the design space is fitted inside.
    SafeInsets safeInsets{};
    /// An icon for the window (asset path); empty for none.
    std::string iconAsset = "pictures/icon.png";
};

/// A renderer drawing into a window (owns the SDL window).
class WindowRenderer : public Renderer {
public:
    /// Where the design space sits in the window now.
    virtual Letterbox CurrentLetterbox() const = 0;
    /// True when the accelerated renderer could not be created and the software one is used.
    virtual bool IsSoftware() const = 0;
};

/// A renderer drawing into an RGBA surface in memory, with no display.
class OffscreenRenderer : public Renderer {
public:
    /// Writes the last rendered frame as a PNG; false (logged) on failure.
    virtual bool WritePng(const std::string& path) = 0;
    /// The pixel at (x, y) of the last frame as 0xRRGGBBAA (0 outside the surface).
    virtual std::uint32_t PixelAt(int x, int y) const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

/// Opens the window (SDL video is initialised on demand). nullptr (logged) when no window opens.
std::unique_ptr<WindowRenderer> CreateWindowRenderer(const WindowConfig& config = {});
/// A software renderer on a w×h surface; needs no video driver. nullptr (logged) on failure.
std::unique_ptr<OffscreenRenderer> CreateOffscreenRenderer(int width = 720, int height = 1280);

/// Measures texts with the game's fonts and no renderer (for headless runs), as the renderers do.
std::unique_ptr<TextMeasurer> CreateFontMeasurer();

/// Feeds the window's pointer, wheel, text and key events to the engine's input (mapped into the
/// design space through the window renderer's letterbox). Returns false once the window is
/// closed or SDL asked to quit.
bool PumpSdlEvents(Engine& engine);

/// Plays through SDL_mixer; falls back to the NullAudioDevice (with a log line) when no audio
/// device opens.
std::unique_ptr<AudioDevice> CreateMixerAudioDevice();

} // namespace engine
