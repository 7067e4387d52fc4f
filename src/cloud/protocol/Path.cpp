/*
 * Checks and splits slash-separated paths, and converts object names to and from a form that fits
 * in one URL segment. SplitPath is the common core: it applies ValidateId to each segment, and the
 * public parsers then add their own rule on the segment count. Errors from a segment keep their
 * code and gain the full path in the message. Encoding and decoding work on text alone and do not
 * validate names.
 */
#include "cloud/protocol/Path.h"

namespace cloud {

namespace {

bool HasControl(std::string_view s) {
    // The bytes must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and pass for control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

Result<ParsedPath> SplitPath(std::string_view path) {
    ParsedPath parsed;
    parsed.text = std::string(path);
    if (path.empty())
        return MakeError("invalid-argument", "path is empty");
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        // A leading, trailing or doubled slash yields an empty segment, which ValidateId refuses:
        // "a/" splits into "a" and "".
        auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (auto st = ValidateId(seg); !st)
            return MakeError(st.Err().code, "path '" + parsed.text + "': " + st.Err().message);
        parsed.segments.emplace_back(seg);
        // Tested after each addition, so eight segments pass and the ninth stops the loop at once.
        if (parsed.segments.size() > kMaxPathSegments)
            return MakeError("invalid-argument", "path '" + parsed.text + "' has too many segments");
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parsed;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Status ValidateId(std::string_view id) {
    if (id.empty())
        return MakeError("invalid-argument", "id is empty");
    if (id.size() > kMaxIdBytes)
        return MakeError("invalid-argument", "id longer than 128 bytes");
    // SplitPath never passes a slash in; this matters to callers that check a single id directly.
    if (id.find('/') != std::string_view::npos)
        return MakeError("invalid-argument", "id holds '/'");
    if (HasControl(id))
        return MakeError("invalid-argument", "id holds a control character");
    if (id == "." || id == "..")
        return MakeError("invalid-argument", "id may not be '.' or '..'");
    return OkStatus();
}

// Looser than ValidateId: a slash, "." and ".." are accepted in field names.
Status ValidateFieldName(std::string_view name) {
    if (name.empty())
        return MakeError("invalid-argument", "field name is empty");
    if (name.size() > kMaxFieldNameBytes)
        return MakeError("invalid-argument", "field name longer than 256 bytes");
    if (HasControl(name))
        return MakeError("invalid-argument", "field name holds a control character");
    return OkStatus();
}

std::string ParsedPath::Parent() const {
    std::string out;
    // Writing the bound as i + 1 avoids unsigned wraparound when there are no segments. A single
    // segment gives an empty parent.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (i)
            out += '/';
        out += segments[i];
    }
    return out;
}

Result<ParsedPath> ParseDocumentPath(std::string_view path) {
    auto p = SplitPath(path);
    if (!p)
        return p;
    // Zero segments cannot get here, since SplitPath refuses an empty path. "salas/ab" has two and
    // passes; "salas" has one and fails.
    if (p->segments.size() % 2 != 0)
        return MakeError("invalid-argument", "'" + p->text + "' is not a document path (odd number of segments)");
    return p;
}

Result<ParsedPath> ParseCollectionPath(std::string_view path) {
    auto p = SplitPath(path);
    if (!p)
        return p;
    if (p->segments.size() % 2 != 1)
        return MakeError("invalid-argument", "'" + p->text + "' is not a collection path (even number of segments)");
    return p;
}

std::string EncodeObjectName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        if (c == '/')
            out += "%2F";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

Result<std::string> DecodeObjectName(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must exist before they are read: "%2" gives 2 >= 2 and fails, "%2F" gives 2
        // >= 3 and goes on.
        if (i + 2 >= encoded.size())
            return MakeError("invalid-argument", "truncated percent escape");
        int hi = HexDigit(encoded[i + 1]), lo = HexDigit(encoded[i + 2]);
        if (hi < 0 || lo < 0)
            return MakeError("invalid-argument", "bad percent escape");
        out += static_cast<char>(hi * 16 + lo);
        // Skips the digits, and the loop steps past the last one. Decoded bytes are not scanned
        // again, so "%252F" yields "%2F".
        i += 2;
    }
    return out;
}

// Takes odd and even segment counts alike, up to kMaxPathSegments.
Status ValidateObjectName(std::string_view name) {
    auto p = SplitPath(name);
    if (!p)
        return p.Err();
    return OkStatus();
}

std::string PhotoObjectName(std::string_view playerId) { return "usuarios_fotos/" + std::string(playerId) + ".jpg"; }

std::string ObjectDownloadTarget(std::string_view name) {
    // Only the name is encoded, so its slashes do not add segments to the target.
    return "/v0/b/bingo/o/" + EncodeObjectName(name) + "?alt=media";
}

} // namespace cloud
