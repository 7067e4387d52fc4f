#pragma once
// A decoder of the frequent server frames (snapshots, replies) that reads their text straight into
// the message types, without the JSON tree the general parser builds and converts first.

#include "cloud/protocol/Messages.h"

#include <optional>
#include <string_view>

namespace cloud {

/// The message ParseServerMessageGeneral(text) gives, when this decoder is sure of it; nullopt for
/// anything it does not handle (another op, an unexpected member, a duplicate key, a value the
/// general parser would refuse), never an error: the general parser then reads the frame.
std::optional<ServerMessage> DecodeServerMessageDirect(std::string_view text);

} // namespace cloud
