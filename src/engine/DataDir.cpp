/*
 * Chooses the player's data folder from the override or the environment, and creates it if it is
 * missing. The mutex guards only the override; the file system is touched after it is released.
 */
#include "engine/DataDir.h"

#include "engine/Log.h"

#include <cstdlib>
#include <mutex>

namespace engine {

namespace {
std::mutex g_mutex;
std::filesystem::path g_override;

std::filesystem::path DefaultDataDir() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "bingo75";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "bingo75";
    return std::filesystem::path("bingo75-data");
}
} // namespace

std::filesystem::path DataDir() {
    std::filesystem::path dir;
    {
        std::lock_guard lock(g_mutex);
        dir = g_override.empty() ? DefaultDataDir() : g_override;
    }
    std::error_code ec;
    // A failure is only logged: the path is returned anyway, so callers must handle files that do
    // not open.
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec)
            Log().error("Cannot create the data folder {}: {}", dir.string(), ec.message());
    }
    return dir;
}

void SetDataDir(std::filesystem::path dir) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(dir);
}

} // namespace engine
