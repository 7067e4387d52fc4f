/*
 * Copies text through the installed writer when there is one, otherwise through SDL.
 */
#include "platform/Clipboard.h"

#include "engine/Log.h"

#include <SDL.h>

namespace platform {

namespace {

ClipboardWriter& Writer() {
    static ClipboardWriter writer;
    return writer;
}

} // namespace

bool CopyToClipboard(const std::string& text) {
    // The writer comes before the SDL check, so a replacement also works without a window system.
    if (auto& writer = Writer())
        return writer(text);
    // SDL's clipboard needs its video subsystem: a headless run has none.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        engine::Log().info("Clipboard: no window system in this run");
        return false;
    }
    // SDL answers 0 on success and a negative number on failure.
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        engine::Log().warn("Clipboard: {}", SDL_GetError());
        return false;
    }
    return true;
}

void SetClipboardWriter(ClipboardWriter writer) { Writer() = std::move(writer); }

} // namespace platform
