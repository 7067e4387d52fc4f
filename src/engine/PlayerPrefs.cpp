/*
 * Keeps typed preferences in a map guarded by a mutex, loads them from a JSON file on
 * construction, and writes them back only when Save is called. Set and delete calls change memory
 * alone, so whatever is not saved is lost with the object. Saving copies the map into a JSON
 * document and replaces the file through a temporary one, so a failed write leaves the old file in
 * place. A file that fails any check while loading is renamed aside and the store starts empty.
 * The shared store lives in one slot with its own mutex, apart from the mutex inside each store.
 */
#include "engine/PlayerPrefs.h"

#include "engine/DataDir.h"
#include "engine/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace engine {

namespace {

constexpr const char* kPlainFormat = "bingo75-prefs";
constexpr int kPlainVersion = 1;

// One write call may take only part of the bytes, so the loop carries on from `done` until all are
// out. A call interrupted by a signal is retried. On false, errno still holds the cause for the
// caller to report.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Built on first call, so it does not depend on the order in which globals are initialised. Shared
// and ResetShared both take SharedMutex before touching it.
std::unique_ptr<PlayerPrefs>& SharedSlot() {
    static std::unique_ptr<PlayerPrefs> slot;
    return slot;
}

std::mutex& SharedMutex() {
    static std::mutex m;
    return m;
}

} // namespace

namespace detail {

void LogPrefsProblem(const std::string& line) { Log().error("{}", line); }

std::filesystem::path PrefsFolder() { return DataDir(); }

} // namespace detail

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    // Reads errno at the moment it is called, so each cleanup path below puts the original value
    // back first.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    };
    // The result is not looked at here: if the folder could not be made, the open below fails and
    // reports it.
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // The temporary file sits beside the target ("prefs.json.tmp" for "prefs.json"), because
    // rename replaces a file atomically only within one filesystem.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    // O_TRUNC discards what an interrupted save may have left under this name. Mode 0600 limits a
    // newly created file to its owner.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("cannot create " + tmp.string());
    // The data must reach the disk before the rename. Otherwise a crash could leave the final name
    // pointing at incomplete contents.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        // close and unlink may overwrite errno, which would make the message name the wrong cause.
        int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot write " + tmp.string());
    }
    // Some filesystems report a write error only at close, so this too counts as a failure while
    // the old file is still untouched.
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot close " + tmp.string());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot replace " + path.string());
    }
    // The rename itself is durable only once the folder is synced.
    std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Best effort: the new file is already in place by now, so a failure to open or sync the
    // folder does not turn the result into false.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
#ifdef __EMSCRIPTEN__
    // In a page the folder is a copy in memory of the browser's storage: write it back now.
    EM_ASM({
        if (Module.bingoFlush)
            Module.bingoFlush();
    });
#endif
    return true;
}

std::filesystem::path SetAsideDamagedFile(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path target = path;
    target += ".bad";
    // Tries names until a free one turns up. With "prefs.json.bad" and "prefs.json.bad.1" present,
    // n = 1 yields ".bad.1", n = 2 yields ".bad.2", and the loop stops there.
    for (int n = 1; std::filesystem::exists(target, ec) && n < 1000; ++n) {
        target = path;
        target += ".bad." + std::to_string(n);
    }
    std::filesystem::rename(path, target, ec);
    if (ec)
        return {};
    return target;
}

// `out` is assigned only after the whole read succeeded, so it keeps its old contents on failure.
// An empty file counts as success and gives an empty string.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return false;
    out = ss.str();
    return true;
}

// Load takes no lock: no other thread can hold the object while it is being constructed.
PlayerPrefs::PlayerPrefs(std::filesystem::path file) : m_file(std::move(file)) { Load(); }

