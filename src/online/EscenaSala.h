#pragma once
// Builds the room lobby scene ("Sala").

namespace engine {
class Node;
class Scene;
} // namespace engine

class Ctrl_Sala;

/// The lobby under `raiz` (tests build it on any node).
Ctrl_Sala& ConstruirSala(engine::Node& raiz);
void ConstruirEscenaSala(engine::Scene& scene);
