/*
 * Keeps preferences sealed both in memory and on disk, opening a value only to check or read it.
 * Password and salt yield two keys: one hashes names into map keys, the other seals values.
 * Setters go through Put and Seal, getters through Find and OpenBox, and changes reach the disk
 * only when Save is called. Each store's mutex guards its maps, while a separate one guards the
 * slot of the process-wide store.
 */
#include "engine/EncryptedPrefs.h"

#include "engine/FloatText.h"
#include "engine/PlayerPrefs.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace engine {

namespace {

constexpr const char* kFormat = "bingo75-eprefs";
constexpr int kVersion = 1;
constexpr const char* kCheckName = "store-check";
constexpr const char* kCheckText = "bingo75 encrypted preferences";
constexpr int kB64 = sodium_base64_VARIANT_ORIGINAL;

std::string ToBase64(const unsigned char* data, size_t size) {
    // The library's length counts the terminating zero, which the resize removes: 3 bytes ask for
    // 5 characters and leave 4.
    std::string out(sodium_base64_encoded_len(size, kB64), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, kB64);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
    // Decoding never lengthens the text, so its own size is room enough. With no ignore list and
    // no end pointer passed, a stray character anywhere makes the decode fail.
    out.assign(text.size(), 0);
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr, kB64) != 0)
        return false;
    out.resize(len);
    return true;
}

bool ParseWhole(const std::string& text, int& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars rejects a leading plus, so it is skipped here: "+5" gives 5. "12x", a lone "+"
    // and numbers too large for an int all fail.
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end && begin != end;
}

std::unique_ptr<EncryptedPrefs>& SharedSlot() {
    static std::unique_ptr<EncryptedPrefs> slot;
    return slot;
}

std::mutex& SharedMutex() {
    static std::mutex m;
    return m;
}

} // namespace

// Leaves the store not ready and without a file. Shared() then supplies random keys, and the empty
// path makes Save refuse.
EncryptedPrefs::EncryptedPrefs(Unopened) {}

EncryptedPrefs::EncryptedPrefs(std::filesystem::path file, std::string_view password, std::string_view salt,
                               KdfCost newFileCost)
    : m_file(std::move(file)) {
    if (sodium_init() < 0) {
        detail::LogPrefsProblem("Encrypted preferences: the cipher library failed to start; values are not kept");
        return;
    }
    m_opsLimit = newFileCost.ops;
    m_memLimit = newFileCost.mem;

    // The cost of the key derivation is part of the file, so an existing file keeps opening even
    // if the defaults change.
    std::string text;
    nlohmann::json doc;
    bool haveFile = false;
    std::error_code ec;
    if (std::filesystem::exists(m_file, ec)) {
        haveFile = true;
        if (ReadWholeFile(m_file, text))
            doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_object() && doc.contains("kdf") && doc["kdf"].is_object()) {
            const auto& kdf = doc["kdf"];
            if (kdf.value("alg", "") == "argon2id13" && kdf.contains("ops") && kdf["ops"].is_number_unsigned() &&
                kdf.contains("mem") && kdf["mem"].is_number_unsigned()) {
                auto ops = kdf["ops"].get<unsigned long long>();
                auto mem = kdf["mem"].get<unsigned long long>();
                // The recorded cost is used only within the library's own limits, so a damaged
                // file cannot demand unbounded time or memory. Otherwise the new-file cost stays
                // in force.
                if (ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= crypto_pwhash_OPSLIMIT_SENSITIVE &&
                    mem >= crypto_pwhash_MEMLIMIT_MIN && mem <= crypto_pwhash_MEMLIMIT_SENSITIVE) {
                    m_opsLimit = ops;
                    m_memLimit = static_cast<size_t>(mem);
                }
            }
        }
    }

    // The derivation needs a salt of one fixed size, so a salt of any length is hashed down to it.
    unsigned char saltBytes[crypto_pwhash_SALTBYTES];
    crypto_generichash(saltBytes, sizeof saltBytes, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                       nullptr, 0);
    unsigned char master[crypto_kdf_KEYBYTES];
    if (crypto_pwhash(master, sizeof master, password.data(), password.size(), saltBytes, m_opsLimit, m_memLimit,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        detail::LogPrefsProblem("Encrypted preferences: key derivation ran out of memory; values are not kept");
        return;
    }
    // Separate subkeys keep name hashing and value sealing independent. The numbers and the
    // eight-character contexts are part of the derivation: changing either makes existing files
    // fail to open.
    crypto_kdf_derive_from_key(m_valueKey.data(), m_valueKey.size(), 1, "bingoval", master);
    crypto_kdf_derive_from_key(m_nameKey.data(), m_nameKey.size(), 2, "bingonam", master);
    sodium_memzero(master, sizeof master);
    // Set before the file is examined, so a damaged file still leaves a usable empty store. The
    // earlier returns leave it false, and then writes are dropped and reads give defaults.
    m_ready = true;

    if (!haveFile)
        return;
    std::string problem;
    if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != kFormat || !doc.contains("check") ||
        !doc["check"].is_string() || !doc.contains("entries") || !doc["entries"].is_object()) {
        problem = "is not an encrypted preference file";
    } else {
        std::string plain;
        // The check text is tried first, which tells a wrong password from a damaged entry and
        // works even when there are no entries.
        if (!Open(kCheckName, doc["check"].get<std::string>(), plain) || plain != kCheckText) {
            problem = "does not open with this password and salt";
        } else {
            for (auto& [hash, sealed] : doc["entries"].items()) {
                // Every entry is opened once at load, but only its sealed text is kept. One
                // failure rejects the whole file.
                if (!sealed.is_string() || !Open(hash, sealed.get<std::string>(), plain)) {
                    problem = "holds an entry that fails authentication";
                    break;
                }
                m_entries[hash] = sealed.get<std::string>();
            }
        }
    }
    if (problem.empty())
        return;
    // Entries accepted before the failure are dropped as well. The file is moved aside so that the
    // next Save does not overwrite it.
    m_entries.clear();
    m_wasDamaged = true;
    auto aside = SetAsideDamagedFile(m_file);
    detail::LogPrefsProblem("Encrypted preferences file " + m_file.string() + " " + problem +
                            "; using defaults (kept as " +
                            (aside.empty() ? std::string("<could not move>") : aside.string()) + ")");
}

