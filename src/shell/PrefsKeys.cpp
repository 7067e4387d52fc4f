/*
 * Gives typed access to the preferences, sending each call to the store named in its key.
 * WithStore makes that choice and hands the store to a generic lambda, so both stores must offer
 * the same methods.
 */
#include "shell/PrefsKeys.h"

#include "engine/EncryptedPrefs.h"
#include "engine/PlayerPrefs.h"

namespace {

// Both returns must have the same type, so fn has to give one result type for either store.
template <class Fn>
auto WithStore(ePrefStore store, Fn&& fn) {
    if (store == ePrefStore::Encrypted)
        return fn(engine::EncryptedPrefs::Shared());
    return fn(engine::PlayerPrefs::Shared());
}

} // namespace

int GetPref(const PrefInt& key) {
    return WithStore(key.store, [&](auto& s) { return s.GetInt(key.key, key.defaultValue); });
}

float GetPref(const PrefFloat& key) {
    return WithStore(key.store, [&](auto& s) { return s.GetFloat(key.key, key.defaultValue); });
}

std::string GetPref(const PrefString& key) { return GetPref(key, key.defaultValue); }

// The given fallback replaces the key's own default, as when GameManager passes the system
// language's name for idioma.
std::string GetPref(const PrefString& key, std::string_view fallback) {
    return WithStore(key.store, [&](auto& s) { return s.GetString(key.key, fallback); });
}

void SetPref(const PrefInt& key, int value, ePrefSave save) {
    WithStore(key.store, [&](auto& s) {
        s.SetInt(key.key, value);
        // Save acts on the whole store, so a Now write also saves earlier Later writes there.
        if (save == ePrefSave::Now)
            s.Save();
        return 0;
    });
}

void SetPref(const PrefFloat& key, float value, ePrefSave save) {
    WithStore(key.store, [&](auto& s) {
        s.SetFloat(key.key, value);
        if (save == ePrefSave::Now)
            s.Save();
        return 0;
    });
}

void SetPref(const PrefString& key, std::string_view value, ePrefSave save) {
    WithStore(key.store, [&](auto& s) {
        s.SetString(key.key, value);
        if (save == ePrefSave::Now)
            s.Save();
        return 0;
    });
}

bool HasPref(std::string_view key, ePrefStore store) {
    return WithStore(store, [&](auto& s) { return s.HasKey(key); });
}

bool SavePrefs(ePrefStore store) {
    return WithStore(store, [&](auto& s) { return s.Save(); });
}
