#pragma once
// Builds the multiplayer panel of the main menu under `paneles`.

#include <functional>

namespace engine {
class Node;
} // namespace engine

class Ctrl_Multiplayer;

/// The panel (hidden), with its controller; `volver` takes the menu back to its main panel.
Ctrl_Multiplayer& ConstruirPanelMultiplayer(engine::Node& paneles, std::function<void()> volver);
