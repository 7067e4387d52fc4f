/*
 * Checks which prizes a card meets for a given set of drawn balls, and which cells it reports for
 * each. Draw turns a five-row picture into balls on a MesaBingo, and the card then reads that
 * table's drawn list to decide which cells are complete. SeCumplePremio, ObtListaCasillasPremio
 * and CalcularPremios are asked about the same state and must agree. Cell lists are compared in
 * order, so the helpers that build expected lists fix the order as well as the cells. The last
 * tests cover the current table, a shared static pointer that is used when no table is passed.
 */
#include "rules/Carton.h"

#include "rules/MesaBingo.h"
#include "rules/SeededRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<PosicionCasilla>;

// CalcularPremios answers in the order it is asked, so the met lists in the cases below must
// follow this order. custom_bingo is absent because no card here ever meets it.
constexpr std::array<ePremio, 6> kOfrecidos = {ePremio::line,    ePremio::column,  ePremio::diagonal,
                                               ePremio::corners, ePremio::outline, ePremio::bingo};

// Card whose cell [r][c] holds 15c + r + 1, so every number names its cell.
Carton FixedCard() {
    Carton carton;
    // For example, row 1 of column 3 holds 15 * 3 + 1 + 1 = 47. The centre would be 33 but is 0,
    // the mark of the free cell.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)] = (r == 2 && c == 2) ? 0 : 15 * c + r + 1;
    return carton;
}

// Draws the numbers of the cells marked 'X' in five rows of five characters.
void Draw(MesaBingo& mesa, const Carton& carton, const std::array<const char*, 5>& rows) {
    // Only numbers above 0 become balls, so an X on the centre adds nothing. Inserting at the
    // front makes the last marked cell the newest ball, as in a real drawn list.
    std::vector<int32_t> balls;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (rows[static_cast<size_t>(r)][c] == 'X' &&
                carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)] > 0)
                balls.insert(balls.begin(), carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    // Iniciar has to come first because it empties the drawn list; the other way round the balls
    // would be lost.
    mesa.bingo.Iniciar(75);
    mesa.bingo.EstablecerBolasSalidas(balls);
}

// Cells run left to right, the order in which a completed line is reported. The centre is listed
// like any other cell of its row.
Cells Row(int r) {
    Cells v;
    for (int c = 0; c < 5; ++c)
        v.push_back({r, c});
    return v;
}

// Cells run top to bottom, the order in which a completed column is reported.
Cells Col(int c) {
    Cells v;
    for (int r = 0; r < 5; ++r)
        v.push_back({r, c});
    return v;
}

// Order and repeats are kept: joining rows 0 and 3 gives ten cells with row 0 first.
Cells Join(std::initializer_list<Cells> parts) {
    Cells v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Starts at the bottom left and climbs to the top right.
const Cells kAscending{{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}};
const Cells kDescending{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
const Cells kCorners{{0, 0}, {0, 4}, {4, 0}, {4, 4}};
// Walks down the left side, along the bottom, up the right side and back along the top, so each
// corner appears once: 16 cells.
const Cells kOutline{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3},
                     {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}, {0, 3}, {0, 2}, {0, 1}};

// One picture of drawn cells with the prizes it must give. The name also becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct PrizeCase {
    const char* name;
    std::array<const char*, 5> drawn;
    std::vector<ePremio> met; // in offered order
    int drawnCount;           // ball numbers the pattern needs
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside PrizeCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const PrizeCase& c, std::ostream* os) { *os << c.name; }

class CartonPrize : public ::testing::TestWithParam<PrizeCase> {};

} // namespace

TEST_P(CartonPrize, MeetsExactlyTheExpectedPrizes) {
    const PrizeCase& pc = GetParam();
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, pc.drawn);
    // Guards the picture itself: a wrongly marked row or a ball that was left out changes the
    // count before any prize is judged.
    EXPECT_EQ(static_cast<int>(mesa.bingo.lBolasSalidas.size()), pc.drawnCount);

    // The yes-or-no answer and the cell list are checked separately, since a prize is met exactly
    // when its list has cells.
    for (ePremio p : kOfrecidos) {
        const bool expected = std::find(pc.met.begin(), pc.met.end(), p) != pc.met.end();
        EXPECT_EQ(carton.SeCumplePremio(p, mesa), expected) << ObtNombrePremio(p);
        EXPECT_EQ(carton.ObtListaCasillasPremio(p, mesa).empty(), !expected) << ObtNombrePremio(p);
    }
    const std::vector<ePremio> offered(kOfrecidos.begin(), kOfrecidos.end());
    EXPECT_EQ(carton.CalcularPremios(offered, mesa), pc.met);
}

