// Room codes from the keyboard and from links, and the invitation address.

#include "social/EnlacesSala.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/GameManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// An empty codigo means that the text must be refused.
struct CasoCodigo {
    const char* texto;
    std::optional<std::string> codigo;
};

} // namespace

TEST(EnlacesSalaTest, TypedAndLinkedCodesAreTrimmedLowerCasedAndOnlySixOfZeroToNineAndAToZ) {
    // "ab12c" and "ab12cde" fail on length. "ab 2cd", "../abc", "ab/12c" and "ab%2Fc" are six
    // characters long, so only the check on each character can stop them. Blanks are trimmed at
    // the ends but not removed from the middle.
    const CasoCodigo casos[] = {
        {"ab12cd", "ab12cd"},     {"  AB12CD\t\n", "ab12cd"}, // fixable by trimming and lower case only
        {"Ab12Cd", "ab12cd"},     {"ab12c", std::nullopt},    {"ab12cde", std::nullopt},       {"ab 2cd", std::nullopt},
        {"../abc", std::nullopt}, // path-like: never reaches a document path
        {"ab/12c", std::nullopt}, {"ab%2Fc", std::nullopt},   {"ab12c\xC3\xA9", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Ctrl_PartidaOnline::NormalizarCodigo(c.texto), c.codigo) << "'" << c.texto << "'";
}

TEST(EnlacesSalaTest, OnlyGameLinksGiveTheirTextAfterTheParameterUnchanged) {
    // The host may be empty, but a path, a blank, a missing parameter, another scheme or a single
    // slash gives no code. "../../x" comes through as it stands: this step only extracts, and
    // NormalizarCodigo judges the code.
    const CasoCodigo casos[] = {
        {"bingo://127.0.0.1:47575?game=ab12cd", "ab12cd"},
        {"bingo://sala.example?game=AB12CD", "AB12CD"}, // checked where it is used
        {"bingo://?game=ab12cd", "ab12cd"},
        {"bingo://h?game=../../x", "../../x"},
        {"bingo://h/path?game=ab12cd", std::nullopt},
        {"bingo://h x?game=ab12cd", std::nullopt},
        {"bingo://h", std::nullopt},
        {"https://h?game=ab12cd", std::nullopt},
        {"bingo:/h?game=ab12cd", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EnlacesSala::CodigoDeEnlace(c.texto), c.codigo) << c.texto;
}

TEST(EnlacesSalaTest, TheInvitationIsTheCloudsPageWithTheCode) {
    EXPECT_EQ(EnlacesSala::DireccionInvitacion("ws://127.0.0.1:47575"), "http://127.0.0.1:47575/invite");
    // A secure socket address becomes a secure page address, and the closing slash is not doubled
    // before "invite".
    EXPECT_EQ(EnlacesSala::DireccionInvitacion("wss://cloud.example/"), "https://cloud.example/invite");
    EXPECT_EQ(EnlacesSala::EnlaceInvitacion("http://h:1/invite", "ab12cd"), "http://h:1/invite?game=ab12cd");
}

TEST(EnlacesSalaTest, AGameLinkIsKeptUntilTakenAndTheNewestWins) {
    // The pending link outlives a test, so one left by an earlier test is taken out first.
    EnlacesSala::TomarPendiente();
    int avisos = 0;
    auto c = EnlacesSala::LlegoEnlace().Connect([&] { ++avisos; });
    EnlacesSala::Instalar();
    ASSERT_TRUE(GameManager::DeepLinkHandler());
    EnlacesSala::Recibir("https://example.org/?game=ab12cd");
    EXPECT_FALSE(EnlacesSala::Pendiente());
    EnlacesSala::Recibir("bingo://h?game=aaaaaa");
    EnlacesSala::Recibir("bingo://h?game=bbbbbb");
    // The https link is ignored without a notice, so three links give two. The second game link
    // replaces the first, and taking it leaves nothing pending.
    EXPECT_EQ(avisos, 2);
    EXPECT_EQ(EnlacesSala::TomarPendiente(), std::optional<std::string>("bbbbbb"));
    EXPECT_FALSE(EnlacesSala::Pendiente());
    c.Disconnect();
    // The handler is global and returned by reference; clearing it keeps this test's installation
    // from reaching later ones.
    GameManager::DeepLinkHandler() = nullptr;
}
