// The autoplay options of the command line: --from-menu, --games and --bots.

#include "app/BingoCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the parser on the arguments as a program would receive them. An empty result means the
// options were accepted; a value is the exit code.
std::optional<int> Parse(std::vector<std::string> args, BingoOptions& o) {
    // The program name goes in before the pointers are collected, because inserting can move the
    // strings they point into. The arguments are this function's own copy, so the pointers last
    // through the call.
    args.insert(args.begin(), "bingo");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return ParseBingoCommandLine(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(LineaComandos, FromMenuTakesGamesCardsAndZeroToThreeBots) {
    BingoOptions o;
    // This tests that there is no exit code at all; an exit code of 0 would fail as well.
    EXPECT_FALSE(Parse({"--headless", "--autoplay", "--from-menu", "--games", "3", "--cards", "2", "--bots", "0",
                        "--seed", "1", "--trace", "-"},
                       o));
    EXPECT_TRUE(o.fromMenu);
    EXPECT_EQ(o.games, 3);
    EXPECT_EQ(o.cards, 2);
    EXPECT_EQ(o.bots, 0);
    // Fresh options, so the single game comes from the default and not from the 3 parsed above.
    BingoOptions porDefecto;
    EXPECT_FALSE(Parse({"--autoplay", "--from-menu"}, porDefecto));
    EXPECT_EQ(porDefecto.games, 1);
}

struct CasoMalo {
    const char* nombre;
    std::vector<std::string> args;
};

class LineaMala : public ::testing::TestWithParam<CasoMalo> {};

TEST_P(LineaMala, IsRefusedWithExitCodeTwo) {
    BingoOptions o;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto codigo = Parse(GetParam().args, o);
    // Both captures end before the first ASSERT, which would leave the test early and keep the
    // output redirected.
    testing::internal::GetCapturedStdout();
    const std::string error = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(codigo.has_value());
    EXPECT_EQ(*codigo, 2);
    EXPECT_FALSE(error.empty());
}

// Some values are wrong only in company: zero bots is accepted with --from-menu but refused
// without it, and --games needs the menu too. Four bots and zero games lie just outside their
// ranges.
INSTANTIATE_TEST_SUITE_P(Casos, LineaMala,
                         ::testing::Values(CasoMalo{"GamesWithoutFromMenu", {"--autoplay", "--games", "2"}},
                                           CasoMalo{"FromMenuWithoutAutoplay", {"--from-menu"}},
                                           CasoMalo{"ZeroGames", {"--autoplay", "--from-menu", "--games", "0"}},
                                           CasoMalo{"FourBots", {"--autoplay", "--from-menu", "--bots", "4"}},
                                           CasoMalo{"ZeroBotsWithoutTheMenu", {"--autoplay", "--bots", "0"}},
                                           CasoMalo{"TutorialFromTheMenu",
                                                    {"--autoplay", "--from-menu", "--mode", "tutorial"}}),
                         [](const auto& info) { return std::string(info.param.nombre); });

} // namespace
