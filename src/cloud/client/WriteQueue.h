#pragma once
// The file that keeps a client's unsent writes and events across runs (the desktop's and the
// page's client alike): what was queued is sent on a later session even after a restart.
#include <algorithm>
#include <cstdint>
#include <deque>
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

/// The queue file of a client's data folder.
std::filesystem::path WriteQueueFile(const std::filesystem::path& dataDir);

/// Appends the queue kept in a client's data folder to its queue of entries derived from
/// QueuedWrite; returns the first sequence number after them (1 for none, and for no folder:
/// a client without one keeps its queue in memory only).
template <typename Entry>
std::int64_t LoadWriteQueue(const std::filesystem::path& dataDir, std::deque<Entry>& queue) {
    std::int64_t next = 1;
    if (dataDir.empty())
        return next;
    for (auto& queued : ReadWriteQueue(WriteQueueFile(dataDir))) {
        next = std::max(next, queued.seq + 1);
        Entry entry;
        static_cast<QueuedWrite&>(entry) = std::move(queued);
        queue.push_back(std::move(entry));
    }
    return next;
}

/// Keeps a client's queue (entries derived from QueuedWrite) in its data folder; false when
/// nothing was written (no folder, or a failed write).
template <typename Entry>
bool SaveWriteQueue(const std::filesystem::path& dataDir, const std::deque<Entry>& queue) {
    return !dataDir.empty() &&
           WriteWriteQueue(WriteQueueFile(dataDir), std::vector<QueuedWrite>(queue.begin(), queue.end()));
}

} // namespace cloud
