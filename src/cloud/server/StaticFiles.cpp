/*
 * Turns a request path into a reply holding one file from under a root directory, or a 400 or 404.
 * The raw path is first decoded and filtered as text, then resolved on disk with symlinks
 * followed, and the resolved path must still lie under the resolved root. The content type comes
 * from the file's name, while the body may come from a ".gz" file beside it when the client
 * accepts gzip. An ETag hashed from the chosen bytes then decides between the full body and a 304.
 * Serving changes no member state, and files are read afresh on each request.
 */
#include "cloud/server/StaticFiles.h"

#include "cloud/server/Crypto.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace cloud {

namespace {

// The site is a few files written by the web build; anything far larger is not one of them.
constexpr std::uintmax_t kMaxFileBytes = 256ull * 1024 * 1024;

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold for bytes above 0x7f.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Gives nullopt for a missing, non-regular, oversized or unreadable file, but an empty string for
// an empty file, so callers must test the optional and not the content.
std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    // The size is checked before reading, so an oversized file is not pulled into memory.
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

// True when `path` (canonical) is `root` (canonical) or below it, compared component by component
// so /site-other is not taken for /site.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

StaticReply Refusal(int status) {
    StaticReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.cacheControl = "no-store";
    reply.body = status == 400 ? "bad path\n" : "not found\n";
    return reply;
}

} // namespace

// Decodes a request path into a relative one with no leading slash, or nullopt if it is refused.
// Empty segments vanish, so "/a//b/" gives "a/b" and "/" gives "", which stands for the root
// itself.
std::optional<std::string> StaticPath(std::string_view encoded) {
    std::string out;
    std::string segment;
    auto finish = [&]() -> bool {
        // The test runs on decoded text, so "%2e%2e" is refused just like "..".
        if (segment.empty())
            return true;
        if (segment.front() == '.')
            return false; // "..", "." written as a segment, and hidden files alike
        if (!out.empty())
            out.push_back('/');
        out += segment;
        segment.clear();
        return true;
    };
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '/') {
            if (!finish())
                return std::nullopt;
            continue;
        }
        if (c == '%') {
            std::string byte;
            // Both hex digits must be present: "%4" at the end has i + 2 equal to the size and is
            // refused.
            if (i + 2 >= encoded.size() || !FromHex(encoded.substr(i + 1, 2), byte))
                return std::nullopt;
            c = byte[0];
            i += 2;
            // An encoded separator would let one segment climb as two.
            if (c == '/')
                return std::nullopt;
        }
        if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        segment.push_back(c);
    }
    if (!finish())
        return std::nullopt;
    return out;
}

std::string StaticContentType(std::string_view name) {
    static const std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const std::string lower = Lower(name);
    for (const auto& [ext, type] : kTypes) {
        // The strict size comparison means a name that is only an extension, such as ".js", gets
        // the default type.
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            return std::string(type);
    }
    return "application/octet-stream";
}

// The first gzip or x-gzip entry decides. For "br, gzip;q=0.5" the weight "0.5" has a digit other
// than 0, so the answer is true; a "*" entry is not counted as gzip.
bool AcceptsGzip(std::string_view acceptEncoding) {
    while (!acceptEncoding.empty()) {
        std::size_t comma = acceptEncoding.find(',');
        std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        std::size_t semi = item.find(';');
        std::string coding = Lower(Trim(item.substr(0, semi)));
        if (coding != "gzip" && coding != "x-gzip")
            continue;
        if (semi == std::string_view::npos)
            return true;
        std::string params = Lower(item.substr(semi + 1));
        std::string_view q = Trim(params);
        if (q.rfind("q=", 0) != 0)
            return true;
        q.remove_prefix(2);
        // q=0, q=0.0, q=0.000 refuse; any other weight accepts.
        return q.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

StaticFiles::StaticFiles(std::filesystem::path root) : m_root(std::move(root)) {}

StaticReply StaticFiles::Serve(std::string_view encoded, std::string_view acceptEncoding,
                               std::string_view ifNoneMatch) const {
    auto relative = StaticPath(encoded);
    if (!relative)
        return Refusal(400);
    std::error_code ec;
    // Resolved on each call so that both sides of the IsWithin comparison are canonical; a root
    // that does not exist ends as a 404.
    const auto root = std::filesystem::canonical(m_root, ec);
    if (ec)
        return Refusal(404);
    // The relative path must not start with a slash, since operator/ would then discard the root.
    // canonical also fails for a path that does not exist.
    auto file = std::filesystem::canonical(root / *relative, ec);
    if (ec || !IsWithin(file, root))
        return Refusal(404);
    if (std::filesystem::is_directory(file, ec))
        file = std::filesystem::canonical(file / "index.html", ec);
    // Checked again because index.html may itself be a symlink leading out of the root; a
    // directory without one fails here through ec.
    if (ec || !IsWithin(file, root))
        return Refusal(404);

    StaticReply reply;
    // Taken from the plain file's name before any ".gz" is chosen, so a compressed script is still
    // labelled as a script.
    reply.contentType = StaticContentType(file.filename().string());
    // Names are not content-hashed, so every use asks again; the ETag makes that a 304.
    reply.cacheControl = "no-cache";

    std::optional<std::string> data;
    if (AcceptsGzip(acceptEncoding)) {
        // The compressed file gets its own containment check, and any failure here just falls back
        // to the plain file.
        auto twin = std::filesystem::canonical(file.string() + ".gz", ec);
        if (!ec && IsWithin(twin, root)) {
            data = ReadFile(twin);
            if (data)
                reply.contentEncoding = "gzip";
        }
    }
    if (!data)
        data = ReadFile(file);
    if (!data)
        return Refusal(404);
    reply.etag = "\"" + ToHex(Md5(*data)) + (reply.contentEncoding.empty() ? "" : "-gz") + "\"";
    // The file has already been read and hashed by now, so a 304 saves the transfer, not the disk
    // read.
    if (!ifNoneMatch.empty() && ifNoneMatch == reply.etag) {
        reply.status = 304;
        return reply;
    }
    reply.body = std::move(*data);
    return reply;
}

} // namespace cloud
