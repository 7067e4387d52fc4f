#pragma once
// Encrypted key-value preferences: every value enciphered, key names stored only as keyed hashes.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Preference store whose values are stored as text enciphered with XSalsa20-Poly1305
/// (libsodium secretbox, a fresh random nonce for every write) under a key derived with
/// Argon2id from a password and a salt. Names are stored as keyed BLAKE2b hashes, so neither
/// names nor values can be read from the file. Integers and floats are kept as their text;
/// reading one from text that does not parse yields the default.
/// A damaged file or a wrong password yields an empty store, one log line, and the file kept
/// aside as `.bad`.
class EncryptedPrefs {
public:
    /// The Argon2id cost of a key derivation: passes and memory in bytes.
    struct KdfCost {
        unsigned long long ops;
        std::size_t mem;
    };
    /// What a new file gets: 2 passes over 19 MiB (the common recommendation for Argon2id). The
    /// password is the application's own, so more memory buys no secrecy, only a start-up peak.
    static constexpr KdfCost kNewFileCost{2, std::size_t{19} * 1024 * 1024};

    /// An existing file is opened with the cost it records; `newFileCost` is for a new one.
    EncryptedPrefs(std::filesystem::path file, std::string_view password, std::string_view salt,
                   KdfCost newFileCost = kNewFileCost);
    ~EncryptedPrefs();
    EncryptedPrefs(const EncryptedPrefs&) = delete;
    EncryptedPrefs& operator=(const EncryptedPrefs&) = delete;

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    /// Writes the store atomically. False when the write failed (logged).
    bool Save();

    const std::filesystem::path& File() const { return m_file; }
    bool WasDamaged() const { return m_wasDamaged; }

    /// Opens the process-wide store, `DataDir()/secure_prefs.json`. Reopening replaces it.
    static void OpenShared(std::string_view password, std::string_view salt);
    static bool IsSharedOpen();
    /// The process-wide store. Used before `OpenShared` it logs once and serves an in-memory
    /// store that never saves, so nothing on disk is touched with a wrong key.
    static EncryptedPrefs& Shared();
    static void CloseShared();

private:
    struct Unopened {};
    explicit EncryptedPrefs(Unopened);

    void Load();
    std::string HashName(std::string_view key) const;
    std::string Seal(const std::string& nameHash, std::string_view plain) const;
    bool Open(const std::string& nameHash, const std::string& sealed, std::string& plain) const;
    bool OpenBox(const std::string& nameHash, const std::vector<unsigned char>& box, std::string& plain) const;
    const std::string& CachedHash(std::string_view key) const; // with m_mutex held
    bool Find(std::string_view key, std::string& plain) const;
    void Put(std::string_view key, std::string_view plain);

    std::filesystem::path m_file;
    std::array<unsigned char, 32> m_valueKey{};
    std::array<unsigned char, 32> m_nameKey{};
    unsigned long long m_opsLimit = 0;
    size_t m_memLimit = 0;
    bool m_ready = false;
    bool m_wasDamaged = false;
    // name hash (hex) -> base64 of nonce + ciphertext
    std::map<std::string, std::string, std::less<>> m_entries;
    mutable std::map<std::string, std::vector<unsigned char>, std::less<>> m_boxes; // decoded, by name hash
    mutable std::map<std::string, std::string, std::less<>> m_hashes;               // name -> hash
    mutable std::mutex m_mutex;
};

} // namespace engine
