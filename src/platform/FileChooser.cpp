/*
 * Opens the desktop portal's picture chooser without blocking the game. OpenPictureWithPortal
 * connects to the session bus, checks that the portal is present and hands the connection to a
 * worker thread. There Ask subscribes to the answer, sends the request and waits for the Response
 * signal, whose first URI PathFromFileUri turns into a path. The worker then closes the
 * connection, clears the busy flag and posts the result to the main thread. One static Chooser
 * holds the thread and the flags, so a single request runs at a time.
 */
#include "platform/FileChooser.h"

#include "engine/Log.h"
#include "engine/MainThread.h"

#ifndef __EMSCRIPTEN__
#include <dbus/dbus.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace platform {

#ifndef __EMSCRIPTEN__
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Limits the wait for the player's choice; after that the request counts as unanswered and yields
// no path.
constexpr auto kLongestWait = std::chrono::minutes(10);

// One request at a time; the thread is joined when the program ends.
struct Chooser {
    // Held through the whole start of a request, so two callers cannot both find busy false and
    // replace the thread.
    std::mutex mutex;
    std::thread thread;
    // Set before the worker starts and cleared by the worker itself, hence atomic.
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    // Destroying a joinable std::thread terminates the program, so the worker is told to stop and
    // then joined. Ask looks at stop between reads of 100 ms, which keeps the join short once the
    // request has been sent.
    ~Chooser() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

Chooser& TheChooser() {
    static Chooser chooser;
    return chooser;
}

// Appends one {sv} entry: the key, then the value wrapped in a variant. Containers are closed in
// the reverse order of opening, as libdbus requires. The value is a dbus_bool_t because libdbus
// reads a 32-bit boolean, not a C++ bool.
void AppendDictEntryBool(DBusMessageIter& dict, const char* key, dbus_bool_t value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

void AppendDictEntryString(DBusMessageIter& dict, const char* key, const char* value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The filter "Pictures": image/* as a MIME pattern (type 1).
void AppendImageFilter(DBusMessageIter& dict) {
    // The variant holds an array of filters, each a name with an array of (type, pattern) pairs;
    // here one filter with one pair. Every open level needs its own iterator until it is closed.
    const char* key = "filters";
    DBusMessageIter entry, variant, filters, filter, patterns, pattern;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters);
    dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &filter);
    const char* name = "Pictures";
    dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
    dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
    dbus_uint32_t kind = 1;
    const char* mime = "image/*";
    dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
    dbus_message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &mime);
    dbus_message_iter_close_container(&patterns, &pattern);
    dbus_message_iter_close_container(&filter, &patterns);
    dbus_message_iter_close_container(&filters, &filter);
    dbus_message_iter_close_container(&variant, &filters);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The first "uris" entry of a Response's results.
std::optional<std::string> FirstUri(DBusMessageIter& results) {
    DBusMessageIter entry;
    // Walks the a{sv} dictionary entry by entry; the loop ends when the iterator no longer stands
    // on an entry, so an empty dictionary yields nothing.
    for (dbus_message_iter_recurse(&results, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entry)) {
        DBusMessageIter kv, variant, uris;
        dbus_message_iter_recurse(&entry, &kv);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&kv, &key);
        dbus_message_iter_next(&kv);
        if (!key || std::string(key) != "uris" || dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&kv, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
            return std::nullopt;
        dbus_message_iter_recurse(&variant, &uris);
        // An empty array has no string at its first position, so it yields nothing.
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
            return std::nullopt;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        return uri ? std::optional<std::string>(uri) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Ask(DBusConnection* bus, const std::string& title, const std::atomic<bool>& stop) {
    // The request's path is known before the call, so its answer cannot be missed.
    std::string sender = dbus_bus_get_unique_name(bus);
    // The portal builds the request path from the caller's unique bus name without its leading
    // colon and with dots turned into underscores: ":1.42" becomes "1_42".
    sender = sender.substr(1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    // The token, passed below as handle_token, forms the last part of the request path and tells
    // this request from others.
    const std::string token = "bingo" + std::to_string(std::random_device{}());
    const std::string request = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    const std::string rule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + request + "'";
    DBusError error;
    dbus_error_init(&error);
    // Subscribing before the call matters: a Response sent before the match rule exists would not
    // reach this connection. Passing an error makes this call wait for the bus to confirm the
    // rule.
    dbus_bus_add_match(bus, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        engine::Log().warn("File chooser: {}", error.message);
        dbus_error_free(&error);
        return std::nullopt;
    }
    DBusMessage* call =
        dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile");
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call, &args);
    // An empty parent handle means the dialog is tied to no window.
    const char* parent = "";
    const char* titleText = title.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &titleText);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    AppendDictEntryString(dict, "handle_token", token.c_str());
    AppendDictEntryBool(dict, "modal", true);
    AppendDictEntryBool(dict, "multiple", false);
    AppendImageFilter(dict);
    dbus_message_iter_close_container(&args, &dict);
    // This reply only confirms that the request was accepted, so five seconds suffice; the
    // player's choice comes later as a signal.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 5000, &error);
    dbus_message_unref(call);
    if (!reply) {
        engine::Log().warn("File chooser: {}", error.message ? error.message : "no answer");
        dbus_error_free(&error);
        return std::nullopt;
    }
    dbus_message_unref(reply);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    // Each read waits at most 100 ms, so stop and the time limit are checked regularly. A lost
    // connection makes the read return false and ends the loop.
    while (!stop && std::chrono::steady_clock::now() < until && dbus_connection_read_write(bus, 100)) {
        // One read can bring several messages, so the queue is emptied before waiting again;
        // unrelated ones are just released.
        while (DBusMessage* msg = dbus_connection_pop_message(bus)) {
            const bool answer = dbus_message_is_signal(msg, "org.freedesktop.portal.Request", "Response") &&
                                dbus_message_has_path(msg, request.c_str());
            std::optional<std::string> path;
            bool done = false;
            if (answer) {
                done = true;
                DBusMessageIter it;
                // Starts as a non-zero code, so a Response without a readable code counts as no
                // choice. Only 0 means that the player picked something.
                dbus_uint32_t response = 2;
                if (dbus_message_iter_init(msg, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
                    dbus_message_iter_get_basic(&it, &response);
                    dbus_message_iter_next(&it);
                    if (response == 0 && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY)
                        if (auto uri = FirstUri(it))
                            path = PathFromFileUri(*uri);
                }
            }
            dbus_message_unref(msg);
            if (done)
                return path;
        }
    }
    return std::nullopt;
}

} // namespace
#endif

std::optional<std::string> PathFromFileUri(const std::string& uri) {
    const std::string prefix = "file://";
    if (uri.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::string path;
    for (std::size_t i = prefix.size(); i < uri.size(); ++i) {
        // An escape needs two characters after the percent sign; a percent sign too near the end
        // is kept as it stands.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            unsigned v = 0;
            if (std::sscanf(uri.substr(i + 1, 2).c_str(), "%2x", &v) != 1)
                return std::nullopt;
            // Escapes are decoded byte by byte, so a UTF-8 character written as several escapes
            // comes out whole.
            path.push_back(static_cast<char>(v));
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    return path;
}

#ifdef __EMSCRIPTEN__
// No desktop portal in a page: the game's own chooser serves.
ChooserStart OpenPictureWithPortal(const std::string&, std::function<void(std::optional<std::string>)>) {
    return ChooserStart::NoPortal;
}
#else
ChooserStart OpenPictureWithPortal(const std::string& title, std::function<void(std::optional<std::string>)> done) {
    Chooser& chooser = TheChooser();
    std::lock_guard lock(chooser.mutex);
    if (chooser.busy)
        return ChooserStart::Busy;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return ChooserStart::NoPortal;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    // Asks only whether the portal's name has an owner now; a failed query also counts as no
    // portal.
    const bool present = dbus_bus_name_has_owner(bus, kPortal, &error);
    dbus_error_free(&error);
    if (!present) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return ChooserStart::NoPortal;
    }
    // An earlier worker has cleared busy but its thread object is still joinable, and assigning
    // over it would terminate the program. The join is brief, as that worker has only its post
    // left to do.
    if (chooser.thread.joinable())
        chooser.thread.join();
    chooser.busy = true;
    // The worker takes over the connection and releases it after Ask, whatever the outcome.
    chooser.thread = std::thread([bus, title, done = std::move(done), &chooser] {
        std::optional<std::string> path = Ask(bus, title, chooser.stop);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        // Cleared before the result is posted, so the callback can open the chooser again without
        // being answered Busy.
        chooser.busy = false;
        engine::MainThread::Post([done, path] { done(path); });
    });
    return ChooserStart::Opened;
}

#endif

} // namespace platform
