#pragma once
// Which builder makes which scene of the game: the one place that decides what the program holds.

namespace engine {
class Node;
class SceneManager;
} // namespace engine

class Ctrl_Bingo;

namespace app {

/// Registers the splash and the five game scenes (and installs the ad views).
void RegisterScenes(engine::SceneManager& scenes);

/// Installs the game's ad presenter and connects the ad views to the ad manager.
void InstallAdViews();

/// The table with its results screen over it: the "Juego2" scene's content under `root`.
Ctrl_Bingo& BuildTableWithResults(engine::Node& root);

} // namespace app
