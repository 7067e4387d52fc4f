/*
 * Builds the HTML page behind an invitation link. InviteCode takes the room code from the query,
 * and InvitePage puts it with the host into a link for the installed game and, if asked, one for
 * the browser game. Page joins the pieces without escaping, so the code and host are checked
 * against narrow character sets before they reach it.
 */
#include "cloud/server/InvitePage.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace cloud {

namespace {

constexpr std::size_t kCodeLength = 6;
constexpr std::size_t kMaxHostLength = 255;

bool IsCodeChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Only characters that need no escaping in an HTML attribute or a URL's authority.
bool IsPlainHost(const std::string& host) {
    // A host that fails here is not an error: InvitePage puts localhost in its place.
    if (host.empty() || host.size() > kMaxHostLength)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

// The three arguments go in verbatim; a caller must pass ready HTML and no unchecked request text.
std::string Page(const std::string& title, const std::string& head, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + "</title>\n" + head +
           "<style>body{font-family:sans-serif;background:#1d6b3a;color:#fff;text-align:center;"
           "padding:3em 1em}a{color:#ffd84a;font-size:1.4em}code{font-size:1.6em;letter-spacing:.2em}</style>\n"
           "</head>\n<body>\n" +
           body + "</body>\n</html>\n";
}

} // namespace

std::optional<std::string> InviteCode(const std::string& query) {
    std::string_view rest(query);
    // Walks the parameters in place. "x=1&game=ab12cd" skips the first and returns "ab12cd"; a
    // trailing '&' leaves an empty rest, which ends the loop.
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view param = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (param.rfind("game=", 0) != 0)
            continue;
        std::string_view code = param.substr(5);
        // The first "game=" parameter decides: if its value is not six digits or lower-case
        // letters, the search ends, even if a good one follows. Nothing is percent-decoded, so an
        // escaped code is refused.
        if (code.size() != kCodeLength || !std::all_of(code.begin(), code.end(), IsCodeChar))
            return std::nullopt;
        return std::string(code);
    }
    return std::nullopt;
}

InvitePageReply InvitePage(const std::string& query, const std::string& host, bool browserLink) {
    auto code = InviteCode(query);
    // The error page does not repeat the query, whose text has not passed the check.
    if (!code)
        return InvitePageReply{400, Page("Bingo75 invitation", "",
                                         "<h1>Bingo75</h1>\n<p>This invitation has no valid room code. "
                                         "Ask for the link again.</p>\n")};
    // A quote or slash in the host would break out of the attribute or change the link's target,
    // hence the check before it is inserted.
    const std::string link = "bingo://" + (IsPlainHost(host) ? host : std::string("localhost")) + "?game=" + *code;
    // Same origin and a relative address: the browser game reaches the cloud that served it.
    const std::string browser =
        browserLink ? "<p><a id=\"play-in-browser\" href=\"/play/?game=" + *code + "\">Play in the browser</a></p>\n"
                    : "";
    const std::string missing = browserLink
                                    ? "<p>No Bingo75 on this device? Play in the browser: it opens this room, "
                                      "with nothing to install.</p>\n"
                                    : "<p>Nothing happens? Bingo75 is not installed on this device: install the game, "
                                      "then open this invitation again or type the room code in its multiplayer "
                                      "menu.</p>\n";
    // Without the browser game the page hands over to the installed one at once; with it, the
    // visitor chooses, so a device without the game is not left on a failed redirect.
    const std::string head =
        browserLink ? std::string() : "<meta http-equiv=\"refresh\" content=\"0; url=" + link + "\">\n";
    // The inserted pieces are fixed text, the checked code and the checked host. The link to the
    // installed game appears in both variants, while the automatic redirect in head is left out
    // when browserLink is set.
    return InvitePageReply{200, Page("Join my Bingo75 room", head,
                                     "<h1>Bingo75</h1>\n<p>You are invited to room <code>" + *code +
                                         "</code>.</p>\n<p><a href=\"" + link +
                                         "\">Open the room in Bingo75</a></p>\n" + browser + missing)};
}

} // namespace cloud