using P = ePremio;
// One picture often meets several prizes: the full border also completes a line, a column and the
// corners, but no diagonal, as the inner cells are open. Without cell (4, 4) the top row and left
// column still stand while corners and outline are lost. Without inner cell (3, 3) only the
// descending diagonal breaks, so diagonal is still met through the ascending one.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CartonPrize,
    ::testing::Values(
        PrizeCase{"NothingDrawn", {".....", ".....", ".....", ".....", "....."}, {}, 0},
        PrizeCase{"TopRow", {"XXXXX", ".....", ".....", ".....", "....."}, {P::line}, 5},
        PrizeCase{"TopRowMissingOne", {"XXXX.", ".....", ".....", ".....", "....."}, {}, 4},
        PrizeCase{"CentreRowNeedsFour", {".....", ".....", "XX.XX", ".....", "....."}, {P::line}, 4},
        PrizeCase{"CentreColumnNeedsFour", {"..X..", "..X..", ".....", "..X..", "..X.."}, {P::column}, 4},
        PrizeCase{"LastColumn", {"....X", "....X", "....X", "....X", "....X"}, {P::column}, 5},
        PrizeCase{"AscendingDiagonalNeedsFour", {"....X", "...X.", ".....", ".X...", "X...."}, {P::diagonal}, 4},
        PrizeCase{"DescendingDiagonalNeedsFour", {"X....", ".X...", ".....", "...X.", "....X"}, {P::diagonal}, 4},
        PrizeCase{"DiagonalMissingOne", {"X....", ".X...", ".....", "...X.", "....."}, {}, 3},
        PrizeCase{"CornersNeedFour", {"X...X", ".....", ".....", ".....", "X...X"}, {P::corners}, 4},
        PrizeCase{"ThreeCorners", {"X...X", ".....", ".....", ".....", "X...."}, {}, 3},
        PrizeCase{"OutlineNeedsSixteen",
                  {"XXXXX", "X...X", "X...X", "X...X", "XXXXX"},
                  {P::line, P::column, P::corners, P::outline},
                  16},
        PrizeCase{"OutlineMissingOneSide", {"XXXXX", "X...X", "X...X", "X...X", "XXXX."}, {P::line, P::column}, 15},
        PrizeCase{"WholeCardNeedsTwentyFour",
                  {"XXXXX", "XXXXX", "XX.XX", "XXXXX", "XXXXX"},
                  {P::line, P::column, P::diagonal, P::corners, P::outline, P::bingo},
                  24},
        PrizeCase{"WholeCardMissingInnerCell",
                  {"XXXXX", "XXXXX", "XX.XX", "XXX.X", "XXXXX"},
                  {P::line, P::column, P::diagonal, P::corners, P::outline},
                  23}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CartonPrizeCells, BothDiagonalsGiveOnlyTheAscendingOne) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"X...X", ".X.X.", ".....", ".X.X.", "X...X"});
    EXPECT_TRUE(carton.ComprobarDiagonalIzqDerAscendente(mesa));
    EXPECT_TRUE(carton.ComprobarDiagonalIzqDerDescendente(mesa));
    // Both diagonals are complete, yet only five cells come back, because the ascending one takes
    // precedence.
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::diagonal, mesa), kAscending);
}

TEST(CartonPrizeCells, DescendingDiagonalAloneIsReturned) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"X....", ".X...", ".....", "...X.", "....X"});
    EXPECT_FALSE(carton.ComprobarDiagonalIzqDerAscendente(mesa));
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::diagonal, mesa), kDescending);
}

TEST(CartonPrizeCells, TwoRowsGiveTenCellsTopRowFirstButOneLinePrize) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", ".....", ".....", "XXXXX", "....."});
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::line, mesa), Join({Row(0), Row(3)}));
    // A prize is tested once per entry in the list asked about, so a second complete row adds
    // cells but not a second line.
    EXPECT_EQ(carton.CalcularPremios({ePremio::line, ePremio::column}, mesa), std::vector<ePremio>{ePremio::line});
}

