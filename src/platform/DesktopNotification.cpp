/*
 * Sends one Notify call to the session bus and waits briefly for its reply. Each call opens its
 * own connection and closes it before returning, so no state is kept between notifications. A
 * missing bus, an error reply or a timeout is logged and answered with false; in the browser the
 * answer is false at once.
 */
#include "platform/DesktopNotification.h"

#include "engine/Log.h"

#ifndef __EMSCRIPTEN__
#include <dbus/dbus.h>
#endif

#include <cstdint>

namespace platform {

#ifdef __EMSCRIPTEN__
// The page's notifications need a permission prompt the game does not ask for: none, as on a
// desktop without a notification service.
bool ShowDesktopNotification(const std::string&, const std::string&) {
    engine::Log().info("No desktop notification: not offered in the browser");
    return false;
}
#else
bool ShowDesktopNotification(const std::string& title, const std::string& body) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this call alone, so it may be closed below; libdbus forbids
    // closing a shared one.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        engine::Log().info("No desktop notification: {}", error.message ? error.message : "no session bus");
        dbus_error_free(&error);
        return false;
    }
    // libdbus ends the process by default when a bus connection obtained this way drops; losing
    // the bus must not end the game.
    dbus_connection_set_exit_on_disconnect(bus, false);
    DBusMessage* msg = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                    "org.freedesktop.Notifications", "Notify");
    bool ok = false;
    if (msg) {
        const char* app = "Bingo75";
        // 0 asks for a new notification instead of replacing an earlier one.
        dbus_uint32_t replaces = 0;
        const char* icon = "";
        const char* summary = title.c_str();
        const char* text = body.c_str();
        // -1 leaves the display time to the notification service.
        dbus_int32_t timeout = -1;
        DBusMessageIter args, actions, hints;
        dbus_message_iter_init_append(msg, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text);
        // Actions and hints are empty but must still be sent: the arguments have to match the
        // signature susssasa{sv}i in this order.
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
        dbus_message_iter_close_container(&args, &actions);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
        dbus_message_iter_close_container(&args, &hints);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
        // A short wait: a missing service answers at once, a slow one must not freeze the game.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, msg, 500, &error);
        ok = reply != nullptr;
        if (reply)
            dbus_message_unref(reply);
        else
            engine::Log().info("No desktop notification: {}", error.message ? error.message : "no answer");
        dbus_message_unref(msg);
    }
    dbus_error_free(&error);
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return ok;
}
#endif

} // namespace platform
