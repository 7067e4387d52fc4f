#pragma once
// Small pieces the desktop client (Client.cpp) and the page's client (PageClient.cpp) share.
#include <string>

#include "cloud/protocol/Result.h"

namespace cloud {

/// The "unavailable" error: no connection, or none yet.
Error Unavailable(std::string what);
/// OK for a valid document path, else the path's error.
Status CheckPath(const std::string& path);
/// Percent-encodes everything but unreserved characters ("/" becomes "%2F").
std::string PercentEncode(const std::string& text);

} // namespace cloud
