#pragma once
// The folder for the player's files (preferences, caches, the embedded cloud's database).

#include <filesystem>

namespace engine {

/// The data folder, created on demand: SetDataDir's, else $XDG_DATA_HOME/bingo75, else
/// ~/.local/share/bingo75 (./bingo75-data when neither variable is set).
std::filesystem::path DataDir();
/// Overrides the data folder (--data-dir, tests). An empty path returns to the default.
void SetDataDir(std::filesystem::path dir);

} // namespace engine
