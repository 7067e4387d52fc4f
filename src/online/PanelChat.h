#pragma once
// Builds the quick chat of a screen: the chat button, the phrase panel and the bubbles' place.

#include "engine/Types.h"
#include "online/Ctrl_Chat.h"

namespace engine {
class Node;
} // namespace engine

/// The chat under `padre` (a full-screen node); the button sits at `posBoton`, bubbles rise
/// from `posBurbujas` (centre-placed, design pixels); `tamBoton` is the button's diameter.
Ctrl_Chat& ConstruirChat(engine::Node& padre, Ctrl_Chat::Pantalla pantalla, engine::Vec2 posBoton,
                         engine::Vec2 posBurbujas, float tamBoton = 96);
