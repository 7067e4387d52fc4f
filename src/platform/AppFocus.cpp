/*
 * Keeps one process-wide signal and hands each focus change to its listeners.
 */
#include "platform/AppFocus.h"

namespace platform {

engine::Signal<bool>& AppFocus::Changed() {
    static engine::Signal<bool> signal;
    return signal;
}

void AppFocus::Notify(bool hasFocus) { Changed().Emit(hasFocus); }

} // namespace platform
