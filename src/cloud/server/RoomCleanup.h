#pragma once
// Removal of abandoned rooms: a room whose "ultima_actualizacion" has not changed for a while
// (its creator's device stopped without leaving), with its member documents, and the member
// documents left behind by rooms already deleted (docs/cloud.md, "Room clean-up").

#include "cloud/protocol/Value.h"
#include "cloud/server/Store.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

class RoomCleanup {
public:
    using Clock = std::chrono::steady_clock;

    /// `staleAfter`: how long a room's "ultima_actualizacion" may stay unchanged; `orphanGrace`:
    /// how long member documents may stay without their room (a room being made again under the
    /// same code, as a replay does, is not raced).
    RoomCleanup(Clock::duration staleAfter, Clock::duration orphanGrace);

    /// On the storage thread: looks at every room and member collection and returns one commit
    /// body per room or member collection to remove. Each body checks again, inside its
    /// transaction, that the room is still unrefreshed (or still absent), and else writes nothing.
    Result<std::vector<TxnBody>> Sweep(Store& store, Clock::time_point now);

private:
    struct Watch {
        std::optional<Value> stamp; ///< the last "ultima_actualizacion" seen; none when missing
        Clock::time_point since;    ///< server time when that stamp was first seen
    };

    Clock::duration m_staleAfter;
    Clock::duration m_orphanGrace;
    std::map<std::string, Watch> m_rooms;               ///< room path → its stamp
    std::map<std::string, Clock::time_point> m_orphans; ///< member collection → first seen without its room
};

/// "ultima_actualizacion" of a room's fields, when it has one.
std::optional<Value> RoomStamp(const Map& fields);

} // namespace cloud
