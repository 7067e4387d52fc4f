#pragma once
// Plain key-value preferences kept in a JSON file, with atomic saves.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

/// Writes `bytes` to `path` through a temporary file: write, flush, fsync, rename, fsync of the
/// folder. The old file stays whole if any step fails. Returns false (and fills `error`) on failure.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

/// Moves a damaged store to `<file>.bad` (or `.bad.N` when that exists) so its bytes are kept.
/// Returns the new path, or an empty path when the move failed.
std::filesystem::path SetAsideDamagedFile(const std::filesystem::path& path);

/// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

namespace detail {
void LogPrefsProblem(const std::string& line);
std::filesystem::path PrefsFolder();
} // namespace detail

/// The plain preference store: ints, floats and strings under string keys, one JSON file.
/// A damaged file yields an empty store (every read its default), one log line, and the file
/// kept aside as `.bad`. Reads with another type than the stored one return the default.
class PlayerPrefs {
public:
    explicit PlayerPrefs(std::filesystem::path file);

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    /// Writes the store to its file atomically. False when the write failed (logged).
    bool Save();

    const std::filesystem::path& File() const { return m_file; }
    /// True when loading found a damaged file (it was set aside).
    bool WasDamaged() const { return m_wasDamaged; }

    /// The process-wide plain store, `DataDir()/prefs.json`, opened on first use.
    static PlayerPrefs& Shared();
    /// Forgets the shared store (after changing the data folder, and between tests).
    /// Unsaved changes are dropped, as after a crash.
    static void ResetShared();

private:
    using Value = std::variant<int, float, std::string>;

    void Load();

    std::filesystem::path m_file;
    std::map<std::string, Value, std::less<>> m_values;
    bool m_wasDamaged = false;
    mutable std::mutex m_mutex;
};

} // namespace engine
