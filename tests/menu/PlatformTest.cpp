#include "platform/OpenUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CasoUrl {
    const char* url;
    bool abre;
};

TEST(PlatformOpenUrl, OnlyWebAddressesWithAHostAreHandedToTheSystem) {
    const CasoUrl casos[] = {
        {"https://example.org/page", true},
        {"HTTP://example.org", true},
        {"http://example.org/a?b=c", true},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--flag", false},
        {"ftp://example.org", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(platform::IsOpenableUrl(c.url), c.abre) << c.url;
}

TEST(PlatformOpenUrl, RefusedAddressNeverReachesTheOpener) {
    std::string abierta;
    platform::SetUrlOpener([&](const std::string& url) {
        abierta = url;
        return true;
    });
    EXPECT_FALSE(platform::OpenUrl("file:///home"));
    EXPECT_TRUE(abierta.empty());
    EXPECT_TRUE(platform::OpenUrl("https://example.org"));
    EXPECT_EQ(abierta, "https://example.org");
    platform::SetUrlOpener(nullptr);
}

} // namespace
