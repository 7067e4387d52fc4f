// The window the event pump maps pointer input through (one window per process).
#pragma once

#include <SDL.h>

#include "engine/sdl/SdlRenderer.h"

namespace engine::detail {

void SetActiveWindow(WindowRenderer* renderer, SDL_Window* window);
/// Forgets the window if `renderer` is the active one.
void ClearActiveWindow(WindowRenderer* renderer);
WindowRenderer* ActiveWindowRenderer();
SDL_Window* ActiveWindow();

} // namespace engine::detail
