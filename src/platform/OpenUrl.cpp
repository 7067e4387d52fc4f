/*
 * Checks web addresses and opens them through a replacement opener when one is set, otherwise
 * through SDL or, in the callback variant on Linux, through xdg-open. Both OpenUrl functions apply
 * IsOpenableUrl first, so a refused address reaches neither the replacement nor the system. The
 * Linux callback path waits on a detached thread and posts its answer to the main thread; the
 * other paths report before they return.
 */
#include "platform/OpenUrl.h"

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Trace.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char c) { return std::tolower(static_cast<unsigned char>(c)) == p; });
}
} // namespace

bool IsOpenableUrl(const std::string& url) {
    std::string_view rest;
    if (StartsWithNoCase(url, "https://"))
        rest = std::string_view(url).substr(8);
    else if (StartsWithNoCase(url, "http://"))
        rest = std::string_view(url).substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    // Control characters and spaces never belong in an address handed to the system's opener.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

bool OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        engine::Log().warn("OpenUrl: refused address '{}'", url);
        return false;
    }
    engine::Trace::Emit("open_url", {{"url", url}});
    if (auto& opener = Opener())
        return opener(url);
    if (SDL_OpenURL(url.c_str()) != 0) {
        engine::Log().warn("OpenUrl: the system could not open '{}': {}", url, SDL_GetError());
        return false;
    }
    return true;
}

#if defined(__linux__)
namespace {
// Runs the desktop's opener and waits for its answer; xdg-open exits with 0 once the address
// was handed to a program, and with 1–4 when it could not be.
bool RunXdgOpen(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait before the child ends, so EINTR tries again; a successful
    // waitpid also reaps the child.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace
#endif

void OpenUrl(const std::string& url, std::function<void(bool opened)> result) {
    auto report = [result = std::move(result)](bool opened) {
        if (result)
            result(opened);
    };
    // Refusals and replaced openers go through the plain OpenUrl, which logs and traces them, so
    // `result` runs before this call returns.
    if (!IsOpenableUrl(url) || Opener()) {
        report(OpenUrl(url));
        return;
    }
#if defined(__linux__)
    // This path bypasses the plain OpenUrl, so it emits the trace itself.
    engine::Trace::Emit("open_url", {{"url", url}});
    std::thread([url, report] {
        const bool opened = RunXdgOpen(url);
        if (!opened)
            engine::Log().warn("OpenUrl: the system could not open '{}'", url);
        engine::MainThread::Post([report, opened] { report(opened); });
    }).detach();
#else
    report(OpenUrl(url));
#endif
}

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

} // namespace platform
