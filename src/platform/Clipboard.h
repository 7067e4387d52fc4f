#pragma once
// The system clipboard (SDL's on the desktop): where the desktop's share sheet puts its text.

#include <functional>
#include <string>

namespace platform {

/// Puts `text` on the clipboard; false when there is none (no window system, a headless run).
bool CopyToClipboard(const std::string& text);

/// Replaces the clipboard (tests); an empty function restores SDL's.
using ClipboardWriter = std::function<bool(const std::string&)>;
void SetClipboardWriter(ClipboardWriter writer);

} // namespace platform
