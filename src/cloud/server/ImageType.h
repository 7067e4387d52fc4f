#pragma once
// The picture type of an object's bytes, read from the bytes themselves, never from what the
// uploader claims: the file store is public, so a page disguised as a photo must not be served.

#include <optional>
#include <string>
#include <string_view>

namespace cloud {

/// "image/jpeg" or "image/png" when the bytes start as one; nullopt otherwise.
std::optional<std::string> ImageTypeOf(std::string_view bytes);
/// The type an object is served with: its image type, or "application/octet-stream".
std::string ServedTypeOf(std::string_view bytes);

} // namespace cloud
