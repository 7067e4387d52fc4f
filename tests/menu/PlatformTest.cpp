/*
 * Checks which addresses may be opened, how file URIs become paths and whether a TCP port answers.
 * The opener test puts a lambda in place of the system's opener, while the port test uses a real
 * loopback socket.
 */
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
        {"https://example.org/page", true}, {"HTTP://example.org", true},
        {"http://example.org/a?b=c", true}, {"https://", false},
        {"https:///etc/passwd", false},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},     {"", false},
        {"https://example.org/a b", false}, {"https://example.org/\n--flag", false},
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
    // The lambda refers to the local abierta, so it must be removed before the test returns.
    platform::SetUrlOpener(nullptr);
}

} // namespace

#include "platform/FileChooser.h"
#include "platform/TcpProbe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(FileChooserTest, PortalFileUrisBecomePaths) {
    // Escapes are decoded, %20 to a space and %23 to #. A malformed one such as %zz rejects the
    // whole URI.
    const std::pair<std::string, std::optional<std::string>> casos[] = {
        {"file:///home/ana/Pictures/yo.png", "/home/ana/Pictures/yo.png"},
        {"file:///home/ana/Mis%20fotos/a%23b.jpg", "/home/ana/Mis fotos/a#b.jpg"},
        {"https://example.com/x.png", std::nullopt},
        {"file://", std::nullopt},
        {"file:///bad%zz", std::nullopt},
    };
    for (const auto& [uri, esperado] : casos)
        EXPECT_EQ(platform::PathFromFileUri(uri), esperado) << uri;
}

TEST(TcpProbeTest, AListeningPortIsReachableAndAClosedOneIsNot) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays 0 from the zeroed struct, so the system picks a free one and getsockname
    // reads it back.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections to a listening socket by itself, so no accept is needed.
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const unsigned short port = ntohs(addr.sin_port);
    EXPECT_TRUE(platform::TcpReachable("127.0.0.1", port, std::chrono::milliseconds(500)));
    close(s);
    EXPECT_FALSE(platform::TcpReachable("127.0.0.1", port, std::chrono::milliseconds(500)));
}

} // namespace
