#pragma once
// The log line format of bingo-cloud: one line per event, with its time and level, whatever the
// message holds (a storage error can span several lines).

#include <spdlog/formatter.h>

#include <memory>

namespace cloud {

/// "[YYYY-MM-DD HH:MM:SS.mmm] [level] message", control characters in the message as spaces.
std::unique_ptr<spdlog::formatter> MakeLogFormatter();

} // namespace cloud