EncryptedPrefs::~EncryptedPrefs() {
    sodium_memzero(m_valueKey.data(), m_valueKey.size());
    sodium_memzero(m_nameKey.data(), m_nameKey.size());
}

// The same name and key always give the same 64 hex digits, which is what lets a hash serve as the
// map key.
std::string EncryptedPrefs::HashName(std::string_view key) const {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       m_nameKey.data(), m_nameKey.size());
    char hex[sizeof out * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

// The sealed text binds the value to its name hash, so values cannot be swapped between keys.
std::string EncryptedPrefs::Seal(const std::string& nameHash, std::string_view plain) const {
    std::string message = nameHash;
    message.push_back('\0');
    message.append(plain);
    // The box holds nonce, authentication tag and ciphertext in that order. For the value "42" the
    // message is 64 + 1 + 2 = 67 bytes, and the nonce and tag add 24 + 16, making 107.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size(), box.data(),
                          m_valueKey.data());
    sodium_memzero(message.data(), message.size());
    return ToBase64(box.data(), box.size());
}

bool EncryptedPrefs::Open(const std::string& nameHash, const std::string& sealed, std::string& plain) const {
    std::vector<unsigned char> box;
    return FromBase64(sealed, box) && OpenBox(nameHash, box, plain);
}

bool EncryptedPrefs::OpenBox(const std::string& nameHash, const std::vector<unsigned char>& box,
                             std::string& plain) const {
    // Without this test the subtraction below would wrap around to a huge size.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    std::vector<unsigned char> message(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(message.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                   box.size() - crypto_secretbox_NONCEBYTES, box.data(), m_valueKey.data()) != 0)
        return false;
    std::string text(message.begin(), message.end());
    sodium_memzero(message.data(), message.size());
    // The text must be longer than the hash: at equal length, indexing would read the string's own
    // terminator as the separator. An empty value is still valid, being the hash and the separator
    // alone. The output is written only after these checks.
    if (text.size() <= nameHash.size() || text.compare(0, nameHash.size(), nameHash) != 0 ||
        text[nameHash.size()] != '\0')
        return false;
    plain = text.substr(nameHash.size() + 1);
    return true;
}

// The returned reference stays valid because map nodes do not move and nothing erases from this
// map, not even DeleteKey or DeleteAll.
const std::string& EncryptedPrefs::CachedHash(std::string_view key) const {
    auto it = m_hashes.find(key);
    if (it == m_hashes.end())
        it = m_hashes.emplace(std::string(key), HashName(key)).first;
    return it->second;
}

// Reads are frequent (some values are read every frame): the name's hash and the decoded box
// are kept, so a read only opens the box. No plain value is kept.
bool EncryptedPrefs::Find(std::string_view key, std::string& plain) const {
    if (!m_ready)
        return false;
    std::lock_guard lock(m_mutex);
    const std::string& hash = CachedHash(key);
    auto it = m_entries.find(hash);
    if (it == m_entries.end())
        return false;
    auto box = m_boxes.find(hash);
    if (box == m_boxes.end()) {
        std::vector<unsigned char> decoded;
        if (!FromBase64(it->second, decoded))
            return false;
        box = m_boxes.emplace(hash, std::move(decoded)).first;
    }
    return OpenBox(hash, box->second, plain);
}

