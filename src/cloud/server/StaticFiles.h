#pragma once
// The browser game's site: files under one folder served read-only at /play/, with their content
// types, precompressed gzip twins, ETags and revalidation. No path leaves the folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

struct StaticReply {
    int status = 200;
    std::string contentType;     ///< empty on a refusal
    std::string contentEncoding; ///< "gzip" when the body is the file's .gz twin
    std::string etag;            ///< quoted; empty on a refusal
    std::string cacheControl;
    std::string body;
};

/// The path below the site's root that a request's URL path names (the part after the mount
/// point, still percent-encoded), as plain segments joined by '/'; "" is the root. None when it
/// has a bad escape, an encoded '/', '\\' or NUL, a ".." segment, or a segment that starts with a
/// dot (hidden files are never served).
std::optional<std::string> StaticPath(std::string_view encoded);

/// The content type served for a file name, by its extension; unknown ones are binary.
std::string StaticContentType(std::string_view name);

/// Whether an Accept-Encoding header admits gzip (a q=0 weight refuses it).
bool AcceptsGzip(std::string_view acceptEncoding);

class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path root);

    /// Answers a GET of `encoded` (the URL path below the mount point, query removed). A folder
    /// serves its index.html. 304 when `ifNoneMatch` names the current ETag; 400 on a path
    /// StaticPath refuses; 404 for what is missing, not a regular file, or resolves (through a
    /// symbolic link) outside the root.
    StaticReply Serve(std::string_view encoded, std::string_view acceptEncoding, std::string_view ifNoneMatch) const;

private:
    std::filesystem::path m_root;
};

} // namespace cloud
