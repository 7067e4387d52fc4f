/*
 * Writes events as single lines to one stream shared by the whole process, with a mutex guarding
 * both the stream and the flag that marks it as standard output. Emit looks whether a stream is
 * open, builds the line outside the lock through FormatLine, then locks again to write it. Open
 * first closes whatever was open, even if the new path then fails.
 */
#include "engine/Trace.h"

#include "engine/Engine.h"
#include "engine/Log.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace engine {

namespace {
std::mutex g_mutex;
std::FILE* g_file = nullptr;
bool g_isStdout = false;

void CloseLocked() {
    // Standard output belongs to the process, so it is flushed but not closed.
    if (g_file && !g_isStdout)
        std::fclose(g_file);
    else if (g_file)
        std::fflush(g_file);
    g_file = nullptr;
    g_isStdout = false;
}
} // namespace

bool Trace::Open(const std::string& path) {
    std::lock_guard lock(g_mutex);
    CloseLocked();
    if (path == "-") {
        g_file = stdout;
        g_isStdout = true;
        return true;
    }
    g_file = std::fopen(path.c_str(), "w");
    if (!g_file) {
        Log().error("Cannot open the trace file {}", path);
        return false;
    }
    return true;
}

void Trace::Close() {
    std::lock_guard lock(g_mutex);
    CloseLocked();
}

bool Trace::IsOpen() {
    std::lock_guard lock(g_mutex);
    return g_file != nullptr;
}

std::string Trace::FormatLine(double t, std::string_view ev, const nlohmann::json& fields) {
    // Rounds to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    double rounded = std::round(t * 1000.0) / 1000.0;
    // JSON has no NaN or infinity, so such a time is written as 0.
    if (!std::isfinite(rounded))
        rounded = 0.0;
    std::string line = "{\"t\":";
    line += nlohmann::json(rounded).dump();
    line += ",\"ev\":";
    // With replace, invalid UTF-8 turns into U+FFFD; the default handler would throw.
    line += nlohmann::json(std::string(ev)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() == "t" || it.key() == "ev")
                continue; // reserved for the line's own time and name
            line += ',';
            line += nlohmann::json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            line += ':';
            line += it.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    line += '}';
    return line;
}

void Trace::Emit(std::string_view ev, const nlohmann::json& fields) {
    {
        std::lock_guard lock(g_mutex);
        if (!g_file)
            return;
    }
    Engine* engine = Engine::TryGet();
    double t = engine ? engine->GetClocks().realtime : 0.0;
    std::string line = FormatLine(t, ev, fields);
    line += '\n';
    std::lock_guard lock(g_mutex);
    // The trace may have been closed while the line was built, so the stream is checked again.
    if (!g_file)
        return;
    std::fwrite(line.data(), 1, line.size(), g_file);
    std::fflush(g_file);
}

} // namespace engine
