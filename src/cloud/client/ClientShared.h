#pragma once
// Small pieces the desktop client (Client.cpp) and the page's client (PageClient.cpp) share.
#include <nlohmann/json.hpp>

#include <string>

#include "cloud/protocol/Result.h"

namespace cloud {

/// The "unavailable" error: no connection, or none yet.
Error Unavailable(std::string what);
/// OK for a valid document path, else the path's error.
Status CheckPath(const std::string& path);
// Lenient readers of files and answers: a wrong type reads as the fallback instead of throwing.
inline std::string TextField(const nlohmann::json& j, const char* key, const std::string& fallback = "") {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}
inline bool BoolField(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
inline nlohmann::json ObjectField(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() ? *it : nlohmann::json::object();
}

/// Percent-encodes everything but unreserved characters ("/" becomes "%2F").
std::string PercentEncode(const std::string& text);

} // namespace cloud