void EncryptedPrefs::Put(std::string_view key, std::string_view plain) {
    if (!m_ready)
        return;
    std::lock_guard lock(m_mutex);
    // Copied, since the string is moved into the entries below while the cache must keep its own.
    std::string hash = CachedHash(key);
    std::string sealed = Seal(hash, plain);
    // Without this, Find would go on opening the old decoded box and return the previous value.
    m_boxes.erase(hash);
    m_entries.insert_or_assign(std::move(hash), std::move(sealed));
}

int EncryptedPrefs::GetInt(std::string_view key, int defaultValue) const {
    std::string text;
    int value = 0;
    if (Find(key, text) && ParseWhole(text, value))
        return value;
    return defaultValue;
}

float EncryptedPrefs::GetFloat(std::string_view key, float defaultValue) const {
    std::string text;
    if (Find(key, text)) {
        if (auto parsed = ParseFloat(text))
            return *parsed;
    }
    return defaultValue;
}

std::string EncryptedPrefs::GetString(std::string_view key, std::string_view defaultValue) const {
    std::string text;
    if (Find(key, text))
        return text;
    return std::string(defaultValue);
}

// All kinds share one set of names and are stored as text, so after SetInt with 42 GetString
// returns "42".
void EncryptedPrefs::SetInt(std::string_view key, int value) { Put(key, std::to_string(value)); }
void EncryptedPrefs::SetFloat(std::string_view key, float value) { Put(key, FormatFloat(value)); }
void EncryptedPrefs::SetString(std::string_view key, std::string_view value) { Put(key, value); }

bool EncryptedPrefs::HasKey(std::string_view key) const {
    if (!m_ready)
        return false;
    std::lock_guard lock(m_mutex);
    return m_entries.find(CachedHash(key)) != m_entries.end();
}

void EncryptedPrefs::DeleteKey(std::string_view key) {
    if (!m_ready)
        return;
    std::lock_guard lock(m_mutex);
    const std::string& hash = CachedHash(key);
    m_boxes.erase(hash);
    m_entries.erase(hash);
}

void EncryptedPrefs::DeleteAll() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_boxes.clear();
}

bool EncryptedPrefs::Save() {
    if (!m_ready || m_file.empty()) {
        detail::LogPrefsProblem("Encrypted preferences not saved: the store is not open");
        return false;
    }
    nlohmann::json entries = nlohmann::json::object();
    {
        // Only the copy is made under the lock. A value set during the file write stays in memory
        // until the next Save.
        std::lock_guard lock(m_mutex);
        for (const auto& [hash, sealed] : m_entries)
            entries[hash] = sealed;
    }
    // The cost is written along with the data because the next opening must derive the same keys
    // from it.
    nlohmann::json doc = {{"format", kFormat},
                          {"version", kVersion},
                          {"kdf", {{"alg", "argon2id13"}, {"ops", m_opsLimit}, {"mem", m_memLimit}}},
                          {"check", Seal(kCheckName, kCheckText)},
                          {"entries", entries}};
    std::string error;
    if (!WriteFileAtomically(m_file, doc.dump(1), &error)) {
        detail::LogPrefsProblem("Encrypted preferences not saved: " + error);
        return false;
    }
    return true;
}

void EncryptedPrefs::OpenShared(std::string_view password, std::string_view salt) {
    // Built before the lock is taken, as key derivation is slow. The swap destroys the previous
    // store without saving it, so save first and keep no reference from Shared() across this call.
    auto store = std::make_unique<EncryptedPrefs>(detail::PrefsFolder() / "secure_prefs.json", password, salt);
    std::lock_guard lock(SharedMutex());
    SharedSlot() = std::move(store);
}

bool EncryptedPrefs::IsSharedOpen() {
    std::lock_guard lock(SharedMutex());
    return SharedSlot() != nullptr && SharedSlot()->m_ready && !SharedSlot()->m_file.empty();
}

EncryptedPrefs& EncryptedPrefs::Shared() {
    std::lock_guard lock(SharedMutex());
    auto& slot = SharedSlot();
    if (!slot) {
        detail::LogPrefsProblem("Encrypted preferences read before the store was opened; using a store in memory");
        slot.reset(new EncryptedPrefs(Unopened{}));
        // An unopened store still answers in memory for the rest of the run.
        if (sodium_init() >= 0) {
            // Random keys are enough here, as nothing sealed with them is ever read back from
            // disk.
            randombytes_buf(slot->m_valueKey.data(), slot->m_valueKey.size());
            randombytes_buf(slot->m_nameKey.data(), slot->m_nameKey.size());
            slot->m_ready = true;
        }
    }
    return *slot;
}

void EncryptedPrefs::CloseShared() {
    std::lock_guard lock(SharedMutex());
    SharedSlot().reset();
}

} // namespace engine
