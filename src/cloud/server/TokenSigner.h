#pragma once
// Short-lived signed session tokens: base64url(payload) "." base64url(HMAC-SHA256(key, payload)).

#include "cloud/protocol/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace cloud {

class TokenSigner {
public:
    TokenSigner(std::string key, std::int64_t ttlSeconds) : m_key(std::move(key)), m_ttl(ttlSeconds) {}

    std::string Issue(const std::string& uid, std::int64_t nowSeconds) const;
    /// The player id of a valid, unexpired token.
    Result<std::string> Verify(std::string_view token, std::int64_t nowSeconds) const;
    std::int64_t Ttl() const { return m_ttl; }

    /// Reads the 32-byte key kept in `file`, creating it (mode 0600) on first start.
    static Result<std::string> LoadOrCreateKeyFile(const std::filesystem::path& file);

private:
    std::string m_key;
    std::int64_t m_ttl;
};

} // namespace cloud
