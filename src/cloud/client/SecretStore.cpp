/*
 * Builds both stores as pairs of closures over one shared state object, so copies of a SecretStore
 * keep using the same mutex and data. The file store caches nothing: get and set each parse the
 * whole file again under the lock, and set writes the whole document back.
 */
#include "SecretStore.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AtomicFile.h"

namespace cloud {

namespace {

struct FileState {
    std::filesystem::path file;
    std::mutex mutex;
};

// Call with the state's mutex held. A missing file and a damaged one both give an empty object, so
// callers can look up or assign a key without checking.
nlohmann::json ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) {
        spdlog::warn("cloud: account file {} is damaged; starting without an account", file.string());
        return nlohmann::json::object();
    }
    return doc;
}

} // namespace

SecretStore MakeFileSecretStore(std::filesystem::path file) {
    auto state = std::make_shared<FileState>();
    state->file = std::move(file);
    SecretStore store;
    store.get = [state](const std::string& key) -> std::optional<std::string> {
        std::lock_guard lock(state->mutex);
        auto doc = ReadAll(state->file);
        auto it = doc.find(key);
        // A value that is not a string counts as absent; get<std::string>() would throw on it.
        if (it == doc.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    store.set = [state](const std::string& key, const std::string& value) {
        // Held across read, change and write: otherwise two concurrent sets could each write back
        // a document without the other's key.
        std::lock_guard lock(state->mutex);
        auto doc = ReadAll(state->file);
        doc[key] = value;
        return WriteFileAtomically(state->file, doc.dump(), FileMode::OwnerOnly);
    };
    return store;
}

SecretStore MakeMemorySecretStore() {
    struct State {
        std::mutex mutex;
        std::map<std::string, std::string> values;
    };
    auto state = std::make_shared<State>();
    SecretStore store;
    store.get = [state](const std::string& key) -> std::optional<std::string> {
        std::lock_guard lock(state->mutex);
        auto it = state->values.find(key);
        if (it == state->values.end())
            return std::nullopt;
        return it->second;
    };
    store.set = [state](const std::string& key, const std::string& value) {
        std::lock_guard lock(state->mutex);
        state->values[key] = value;
        return true;
    };
    return store;
}

} // namespace cloud
