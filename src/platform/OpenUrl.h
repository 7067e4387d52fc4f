#pragma once
// Opens an address with the system (SDL_OpenURL on the desktop and on Android).

#include <functional>
#include <string>

namespace platform {

/// Opens `url` with the system's handler. Only http and https addresses are handed over;
/// anything else is refused with a log line. Returns whether the system took it.
bool OpenUrl(const std::string& url);

/// Opens `url` and tells `result`, on the main thread, whether it was opened: at once for a
/// refused address or a replaced opener, and when the system's opener has answered otherwise
/// (on the desktop, the exit status of xdg-open, which SDL_OpenURL does not report).
void OpenUrl(const std::string& url, std::function<void(bool opened)> result);

/// True for an address OpenUrl hands to the system (http:// or https:// with a host).
bool IsOpenableUrl(const std::string& url);

/// Replaces the system opener (tests, headless runs); an empty function restores SDL_OpenURL.
using UrlOpener = std::function<bool(const std::string&)>;
void SetUrlOpener(UrlOpener opener);

} // namespace platform
