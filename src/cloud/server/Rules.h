#pragma once
// Access rules and bounds of bingo-cloud (docs/protocol.md §5–6), and the planning of a commit
// against the stored state inside one transaction.

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Path.h"
#include "cloud/server/Store.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

/// Why a commit's preconditions failed: its error and the state each failing document had when
/// it was checked. It holds for the commit's result only when that result is this very error: a
/// group that fails as a whole answers with an error of its own.
struct CommitRefusal {
    Error error;
    std::vector<Document> current;
};
/// Whether `result` is the refusal the body recorded (not a failure of the whole group).
template <typename T>
bool IsRecordedRefusal(const Result<T>& result, const CommitRefusal& refusal) {
    return !result && !refusal.current.empty() && result.Err().code == refusal.error.code &&
           result.Err().message == refusal.error.message;
}

/// The transaction body of a commit: checks preconditions, computes every write's final state
/// (set, merge, update, delete), applies the rules and bounds. Nothing is written on any error.
/// With `refusal`, failed preconditions are recorded there with every failing document's state.
TxnBody PlanCommit(const std::string& uid, const CommitRequest& commit, const Limits& limits,
                   std::shared_ptr<CommitRefusal> refusal = nullptr);

} // namespace cloud
