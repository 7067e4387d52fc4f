#pragma once
// Trace: the game's event trace, one JSON object a line: {"t":<seconds>,"ev":"name",...}.
// t is the current engine's real time in seconds, rounded to milliseconds. A no-op when closed.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace engine {

struct Trace {
    /// Opens a file (truncated) or "-" for standard output. False (logged) when it cannot open.
    static bool Open(const std::string& path);
    static void Close();
    static bool IsOpen();
    /// Writes one line; `fields` (an object) follow "t" and "ev" in key order. Thread-safe.
    static void Emit(std::string_view ev, const nlohmann::json& fields = nlohmann::json::object());
    /// The line Emit would write at time t (for tests and replays).
    static std::string FormatLine(double t, std::string_view ev, const nlohmann::json& fields);
};

} // namespace engine
