/*
 * Resolves asset paths against one folder shared by the whole process, worked out on first use and
 * then kept. Root may write it as well as read it, so both accessors take the mutex.
 */
#include "engine/Assets.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace engine {

namespace {
std::mutex g_mutex;
std::filesystem::path g_root;

std::filesystem::path DefaultRoot() {
    if (const char* env = std::getenv("BINGO_ASSETS"); env && *env)
        return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "assets";
    // Turns /opt/game/bin/app into /opt/game/assets by editing the text alone, without touching
    // the disk.
    return (exe.parent_path() / ".." / "assets").lexically_normal();
}
} // namespace

void Assets::SetRoot(std::filesystem::path dir) {
    std::lock_guard lock(g_mutex);
    g_root = std::move(dir);
}

std::filesystem::path Assets::Root() {
    std::lock_guard lock(g_mutex);
    if (g_root.empty())
        g_root = DefaultRoot();
    return g_root;
}

std::filesystem::path Assets::Path(std::string_view relative) { return Root() / std::filesystem::path(relative); }

bool Assets::Exists(std::string_view relative) {
    // With an error code, a failed lookup answers false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(Path(relative), ec);
}

} // namespace engine
