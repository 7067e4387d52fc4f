#pragma once
// Builds the bots room scene ("SalaBots") in code: background, top bar with the wallet, the four
// player rows, the Play button and the game set-up popup.

namespace engine {
class Node;
class Scene;
} // namespace engine

class Ctrl_SalaBots;

void ConstruirEscenaSalaBots(engine::Scene& scene);

/// The same under any node (tests build the room under a root of their own).
Ctrl_SalaBots& ConstruirSalaBots(engine::Node& root);
