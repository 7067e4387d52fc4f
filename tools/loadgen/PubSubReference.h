#pragma once
// The same fan-out as a bingo-loadgen draw phase, against a plain in-memory publish/subscribe
// server speaking the Redis protocol: the reference the cloud's figures are compared with.
#include <string>

#include "LoadGenerator.h"

namespace loadgen {

/// Subscribes every player to its room's channel on 127.0.0.1:`port`, publishes each room's
/// snapshot text (the same bytes a room listener gets from bingo-cloud) every interval, and
/// times publish sent -> last subscriber.
std::string RunPubSubReference(const LoadSettings& settings, unsigned short port);

} // namespace loadgen
