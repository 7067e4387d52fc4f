// Properties over many seeds: every card is valid, every drum gives 75 distinct balls,
// and every prize test agrees with the cells it reports, checked against a separate
// reading of the card built from a plain set of drawn numbers.
#include "rules/Bingo.h"
#include "rules/Carton.h"
#include "rules/MesaBingo.h"
#include "rules/SeededRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// Seeds run from 1, so each run repeats the same games and a seed named in a failure can be
// replayed. The card test uses ten times as many.
constexpr uint64_t kSeeds = 300;

using Cells = std::vector<PosicionCasilla>;

// The card as the oracle sees it: which cells are done, from the set of drawn numbers.
struct Oracle {
    std::array<std::array<bool, 5>, 5> done{};

    // The centre is done whatever has been drawn; any other cell needs its number in the set. The
    // card's own completion tests are not called, so an error there can't hide itself here.
    Oracle(const Carton& carton, const std::set<int32_t>& drawn) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                const int32_t n = carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)];
                done[static_cast<size_t>(r)][static_cast<size_t>(c)] = (r == 2 && c == 2) || drawn.count(n) > 0;
            }
    }
    bool At(int r, int c) const { return done[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
    // True for an empty list, so Expected passes in only lists that hold cells.
    bool All(const Cells& cells) const {
        for (const auto& p : cells)
            if (!At(p.iFila, p.iColumna))
                return false;
        return true;
    }

    // Returns the cells a prize should report, in reporting order except for outline. An empty
    // result means that the prize is not met.
    Cells Expected(ePremio p) const {
        Cells out;
        const Cells asc{{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}};
        const Cells desc{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
        Cells border;
        Cells whole;
        // Goes row by row, unlike the walk around the edge that the card reports, so the two can
        // be compared only without regard to order.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                if (r == 0 || r == 4 || c == 0 || c == 4)
                    border.push_back({r, c});
        // Columns on the outside, to match the order in which the card lists a full card.
        for (int c = 0; c < 5; ++c)
            for (int r = 0; r < 5; ++r)
                whole.push_back({r, c});
        switch (p) {
        case ePremio::line:
            // Every complete row is appended, so two of them give ten cells and not just the first
            // five.
            for (int r = 0; r < 5; ++r) {
                Cells row;
                for (int c = 0; c < 5; ++c)
                    row.push_back({r, c});
                if (All(row))
                    out.insert(out.end(), row.begin(), row.end());
            }
            break;
        case ePremio::column:
            for (int c = 0; c < 5; ++c) {
                Cells col;
                for (int r = 0; r < 5; ++r)
                    col.push_back({r, c});
                if (All(col))
                    out.insert(out.end(), col.begin(), col.end());
            }
            break;
        // Ascending is tried first, so it alone is returned when both diagonals are complete.
        case ePremio::diagonal: out = All(asc) ? asc : All(desc) ? desc : Cells{}; break;
        case ePremio::corners:
            if (At(0, 0) && At(0, 4) && At(4, 0) && At(4, 4))
                out = {{0, 0}, {0, 4}, {4, 0}, {4, 4}};
            break;
        case ePremio::outline:
            if (All(border))
                out = border; // same cells; their order is checked elsewhere
            break;
        case ePremio::bingo:
            if (All(whole))
                out = whole;
            break;
        case ePremio::custom_bingo: break;
        }
        return out;
    }
};

// A multiset ignores order but keeps repeats, so a cell reported twice still makes the comparison
// fail.
std::multiset<std::pair<int32_t, int32_t>> AsSet(const Cells& cells) {
    std::multiset<std::pair<int32_t, int32_t>> s;
    for (const auto& p : cells)
        s.insert({p.iFila, p.iColumna});
    return s;
}

} // namespace

TEST(RulesProperty, EveryGeneratedCardIsValid) {
    for (uint64_t seed = 1; seed <= kSeeds * 10; ++seed) {
        SeededRandom random(seed);
        Carton carton;
        carton.IniciarAmericanoAleatorio(random);
        std::set<int32_t> all;
        for (int c = 0; c < 5; ++c) {
            // A set drops repeats, so reaching the full count of five, or four in the centre
            // column, proves that the numbers differ.
            std::set<int32_t> column;
            for (int r = 0; r < 5; ++r) {
                const int32_t n = carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)];
                if (r == 2 && c == 2) {
                    ASSERT_EQ(n, 0) << "seed " << seed;
                    // The centre must skip the range checks, since its 0 lies below column 2's
                    // lowest number, 31.
                    continue;
                }
                // Column 3, for example, may hold 46 to 60.
                ASSERT_GE(n, 15 * c + 1) << "seed " << seed << " cell " << r << "," << c;
                ASSERT_LE(n, 15 * c + 15) << "seed " << seed << " cell " << r << "," << c;
                column.insert(n);
                all.insert(n);
            }
            ASSERT_EQ(column.size(), c == 2 ? 4u : 5u) << "seed " << seed << " column " << c;
        }
        ASSERT_EQ(all.size(), 24u) << "seed " << seed;
    }
}

