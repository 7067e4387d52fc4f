#pragma once
// Where the client keeps its account (player id and refresh secret) between launches.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace cloud {

/// Injected key-value persistence; the game may pass its encrypted preference store.
struct SecretStore {
    std::function<std::optional<std::string>(const std::string& key)> get;
    std::function<bool(const std::string& key, const std::string& value)> set;

    bool Valid() const { return get && set; }
};

/// Default store: one JSON file readable by its owner only (mode 0600), replaced atomically.
SecretStore MakeFileSecretStore(std::filesystem::path file);

/// Process-lifetime store, for tools and tests that need no persistence.
SecretStore MakeMemorySecretStore();

} // namespace cloud
