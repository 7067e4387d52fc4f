#pragma once
// The invitation page: GET /invite?game=CODE sends the player's browser on to the game's own
// link, bingo://HOST?game=CODE, and tells those without the game what it is.

#include <optional>
#include <string>

namespace cloud {

struct InvitePageReply {
    int status = 200;
    std::string body; ///< an HTML page, UTF-8
};

/// The room code of a query string ("game=CODE", other parameters ignored) when it is six
/// characters of 0–9 and a–z; anything else (missing, another length, upper case, encoded) none.
std::optional<std::string> InviteCode(const std::string& query);

/// The page for a request's query and Host header. A code that is not a room code gets a 400
/// page that echoes nothing; a Host header that is not a plain host[:port] is replaced by
/// "localhost" in the link. With `browserLink` (the server serves the browser game) the page also
/// offers "play in the browser": /play/?game=CODE on the same server.
InvitePageReply InvitePage(const std::string& query, const std::string& host, bool browserLink = false);

} // namespace cloud
