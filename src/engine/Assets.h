#pragma once
// Assets: where the generated assets live.

#include <filesystem>
#include <string_view>

namespace engine {

struct Assets {
    /// Sets the folder asset paths are relative to.
    static void SetRoot(std::filesystem::path dir);
    /// The folder: set by SetRoot, else env BINGO_ASSETS, else <exe dir>/../assets.
    static std::filesystem::path Root();
    /// Root() / relative ("sounds/click.wav").
    static std::filesystem::path Path(std::string_view relative);
    static bool Exists(std::string_view relative);
};

} // namespace engine
