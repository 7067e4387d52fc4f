#pragma once
// A notification through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), for messages that arrive while the window is not focused.

#include <string>

namespace platform {

/// Shows a notification; false (logged) when the session has no notification service.
bool ShowDesktopNotification(const std::string& title, const std::string& body);

} // namespace platform