void PlayerPrefs::Load() {
    std::error_code ec;
    // A missing file is the normal first run: the store is empty but not marked damaged, and
    // nothing is logged.
    if (!std::filesystem::exists(m_file, ec))
        return;
    std::string text;
    std::string problem;
    if (!ReadWholeFile(m_file, text)) {
        problem = "cannot be read";
    } else {
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test catches.
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        // The order matters: value() throws on anything but an object, so is_object() has to be
        // tested first.
        if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != kPlainFormat ||
            !doc.contains("values") || !doc["values"].is_object()) {
            problem = "is not a preference file";
        } else {
            for (auto& [key, v] : doc["values"].items()) {
                // An integer outside the 32-bit range, such as 3000000000, matches none of the
                // branches and ends up as an unknown type, which rejects the whole file rather
                // than truncating the number.
                if (v.is_number_integer() && v.get<long long>() >= INT32_MIN && v.get<long long>() <= INT32_MAX)
                    m_values[key] = static_cast<int>(v.get<long long>());
                else if (v.is_number_float())
                    m_values[key] = static_cast<float>(v.get<double>());
                else if (v.is_string())
                    m_values[key] = v.get<std::string>();
                else {
                    problem = "holds a value of an unknown type under \"" + key + "\"";
                    break;
                }
            }
        }
    }
    if (problem.empty())
        return;
    // Entries read before the faulty one are dropped too, so a store is never half loaded.
    m_values.clear();
    m_wasDamaged = true;
    auto aside = SetAsideDamagedFile(m_file);
    detail::LogPrefsProblem("Preferences file " + m_file.string() + " " + problem + "; using defaults (kept as " +
                            (aside.empty() ? std::string("<could not move>") : aside.string()) + ")");
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) const {
    std::lock_guard lock(m_mutex);
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = m_values.find(key);
    if (it == m_values.end())
        return defaultValue;
    if (auto* v = std::get_if<int>(&it->second))
        return *v;
    return defaultValue;
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return defaultValue;
    // No conversion between number types: after SetInt("volume", 1), GetFloat("volume", 0.5f)
    // returns 0.5.
    if (auto* v = std::get_if<float>(&it->second))
        return *v;
    return defaultValue;
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::string(defaultValue);
    // The string is copied while the lock is held, so the result stays valid if another thread
    // changes the key.
    if (auto* v = std::get_if<std::string>(&it->second))
        return *v;
    return std::string(defaultValue);
}

void PlayerPrefs::SetInt(std::string_view key, int value) {
    std::lock_guard lock(m_mutex);
    // Replaces the type along with the value: a key that held a string holds an int afterwards.
    m_values.insert_or_assign(std::string(key), value);
}

void PlayerPrefs::SetFloat(std::string_view key, float value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), value);
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::string(value));
}

bool PlayerPrefs::HasKey(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_values.find(key) != m_values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it != m_values.end())
        m_values.erase(it);
}

void PlayerPrefs::DeleteAll() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

bool PlayerPrefs::Save() {
    nlohmann::json values = nlohmann::json::object();
    {
        // The lock covers only the copy, so other threads can read and write preferences during
        // the slow disk work.
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_values) {
            const std::string& key = entry.first;
            // The JSON type follows the stored type. A float 2 is written as 2.0, so Load reads it
            // back as a float and not as an int.
            std::visit([&](const auto& x) { values[key] = x; }, entry.second);
        }
    }
    nlohmann::json doc = {{"format", kPlainFormat}, {"version", kPlainVersion}, {"values", values}};
    std::string error;
    if (!WriteFileAtomically(m_file, doc.dump(1), &error)) {
        detail::LogPrefsProblem("Preferences not saved: " + error);
        return false;
    }
    return true;
}

PlayerPrefs& PlayerPrefs::Shared() {
    // Held across the test and the creation, so two threads calling at once cannot both open the
    // file.
    std::lock_guard lock(SharedMutex());
    auto& slot = SharedSlot();
    if (!slot)
        slot = std::make_unique<PlayerPrefs>(detail::PrefsFolder() / "prefs.json");
    return *slot;
}

void PlayerPrefs::ResetShared() {
    // Destroys the store, so a reference obtained earlier from Shared() must not be used after
    // this. The next Shared() call loads the file again.
    std::lock_guard lock(SharedMutex());
    SharedSlot().reset();
}

} // namespace engine
