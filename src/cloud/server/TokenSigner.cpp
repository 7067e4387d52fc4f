/*
 * Signs and checks session tokens with an HMAC key held in a file. The signature covers the
 * encoded payload text, not the JSON inside it, so Verify can check it before it decodes or parses
 * the payload. Both methods use the same key, so tokens outlive a restart only when the key is
 * loaded from the same file.
 */
#include "cloud/server/TokenSigner.h"

#include "cloud/server/Crypto.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace cloud {

std::string TokenSigner::Issue(const std::string& uid, std::int64_t nowSeconds) const {
    std::string payload = Base64Url(nlohmann::json{{"uid", uid}, {"exp", nowSeconds + m_ttl}}.dump());
    return payload + "." + Base64Url(HmacSha256(m_key, payload));
}

Result<std::string> TokenSigner::Verify(std::string_view token, std::int64_t nowSeconds) const {
    auto bad = MakeError("unauthenticated", "invalid token");
    auto dot = token.find('.');
    if (dot == std::string_view::npos || token.size() > 4096)
        return bad;
    auto payload = token.substr(0, dot);
    std::string sig;
    if (!FromBase64Url(token.substr(dot + 1), sig))
        return bad;
    if (!SecureEquals(sig, HmacSha256(m_key, payload)))
        return bad;
    std::string json;
    if (!FromBase64Url(payload, json))
        return bad;
    // The false argument turns exceptions off: malformed JSON yields a discarded value, which the
    // next test refuses.
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("uid") || !j["uid"].is_string() || !j.contains("exp") ||
        !j["exp"].is_number_integer())
        return bad;
    // The expiry second itself is already too late: issued at 1000 with a ttl of 60, a token
    // passes at 1059 and fails at 1060.
    if (j["exp"].get<std::int64_t>() <= nowSeconds)
        return MakeError("unauthenticated", "token expired");
    return j["uid"].get<std::string>();
}

Result<std::string> TokenSigner::LoadOrCreateKeyFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // O_EXCL makes the call fail with EEXIST when the file exists, so a key in use is never
    // overwritten. That one error falls through to the read below.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        std::string hex = ToHex(RandomBytes(32)) + "\n";
        bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok)
            return MakeError("internal", "cannot write the server key file " + file.string());
    } else if (errno != EEXIST) {
        return MakeError("internal",
                         "cannot create the server key file " + file.string() + ": " + std::strerror(errno));
    }
    std::ifstream in(file);
    std::string hex;
    in >> hex;
    // 32 key bytes make 64 hex digits; the stream read has already dropped the newline.
    if (hex.size() != 64)
        return MakeError("internal", "the server key file " + file.string() + " is damaged");
    std::string key;
    if (!FromHex(hex, key))
        return MakeError("internal", "the server key file " + file.string() + " is damaged");
    return key;
}

} // namespace cloud
