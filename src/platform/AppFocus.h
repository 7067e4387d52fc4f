#pragma once
// Notices that the application gained or lost the focus (window focus on the desktop, pause and
// resume on Android). The platform main loop calls Notify; components listen to Changed.

#include "engine/Signal.h"

namespace platform {

struct AppFocus {
    /// Raised with true when the application gains the focus, false when it loses it.
    static engine::Signal<bool>& Changed();
    static void Notify(bool hasFocus);
};

} // namespace platform
