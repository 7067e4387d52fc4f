/*
 * Saves a file by filling a temporary sibling and moving it into place, and reads a file back as
 * one string. In the writer a single ok flag carries the outcome: once a step fails, the later
 * ones are skipped and the temporary file is removed.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cloud {

bool WriteFileAtomically(const std::filesystem::path& file, const std::string& content, FileMode mode) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    auto temp = file;
    // The process id and a process-wide counter give simultaneous writers of one file separate
    // temporaries. Staying in the target's folder keeps the rename within one file system.
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const mode_t perms = mode == FileMode::OwnerOnly ? 0600 : 0644;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
    if (fd < 0) {
        spdlog::error("cloud: cannot write {}: {}", temp.string(), std::strerror(errno));
        return false;
    }
    ::fchmod(fd, perms); // the umask must not widen or narrow what was asked
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    ::close(fd);
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0)
        ok = false;
    if (!ok) {
        spdlog::error("cloud: cannot replace {}: {}", file.string(), std::strerror(errno));
        ::unlink(temp.c_str());
    }
    return ok;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace cloud
