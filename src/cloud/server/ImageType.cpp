/*
 * Tells PNG and JPEG apart by their leading signature bytes; input shorter than a signature, even
 * empty, does not match and is served as application/octet-stream.
 */
#include "cloud/server/ImageType.h"

namespace cloud {

std::optional<std::string> ImageTypeOf(std::string_view bytes) {
    static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
    if (bytes.substr(0, kPng.size()) == kPng)
        return "image/png";
    if (bytes.substr(0, kJpeg.size()) == kJpeg)
        return "image/jpeg";
    return std::nullopt;
}

std::string ServedTypeOf(std::string_view bytes) { return ImageTypeOf(bytes).value_or("application/octet-stream"); }

} // namespace cloud