TEST(RulesProperty, EveryDrumDrawsSeventyFiveDistinctBallsThenReportsEmpty) {
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SeededRandom random(seed);
        Bingo bingo;
        bingo.Iniciar(75);
        std::set<int32_t> seen;
        for (int i = 0; i < 75; ++i) {
            const int32_t ball = bingo.SacarBola(random);
            ASSERT_GE(ball, 1) << "seed " << seed;
            ASSERT_LE(ball, 75) << "seed " << seed;
            // insert reports false in second when the ball was already there, so a repeat is
            // caught on the draw that makes it.
            ASSERT_TRUE(seen.insert(ball).second) << "seed " << seed << " ball " << ball;
            // A draw moves one ball from one list to the other, so the sizes add up to 75 after
            // each one.
            ASSERT_EQ(bingo.lBolasSalidas.size() + bingo.lBolasRestantes.size(), 75u);
        }
        // Asked twice, to show that drawing from an empty drum leaves it empty and still answering
        // -1.
        ASSERT_EQ(bingo.SacarBola(random), -1) << "seed " << seed;
        ASSERT_EQ(bingo.SacarBola(random), -1) << "seed " << seed;
    }
}

TEST(RulesProperty, EveryBallIsEquallyLikelyAtEachDraw) {
    // First and 40th ball over many games: a biased pick (never the last position, say)
    // leaves some numbers far from their expected share.
    constexpr int kGames = 7500;
    // 76 slots let the ball number be the index; slot 0 stays unused.
    std::array<int, 76> first{};
    std::array<int, 76> fortieth{};
    for (int g = 0; g < kGames; ++g) {
        // Each game has its own seed, so the counts compare separate games and not successive
        // draws of one.
        SeededRandom random(static_cast<uint64_t>(g) + 1);
        Bingo bingo;
        bingo.Iniciar(75);
        ++first[static_cast<size_t>(bingo.SacarBola(random))];
        // The first ball is already out; i from 2 to 39 takes 38 more, which makes the next draw
        // the 40th.
        for (int i = 2; i < 40; ++i)
            bingo.SacarBola(random);
        ++fortieth[static_cast<size_t>(bingo.SacarBola(random))];
    }
    for (int n = 1; n <= 75; ++n) {
        // Expected 100 each; the bounds are about five standard deviations wide.
        EXPECT_GT(first[static_cast<size_t>(n)], 50) << n;
        EXPECT_LT(first[static_cast<size_t>(n)], 150) << n;
        EXPECT_GT(fortieth[static_cast<size_t>(n)], 50) << n;
        EXPECT_LT(fortieth[static_cast<size_t>(n)], 150) << n;
    }
}

