#pragma once
// The file that keeps a client's unsent writes and events across runs (the desktop's and the
// page's client alike): what was queued is sent on a later session even after a restart.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "cloud/protocol/Messages.h"

namespace cloud {

/// One queued write or event, in the order it was made.
struct QueuedWrite {
    std::int64_t seq = 0;
    bool isEvent = false;
    Write write;        ///< when !isEvent
    EventRequest event; ///< when isEvent
};

/// "set", "update" or "delete".
const char* WriteKindName(Write::Kind kind);

/// The entries the file holds, in order; none when it is missing. A damaged file gives the
/// entries that could be read and is copied aside as FILE.damaged for inspection.
std::vector<QueuedWrite> ReadWriteQueue(const std::filesystem::path& file);

/// Replaces the file with these entries; false (and a log line) when it could not be written.
bool WriteWriteQueue(const std::filesystem::path& file, const std::vector<QueuedWrite>& entries);

} // namespace cloud
