#pragma once
// Small wrappers over OpenSSL: random bytes, digests, HMAC and base64 forms.

#include <string>
#include <string_view>

namespace cloud {

std::string RandomBytes(std::size_t count);
/// Random text over [0-9A-Za-z], for player ids.
std::string RandomAlnum(std::size_t length);
std::string Sha256Hex(std::string_view data);
/// Raw 16-byte MD5 digest.
std::string Md5(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string ToHex(std::string_view bytes);
/// Decodes lower- or upper-case hex; false on an odd length or a bad digit.
bool FromHex(std::string_view hex, std::string& out);
std::string Base64(std::string_view bytes);
std::string Base64Url(std::string_view bytes);
/// Decodes unpadded base64url; false on a bad character.
bool FromBase64Url(std::string_view text, std::string& out);
/// Constant-time equality of two byte strings.
bool SecureEquals(std::string_view a, std::string_view b);

} // namespace cloud