TEST(RulesProperty, EveryNumberOfAColumnReachesEveryRow) {
    // A row's cell takes one of 15 numbers, so 15000 cards give each number about 15000 / 15 =
    // 1000 hits.
    constexpr int kCards = 15000;
    // Slot 0 collects the centre's zeros from row 2 and is never checked.
    std::array<std::array<int, 76>, 5> counts{}; // [row][number]
    for (int i = 0; i < kCards; ++i) {
        SeededRandom random(static_cast<uint64_t>(i) + 1);
        Carton carton;
        carton.IniciarAmericanoAleatorio(random);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                ++counts[static_cast<size_t>(r)]
                        [static_cast<size_t>(carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)])];
    }
    for (int r = 0; r < 5; ++r)
        for (int n = 1; n <= 75; ++n) {
            if (r == 2 && n >= 31 && n <= 45)
                continue; // the centre cell holds no number
            // Expected 1000 each.
            EXPECT_GT(counts[static_cast<size_t>(r)][static_cast<size_t>(n)], 850) << "row " << r << " number " << n;
            EXPECT_LT(counts[static_cast<size_t>(r)][static_cast<size_t>(n)], 1150) << "row " << r << " number " << n;
        }
}

TEST(RulesProperty, EveryPrizeTestAgreesWithItsCellsThroughWholeGames) {
    const std::vector<ePremio> offered{ePremio::line,    ePremio::column,  ePremio::diagonal,
                                       ePremio::corners, ePremio::outline, ePremio::bingo};
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        // One generator makes the card and then draws the balls, so the order of these calls is
        // part of what a seed stands for.
        SeededRandom random(seed);
        Carton carton;
        carton.IniciarAmericanoAleatorio(random);
        MesaBingo mesa;
        mesa.bingo.Iniciar(75);
        std::set<int32_t> drawn;
        // Indexed by the prize's numeric value, so the six offered prizes must have values from 0
        // to 5.
        bool wasMet[6] = {};
        // Every check below runs after each of the 75 balls, which covers the exact ball that
        // completes a prize.
        for (int ball = mesa.bingo.SacarBola(random); ball != -1; ball = mesa.bingo.SacarBola(random)) {
            drawn.insert(ball);
            // Rebuilt from the full set each time, so no mistake can carry over from an earlier
            // ball.
            const Oracle oracle(carton, drawn);
            std::vector<ePremio> expectedMet;
            for (ePremio p : offered) {
                const Cells cells = carton.ObtListaCasillasPremio(p, mesa);
                const Cells expected = oracle.Expected(p);
                const bool met = carton.SeCumplePremio(p, mesa);
                ASSERT_EQ(met, !expected.empty()) << "seed " << seed << " prize " << ObtNombrePremio(p);
                ASSERT_EQ(met, !cells.empty()) << "seed " << seed << " prize " << ObtNombrePremio(p);
                // Only the outline's order differs between the two sides; the other prizes must
                // match cell by cell.
                if (p == ePremio::outline)
                    ASSERT_EQ(AsSet(cells), AsSet(expected)) << "seed " << seed;
                else
                    ASSERT_EQ(cells, expected) << "seed " << seed << " prize " << ObtNombrePremio(p);
                for (const auto& cell : cells)
                    ASSERT_TRUE(carton.CasillaCompleta(cell.iFila, cell.iColumna, mesa));
                // Holds for prizes not met as well, because an empty list of cells counts as
                // complete.
                ASSERT_EQ(carton.ComprobarPosiciones(cells, mesa), true);
                const auto index = static_cast<size_t>(p);
                // Balls never go back into the drum during a game, so a prize may change from not
                // met to met but not the other way.
                ASSERT_TRUE(met || !wasMet[index]) << "a prize met stays met as balls come, seed " << seed;
                wasMet[index] = met;
                if (met)
                    expectedMet.push_back(p);
            }
            // expectedMet was filled in offered order, so this checks the order of the answer as
            // well as its contents.
            ASSERT_EQ(carton.CalcularPremios(offered, mesa), expectedMet) << "seed " << seed;
        }
        ASSERT_TRUE(carton.ComprobarBingo(mesa)) << "after every ball the card is full, seed " << seed;
    }
}
