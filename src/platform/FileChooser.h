#pragma once
// The desktop's file chooser through the XDG desktop portal (org.freedesktop.portal.FileChooser),
// used when the session has one; the game falls back to its own chooser otherwise.

#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class ChooserStart { Opened, Busy, NoPortal };

/// Asks the portal for one picture file. `done` runs on the main thread with the file's path, or
/// nothing when the player cancelled or the portal failed. Busy while a request is open.
ChooserStart OpenPictureWithPortal(const std::string& title, std::function<void(std::optional<std::string>)> done);

/// Turns a portal answer's "file://" URI into a path (percent-decoded); nothing for other URIs.
std::optional<std::string> PathFromFileUri(const std::string& uri);

} // namespace platform
