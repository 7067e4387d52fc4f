#pragma once
// The "Menu" scene: main panel, settings, the multiplayer/profile/ranking panels, the refill
// popups, the rating, tutorial and exit prompts, and the run's rating flow.

namespace engine {
class Scene;
}

void ConstruirEscenaMenu(engine::Scene& scene);
