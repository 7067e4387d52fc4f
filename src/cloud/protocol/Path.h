#pragma once
// Validation of ids, document and collection paths, field and object names (docs/protocol.md §2).

#include "cloud/protocol/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace cloud {

inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr std::size_t kMaxFieldNameBytes = 256;
inline constexpr std::size_t kMaxPathSegments = 8;

/// Checks one path segment: 1–128 bytes, no "/", no control characters, not "." or "..".
Status ValidateId(std::string_view id);
Status ValidateFieldName(std::string_view name);

/// A parsed path: its segments alternate collection id and document id.
struct ParsedPath {
    std::string text;
    std::vector<std::string> segments;

    /// For a document path: the collection holding it ("salas/ab/usuarios" for "salas/ab/usuarios/x").
    std::string Parent() const;
    /// The last segment.
    const std::string& Id() const { return segments.back(); }
};

/// An even number of valid segments.
Result<ParsedPath> ParseDocumentPath(std::string_view path);
/// An odd number of valid segments.
Result<ParsedPath> ParseCollectionPath(std::string_view path);

/// "usuarios_fotos/ID.jpg" -> "usuarios_fotos%2FID.jpg" ("%" is written "%25").
std::string EncodeObjectName(std::string_view name);
/// Percent-decoding of a URL path segment; fails on a bad escape.
Result<std::string> DecodeObjectName(std::string_view encoded);
/// Checks an object name: ids joined by "/".
Status ValidateObjectName(std::string_view name);

/// The file store object of a player's photo: "usuarios_fotos/" + id + ".jpg".
std::string PhotoObjectName(std::string_view playerId);
/// The public download target of an object: "/v0/b/bingo/o/" + encoded name + "?alt=media".
std::string ObjectDownloadTarget(std::string_view name);

} // namespace cloud
