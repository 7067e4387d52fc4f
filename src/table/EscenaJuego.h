#pragma once
// Builds the whole table scene ("Juego2"): background, cards, ball displays, board of drawn
// numbers, prize indicators, banner, bingo button, popups and controls, and the Ctrl_Bingo
// component with every view reference set.

namespace engine {
class Scene;
class Node;
} // namespace engine

class Ctrl_Bingo;

void ConstruirEscenaJuego(engine::Scene& scene);

/// The same under any node (tests build the table under a root of their own).
Ctrl_Bingo& ConstruirMesa(engine::Node& root);
