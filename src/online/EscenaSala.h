#pragma once
// Builds the room lobby scene ("Sala").

namespace engine {
class Scene;
} // namespace engine

void ConstruirEscenaSala(engine::Scene& scene);
