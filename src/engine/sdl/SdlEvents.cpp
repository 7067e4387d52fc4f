/*
 * Feeds SDL's event queue into the engine's Input and passes the engine's platform wishes (screen
 * sleep, text input) back to SDL. Each pump first applies those wishes, then drains the queue,
 * turning pointer positions into design space through the registered window's size and letterbox.
 * The renderer and window must therefore be registered before positions can be converted. What was
 * last told to SDL, and the finger being followed, persist between pumps.
 */
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/sdl/SdlRenderer.h"
#include "engine/sdl/SdlWindowState.h"

#include <SDL.h>

#include <optional>

namespace engine {
namespace detail {
namespace {
// Set and cleared as a pair; nothing here creates or destroys what they point to.
WindowRenderer* g_renderer = nullptr;
SDL_Window* g_window = nullptr;
} // namespace

void SetActiveWindow(WindowRenderer* renderer, SDL_Window* window) {
    g_renderer = renderer;
    g_window = window;
}
void ClearActiveWindow(WindowRenderer* renderer) {
    // A renderer that goes away after another has registered must not wipe the newer registration.
    if (g_renderer == renderer) {
        g_renderer = nullptr;
        g_window = nullptr;
    }
}
WindowRenderer* ActiveWindowRenderer() { return g_renderer; }
SDL_Window* ActiveWindow() { return g_window; }
} // namespace detail

namespace {

// Remembers what SDL was last told, so calls go out only on a change. An empty optional equals
// neither true nor false, so the first pump for a window sends the value whatever it is.
struct PumpState {
    SDL_Window* window = nullptr; // the window the rest was learnt for
    std::optional<bool> screenSleep;
    std::optional<bool> textInput;
    bool refreshKnown = false;
    // Meaningful only while fingerDown is true, since 0 is no marker for "none".
    SDL_FingerID finger = 0;
    bool fingerDown = false;
};

PumpState g_pump;

// Window points (mouse events) → window pixels → design space.
Vec2 PointToDesign(float x, float y) {
    WindowRenderer* renderer = detail::ActiveWindowRenderer();
    SDL_Window* window = detail::ActiveWindow();
    if (!renderer || !window)
        return {x, y};
    const Letterbox box = renderer->CurrentLetterbox();
    int pointsW = 0, pointsH = 0;
    SDL_GetWindowSize(window, &pointsW, &pointsH);
    // HiDPI windows have more pixels than points.
    int pixelsW = pointsW, pixelsH = pointsH;
    if (SDL_Renderer* r = SDL_GetRenderer(window))
        SDL_GetRendererOutputSize(r, &pixelsW, &pixelsH);
    // A window 800 points wide with 1600 pixels gives sx = 2, so x = 100 becomes pixel 200 before
    // the letterbox maps it. A zero size falls back to 1 to avoid dividing by zero.
    const float sx = pointsW > 0 ? float(pixelsW) / float(pointsW) : 1.0f;
    const float sy = pointsH > 0 ? float(pixelsH) / float(pointsH) : 1.0f;
    return box.ToDesign({x * sx, y * sy});
}

// Touch coordinates are fractions of the window.
Vec2 TouchToDesign(float fx, float fy) {
    SDL_Window* window = detail::ActiveWindow();
    // Without a window there is no letterbox, so the fractions are spread over the design area
    // itself.
    if (!window)
        return {fx * kDesignSize.x, fy * kDesignSize.y};
    int pointsW = 0, pointsH = 0;
    SDL_GetWindowSize(window, &pointsW, &pointsH);
    return PointToDesign(fx * float(pointsW), fy * float(pointsH));
}

// Keys without a mapping give nullopt and the pump drops them; typed characters arrive as
// SDL_TEXTINPUT instead.
std::optional<Key> MapKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    default: return std::nullopt;
    }
}

void ApplyPlatformState(Engine& engine) {
    // Another window starts with nothing known, so its refresh rate is looked up and the states
    // are sent again.
    if (g_pump.window != detail::ActiveWindow()) {
        g_pump = PumpState{};
        g_pump.window = detail::ActiveWindow();
    }
    const bool sleep = engine.ScreenSleepAllowed();
    if (g_pump.screenSleep != sleep) {
        if (sleep)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
        g_pump.screenSleep = sleep;
    }
    if (SDL_Window* window = detail::ActiveWindow()) {
        if (!g_pump.refreshKnown) {
            SDL_DisplayMode mode{};
            const int display = SDL_GetWindowDisplayIndex(window);
            // SDL reports a refresh rate of 0 when it is unknown; the engine then keeps the rate
            // it has.
            if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
                engine.SetDisplayRefreshRate(mode.refresh_rate);
            // Set even when the lookup failed, so it runs once per window and not on every pump.
            g_pump.refreshKnown = true;
        }
        // The on-screen keyboard (and IME) only while a text field has the focus.
        const bool wantText = engine.GetInput().FocusedTextInput() != nullptr;
        if (g_pump.textInput != wantText) {
            if (wantText)
                SDL_StartTextInput();
            else
                SDL_StopTextInput();
            g_pump.textInput = wantText;
        }
    }
}

} // namespace

// Returns false once a quit or window close was seen, but still handles the rest of the queue
// first.
bool PumpSdlEvents(Engine& engine) {
    ApplyPlatformState(engine);
    Input& input = engine.GetInput();
    bool keepRunning = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: keepRunning = false; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                keepRunning = false;
            break;
        case SDL_MOUSEBUTTONDOWN:
            // SDL also synthesises mouse events from touches; the finger cases handle those, so
            // taking both would press twice.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                input.PointerDown(PointToDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                input.PointerUp(PointToDesign(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                input.PointerMove(PointToDesign(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which != SDL_TOUCH_MOUSEID) {
                // preciseY carries fractional scrolling; the whole-step y is the fallback when it
                // is zero.
                float amount = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : float(e.wheel.y);
                // A flipped wheel reports the opposite sign, so -1 becomes 1 here.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                    amount = -amount;
                if (amount != 0.0f)
                    input.Wheel(amount);
            }
            break;
        // One finger drives the pointer; others are ignored until it lifts.
        case SDL_FINGERDOWN:
            if (!g_pump.fingerDown) {
                g_pump.fingerDown = true;
                g_pump.finger = e.tfinger.fingerId;
                input.PointerDown(TouchToDesign(e.tfinger.x, e.tfinger.y));
            }
            break;
        case SDL_FINGERMOTION:
            if (g_pump.fingerDown && e.tfinger.fingerId == g_pump.finger)
                input.PointerMove(TouchToDesign(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERUP:
            if (g_pump.fingerDown && e.tfinger.fingerId == g_pump.finger) {
                g_pump.fingerDown = false;
                input.PointerUp(TouchToDesign(e.tfinger.x, e.tfinger.y));
            }
            break;
        case SDL_TEXTINPUT: input.TextInputEvent(e.text.text); break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) {
                // Holding the key counts as one press, while the mapped keys below let repeats
                // through.
                if (!e.key.repeat)
                    input.BackKey();
            } else if (key == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && input.FocusedTextInput()) {
                // Pasted text takes the same route as typed text. SDL allocates the string, so it
                // is freed even when empty.
                if (char* clip = SDL_GetClipboardText()) {
                    if (*clip)
                        input.TextInputEvent(clip);
                    SDL_free(clip);
                }
            } else if (auto mapped = MapKey(key)) {
                input.KeyEvent(*mapped);
            }
            break;
        }
        default: break;
        }
    }
    return keepRunning;
}

} // namespace engine
