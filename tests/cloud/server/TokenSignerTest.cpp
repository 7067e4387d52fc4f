// Session tokens: signed, expiring, bound to the server key.

#include "cloud/server/TokenSigner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

TEST(TokenSigner, ValidTokenGivesThePlayerUntilItExpires) {
    cloud::TokenSigner signer(std::string(32, 'k'), 3600);
    std::string token = signer.Issue("player1", 1000);
    auto uid = signer.Verify(token, 1000);
    ASSERT_TRUE(uid.Ok());
    EXPECT_EQ(*uid, "player1");
    // The lifetime of 3600 counts from the issue time, so a token issued at 1000 is good through
    // 4599 and refused from 4600 on, the first second outside it.
    EXPECT_TRUE(signer.Verify(token, 4599).Ok());
    auto expired = signer.Verify(token, 4600);
    ASSERT_FALSE(expired.Ok());
    EXPECT_EQ(expired.Err().code, "unauthenticated");
}

namespace {

// The same signature bytes written with non-zero unused trailing bits.
std::string NonCanonical(std::string token) {
    // The token must not be empty. Stepping the last character to its neighbour, 'A' to 'B' for
    // one, keeps the text's length and alters only its end.
    char& last = token.back();
    last = static_cast<char>(last == 'A' ? 'B' : last == 'Q' ? 'R' : last + 1);
    return token;
}

} // namespace

TEST(TokenSigner, ForgedOrForeignTokensAreRefused) {
    cloud::TokenSigner signer(std::string(32, 'k'), 3600);
    cloud::TokenSigner other(std::string(32, 'q'), 3600);
    std::string token = signer.Issue("player1", 1000);
    // The player2 payload from the other signer, cut before its dot, is joined to the dot and
    // signature of the player1 token, so the two halves never belonged together.
    std::string payloadSwapped =
        other.Issue("player2", 1000).substr(0, other.Issue("player2", 1000).find('.')) + token.substr(token.find('.'));
    // Each entry is checked at 1000, when the genuine token is still valid, so expiry cannot be
    // the reason for a refusal.
    for (const std::string& bad : {other.Issue("player1", 1000), payloadSwapped, std::string("nodot"), std::string("."),
                                   token + "x", std::string("%%%.%%%"), NonCanonical(token)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(signer.Verify(bad, 1000).Ok());
    }
}

TEST(TokenSigner, KeyFileIsMadeOnceAndKeptPrivate) {
    auto dir = std::filesystem::temp_directory_path() / ("bingo-key-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The folder was just removed and is not made again here, so the call has to create it as well
    // as the key.
    auto first = cloud::TokenSigner::LoadOrCreateKeyFile(dir / "server.key");
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(first->size(), 32u);
    auto second = cloud::TokenSigner::LoadOrCreateKeyFile(dir / "server.key");
    ASSERT_TRUE(second.Ok());
    EXPECT_EQ(*first, *second);
    auto perms = std::filesystem::status(dir / "server.key").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    // A damaged key file is an error, never a silently different key.
    std::ofstream(dir / "server.key") << "short";
    // The temporary stream closed at the end of its statement, so the file now holds five bytes in
    // place of the 32-byte key.
    EXPECT_FALSE(cloud::TokenSigner::LoadOrCreateKeyFile(dir / "server.key").Ok());
    std::filesystem::remove_all(dir);
}
