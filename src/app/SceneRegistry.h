#pragma once
// Which builder makes which scene of the game: the one place that decides what the program holds.

namespace engine {
class Node;
class SceneManager;
} // namespace engine

class Ctrl_Bingo;

namespace app {

/// Registers the splash and the five game scenes.
void RegisterScenes(engine::SceneManager& scenes);

/// The table with its results screen over it: the "Juego2" scene's content under `root`.
Ctrl_Bingo& BuildTableWithResults(engine::Node& root);

} // namespace app
