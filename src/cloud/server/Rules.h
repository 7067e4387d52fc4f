#pragma once
// Access rules and bounds of bingo-cloud (docs/protocol.md §5–6), and the planning of a commit
// against the stored state inside one transaction.

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Path.h"
#include "cloud/server/Store.h"

#include <cstddef>
#include <string>

namespace cloud {

/// Players a room holds; the member document of one more is refused with RoomFullError.
inline constexpr std::size_t kMaxRoomMembers = 20;
/// The error code and the message's opening words of a refused entry into a full room, which the
/// game shows as "room full" (docs/protocol.md).
inline constexpr const char* kRoomFullCode = "resource-exhausted";
inline constexpr const char* kRoomFullRule = "rule salas.full";
Error RoomFullError(const std::string& code);

/// Refuses reads outside the known collections: "salas", "salas/{code}/usuarios", "ranking".
Status CheckReadCollection(const std::string& collection);
Status CheckReadDocument(const std::string& path);

/// Size, field-count and array-length bounds of one document's fields.
Status CheckDocumentBounds(const Map& fields, const Limits& limits);

/// Whether `uid` may write `next` (nullopt: delete) over `current` at `path`; reads further
/// documents (room membership) through `reader`.
Status CheckWrite(const std::string& uid, const ParsedPath& path, const Document& current,
                  const std::optional<Map>& next, TxnReader& reader);

/// Whether `uid` may upload `name` (only its own photo).
Status CheckObjectWrite(const std::string& uid, const std::string& name);

/// The transaction body of a commit: checks preconditions, computes every write's final state
/// (set, merge, update, delete), applies the rules and bounds. Nothing is written on any error.
TxnBody PlanCommit(const std::string& uid, const CommitRequest& commit, const Limits& limits);

} // namespace cloud
