/*
 * Hands out OpenSSL's random bytes, digests and HMACs as strings, and turns bytes into hex or
 * base64 text and back. Digests and HMACs come back raw, so a caller wanting text passes them
 * through a coder, as Sha256Hex does. A failing random source, digest or HMAC throws, while the
 * two decoders report bad input by returning false. No state is kept between calls.
 */
#include "cloud/server/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace cloud {

namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Sets len to the digest's real size, 32 for SHA-256 and 16 for MD5. The bytes may include
    // zeros, so the result is built from that length.
    if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

} // namespace

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random source");
    return out;
}

std::string RandomAlnum(std::size_t length) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    while (out.size() < length) {
        // Eight of the 256 byte values are dropped, so twice the length nearly always suffices in
        // one round; the outer loop draws again when it does not. 247 gives 247 % 62 = 61, 'z'.
        for (unsigned char b : RandomBytes(length * 2)) {
            if (b >= 248)
                continue; // 248 = 4 * 62: keeps the pick uniform
            out += kAlphabet[b % 62];
            if (out.size() == length)
                break;
        }
    }
    return out;
}

std::string Sha256Hex(std::string_view data) { return ToHex(Digest(EVP_sha256(), data)); }

std::string Md5(std::string_view data) { return Digest(EVP_md5(), data); }

std::string HmacSha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
        throw std::runtime_error("hmac failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned matters: a negative char would index before the table. 0xaf gives 10 and 15, "af".
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool FromHex(std::string_view hex, std::string& out) {
    out.clear();
    if (hex.size() % 2)
        return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        // A bad digit leaves the bytes decoded so far in out, so test the result before using it.
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    // Each started group of 3 bytes makes 4 characters, and EVP_EncodeBlock adds a zero byte that
    // its return value does not count. One byte needs 4 * 1 + 1 = 5, cut to 4.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Base64Url(std::string_view bytes) {
    std::string s = Base64(bytes);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return s;
}

bool FromBase64Url(std::string_view text, std::string& out) {
    out.clear();
    unsigned int acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        else
            return false;
        // Old high bits shift out of acc unharmed, since only the low ones are read. "QQ" gives 16
        // * 64 + 16 = 1040: 1040 >> 4 is 65, 'A', and four zero bits remain. "QR" leaves a 1 and
        // is refused.
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // Only the canonical form: unused trailing bits must be zero, so one text per byte string.
    return bits < 6 && (acc & ((1u << bits) - 1)) == 0;
}

bool SecureEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both, so the sizes must match first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace cloud
