#include "platform/OpenUrl.h"

#include "engine/Log.h"
#include "engine/Trace.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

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

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

} // namespace platform