TEST(CartonPrizeCells, ColumnsInAscendingOrderIncludingCentre) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"..X.X", "..X.X", "....X", "..X.X", "..X.X"});
    // Column 2 is complete with four balls, and its free centre is still among the reported cells.
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::column, mesa), Join({Col(2), Col(4)}));
}

TEST(CartonPrizeCells, CornersOutlineAndWholeCardInTheirOwnOrder) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::corners, mesa), kCorners);
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::outline, mesa), kOutline);
    // The whole card is listed column by column, while five complete lines list the same 25 cells
    // row by row.
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::bingo, mesa), Join({Col(0), Col(1), Col(2), Col(3), Col(4)}));
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::line, mesa), Join({Row(0), Row(1), Row(2), Row(3), Row(4)}));
}

TEST(CartonPrizeTests, SingleRowAndColumnTestsFollowTheirIndex) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    // Row 2 and column 1 cross at (2, 1). Using different indices catches a test that mixes up
    // rows and columns.
    Draw(mesa, carton, {".X...", ".X...", "XXXXX", ".X...", ".X..."});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(carton.ComprobarFila(i, mesa), i == 2) << i;
        EXPECT_EQ(carton.ComprobarColumna(i, mesa), i == 1) << i;
    }
}

TEST(CartonPrizeTests, IndicesOffTheCardAreNeverComplete) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    for (int i : {-1, 5, 100}) {
        EXPECT_FALSE(carton.ComprobarFila(i, mesa)) << i;
        EXPECT_FALSE(carton.ComprobarColumna(i, mesa)) << i;
        EXPECT_FALSE(carton.CasillaCompleta(i, 0, mesa)) << i;
        // Cell (0, 0) is complete here, so the answer hangs on the second cell, whose column is
        // off the card.
        EXPECT_FALSE(carton.ComprobarPosiciones({{0, 0}, {0, i}}, mesa)) << i;
    }
}

TEST(CartonPrizeTests, ComprobarPosicionesTestsEveryListedCell) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"X....", ".....", ".....", ".....", "....X"});
    EXPECT_TRUE(carton.ComprobarPosiciones({{2, 2}}, mesa)) << "the free centre is always complete";
    EXPECT_TRUE(carton.ComprobarPosiciones({{0, 0}, {4, 4}, {2, 2}}, mesa));
    EXPECT_FALSE(carton.ComprobarPosiciones({{0, 0}, {4, 4}, {0, 1}}, mesa));
    // With no cell to fail, the answer is true. An empty list therefore says nothing about whether
    // a prize is met.
    EXPECT_TRUE(carton.ComprobarPosiciones({}, mesa));
}

TEST(CartonPrizeTests, NewRandomCardMeetsNothingButItsCentre) {
    Carton carton;
    SeededRandom random(17);
    carton.IniciarAmericanoAleatorio(random);
    MesaBingo mesa;
    mesa.bingo.Iniciar(75);
    // The drum is full but no ball is out, so a random card has just its free centre complete, too
    // little for any pattern.
    for (int v = 0; v <= 6; ++v)
        EXPECT_FALSE(carton.SeCumplePremio(static_cast<ePremio>(v), mesa)) << v;
    EXPECT_TRUE(carton.ComprobarPosiciones({{2, 2}}, mesa));
}

TEST(CartonPrizeTests, BallsOffTheCardAndDrawOrderDoNotMatter) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    // Row 1 holds 2, 17, 32, 47, 62; the rest are not on this row.
    mesa.bingo.EstablecerBolasSalidas({62, 10, 2, 75, 47, 33, 17, 32});
    // Three of the eight balls, 10, 75 and 33, are not on this card. 33 would be the centre's
    // number, but that cell holds 0.
    EXPECT_TRUE(carton.ComprobarFila(1, mesa));
    EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::line, mesa), Row(1));
}

// A card that was never made holds only zeros, which the cell rule alone would read as a
// full card: it must meet nothing.
TEST(CartonPrizeTests, CardNeverMadeMeetsNoPrize) {
    const Carton carton;
    MesaBingo mesa;
    mesa.bingo.Iniciar(75);
    SeededRandom random(4);
    // With every ball out, a lack of balls can't explain a refusal; the card must be refused
    // because it was never made.
    while (mesa.bingo.SacarBola(random) != -1) {}
    for (int v = 0; v <= 6; ++v) {
        EXPECT_FALSE(carton.SeCumplePremio(static_cast<ePremio>(v), mesa)) << v;
        EXPECT_TRUE(carton.ObtListaCasillasPremio(static_cast<ePremio>(v), mesa).empty()) << v;
    }
    // Even the centre, complete on any made card, doesn't count here.
    EXPECT_FALSE(carton.ComprobarPosiciones({{2, 2}}, mesa));
    EXPECT_TRUE(carton.CalcularPremios({kOfrecidos.begin(), kOfrecidos.end()}, mesa).empty());
}

