// What the desktop client and the page's client (PageClient.cpp, web build) share.
#include "cloud/client/ClientShared.h"

#include "cloud/client/ImageLoader.h"

#include <stb/stb_image.h>

#include <cctype>

#include "cloud/protocol/Path.h"

namespace cloud {

Error Unavailable(std::string what) { return MakeError("unavailable", std::move(what)); }

Status CheckPath(const std::string& path) {
    auto p = ParseDocumentPath(path);
    if (!p)
        return p.Err();
    return OkStatus();
}

// A "resource-exhausted" error counts as transient only when its message contains "rate", so the
// answer depends on the wording of that message as well as on the code.
bool IsTransientWriteError(const Error& e) {
    return e.code == "unavailable" || e.code == "internal" || e.code == "aborted" ||
           (e.code == "resource-exhausted" && e.message.find("rate") != std::string::npos);
}

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned: a negative char would be undefined in isalnum and would
    // index hex below its start. The byte 0xC3 gives "%C3", from 12 and 3.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Result<Document> RecordingTransaction::Get(const std::string& path) {
    if (auto p = ParseDocumentPath(path); !p)
        return p.Err();
    // A failed read returns before anything is recorded, so it adds no precondition to the commit.
    // Writes already collected in this transaction are not consulted here.
    Result<Document> doc = ReadDocument(path);
    if (!doc)
        return doc.Err();
    Precondition pre;
    pre.path = path;
    pre.kind = doc->exists ? Precondition::Kind::Version : Precondition::Kind::Absent;
    pre.version = doc->version;
    // Reading the same path again replaces the earlier precondition, so the commit checks the
    // version seen last.
    m_reads[path] = pre;
    return doc;
}

void RecordingTransaction::Set(const std::string& path, Map fields, SetMode mode) {
    m_writes.push_back(Write{Write::Kind::Set, path, std::move(fields), mode == SetMode::Merge});
}

void RecordingTransaction::Update(const std::string& path, Map fields) {
    m_writes.push_back(Write{Write::Kind::Update, path, std::move(fields), false});
}

void RecordingTransaction::Delete(const std::string& path) {
    m_writes.push_back(Write{Write::Kind::Delete, path, {}, false});
}

CommitRequest RecordingTransaction::Commit() const {
    CommitRequest c;
    // The map yields one precondition per path, in path order. Both collections are copied, so the
    // transaction keeps its state after the call.
    for (const auto& [path, pre] : m_reads)
        c.preconditions.push_back(pre);
    c.writes = m_writes;
    return c;
}

Result<ImagePtr> DecodeImage(const std::string& bytes) {
    // The limit is 64 * 1,048,576 = 67,108,864 bytes, which also keeps the size within int for the
    // decoder call below.
    if (bytes.empty() || bytes.size() > (64u << 20))
        return MakeError("invalid-argument", "empty or oversized image");
    int w = 0, h = 0, channels = 0;
    // The final 4 forces four bytes per pixel whatever the file holds; channels receives the
    // file's own count, and the copy below must not use it.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels)
        return MakeError("invalid-argument", std::string("cannot decode image: ") + stbi_failure_reason());
    auto image = std::make_shared<Image>();
    image->width = w;
    image->height = h;
    // Widening w first makes the whole product size_t, so a large image does not overflow int.
    image->rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return ImagePtr(std::move(image));
}

} // namespace cloud
