// The page's cloud address: the origin that served the page, over wss:// when it came by https.

#include "cloud/client/BrowserSocket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(SessionUrlTest, ThePagesOriginGivesTheSessionAddress) {
    const struct {
        const char* page;
        std::optional<std::string> session;
    } cases[] = {
        {"http://127.0.0.1:47575/play/?game=ab12cd", "ws://127.0.0.1:47575/v0/ws"},
        {"https://bingo.example.org/play/", "wss://bingo.example.org/v0/ws"},
        {"HTTPS://bingo.example.org:8443/play/index.html#x", "wss://bingo.example.org:8443/v0/ws"},
        {"http://[::1]:47575/play/", "ws://[::1]:47575/v0/ws"},
        {"http://host?game=ab12cd", "ws://host/v0/ws"},
        {"https://user:secret@bingo.example.org/play/", "wss://bingo.example.org/v0/ws"},
        {"file:///home/player/index.html", std::nullopt},
        {"ws://127.0.0.1:47575/", std::nullopt},
        {"http:///play/", std::nullopt},
        {"http://:47575/play/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::SessionUrlForPage(c.page), c.session) << c.page;
}