class CartonUnknownPrize : public ::testing::TestWithParam<int32_t> {};

TEST_P(CartonUnknownPrize, IsNeverMetAndHasNoCells) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    const auto premio = static_cast<ePremio>(GetParam());
    EXPECT_FALSE(carton.SeCumplePremio(premio, mesa));
    EXPECT_TRUE(carton.ObtListaCasillasPremio(premio, mesa).empty());
    // An unknown value is skipped without ending the search, so the line after it is still found.
    EXPECT_EQ(carton.CalcularPremios({premio, ePremio::line}, mesa), std::vector<ePremio>{ePremio::line});
}

INSTANTIATE_TEST_SUITE_P(Values, CartonUnknownPrize, ::testing::Values(-1, 7, 42, INT32_MIN));

TEST(CartonCalcularPremios, EmptyListGivesEmptyList) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    EXPECT_TRUE(carton.CalcularPremios({}, mesa).empty());
}

TEST(CartonCalcularPremios, KeepsListOrderAndRepeats) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    // The card is full, so bingo appears twice in the answer as it does in the request, while
    // custom_bingo drops out.
    const std::vector<ePremio> asked{ePremio::bingo, ePremio::line, ePremio::bingo, ePremio::custom_bingo};
    EXPECT_EQ(carton.CalcularPremios(asked, mesa),
              (std::vector<ePremio>{ePremio::bingo, ePremio::line, ePremio::bingo}));
}

TEST(CartonCalcularPremios, ReturnsOnlyAvailablePrizesThatAreMet) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    Draw(mesa, carton, {"XXXXX", "X...X", "X...X", "X...X", "XXXXX"});
    // line was taken by someone else: only what is still offered counts.
    const std::vector<ePremio> available{ePremio::column, ePremio::diagonal, ePremio::corners, ePremio::outline,
                                         ePremio::bingo};
    // The top row also completes a line, but a prize that isn't in the list passed in is not
    // returned.
    EXPECT_EQ(carton.CalcularPremios(available, mesa),
              (std::vector<ePremio>{ePremio::column, ePremio::corners, ePremio::outline}));
}

TEST(CartonTableOnScreen, CellsWithoutTableComeFromTheCurrentTable) {
    const Carton carton = FixedCard();
    {
        // The inner block ends the table's life while the card lives on, so the effect of its
        // destruction can be checked.
        MesaBingo mesa;
        Draw(mesa, carton, {"XXXXX", ".....", ".....", ".....", "....."});
        // Its top row is already complete on this table, but the table has not been made current,
        // so the overload without a table finds nothing.
        EXPECT_TRUE(carton.ObtListaCasillasPremio(ePremio::line).empty()) << "no table registered yet";
        MesaBingo::EstablecerMesaActual(&mesa);
        EXPECT_EQ(MesaBingo::ObtMesaActual(), &mesa);
        EXPECT_EQ(carton.ObtListaCasillasPremio(ePremio::line), Row(0));
        EXPECT_TRUE(carton.ObtListaCasillasPremio(ePremio::column).empty());
    }
    EXPECT_EQ(MesaBingo::ObtMesaActual(), nullptr) << "a destroyed table is no longer current";
    // With no current table the overload returns an empty list instead of reading the destroyed
    // one.
    EXPECT_TRUE(carton.ObtListaCasillasPremio(ePremio::line).empty());
}

TEST(CartonTableOnScreen, DestroyingAnotherTableKeepsTheCurrentOne) {
    MesaBingo current;
    MesaBingo::EstablecerMesaActual(&current);
    { MesaBingo old; }
    // A destructor may clear the current table only if it is the one being destroyed; otherwise
    // closing an old table would unset the new one.
    EXPECT_EQ(MesaBingo::ObtMesaActual(), &current);
    // The pointer is static and outlives the test, so it is cleared before the next one runs.
    MesaBingo::EstablecerMesaActual(nullptr);
}
