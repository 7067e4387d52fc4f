#pragma once
// Crash-safe file replacement: write a temporary file, flush it, rename it over the old one.
#include <filesystem>
#include <optional>
#include <string>

namespace cloud {

enum class FileMode { Normal, OwnerOnly };

/// Creates the parent folder when missing; false (and a log line) on any failure.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& content, FileMode mode);

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

} // namespace cloud
