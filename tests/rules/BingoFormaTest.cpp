/*
 * Checks custom bingo shapes from two sides: whether a card meets a shape, and whether a shape can
 * be read from JSON. For the first, the tests put a shape on a table, mark balls as drawn and ask
 * the card, which compares the shape's cells with its own numbers. Small helpers build the shape
 * from text rows and a card with predictable numbers, so the balls can be worked out by hand. For
 * the second, CargarBingoForma is given documents and must return either a shape or an error that
 * names the problem.
 */
#include "rules/BingoForma.h"

#include "rules/Carton.h"
#include "rules/MesaBingo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Turns each 'X' into a set flag and any other character into a clear one. Row count and row
// length are taken as given, with no padding or check, which is what lets the malformed cases
// below be built.
BingoForma Shape(const std::vector<std::string>& rows) {
    BingoForma forma{1, "test", {}};
    for (const auto& row : rows) {
        linea l;
        for (char ch : row)
            l.lCasilla.push_back(ch == 'X');
        forma.lLineas.push_back(l);
    }
    return forma;
}

// [r][c] = 15c + r + 1, free centre.
Carton FixedCard() {
    Carton carton;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)] = (r == 2 && c == 2) ? 0 : 15 * c + r + 1;
    return carton;
}

// Draws the card's own numbers except those in the missing cells. With an empty list that is the
// whole card: 24 balls, as the free centre holds 0 and has no ball.
void DrawAllBut(MesaBingo& mesa, const Carton& carton, std::vector<PosicionCasilla> missing) {
    std::vector<int32_t> balls;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool skip = std::find(missing.begin(), missing.end(), PosicionCasilla{r, c}) != missing.end();
            const int32_t n = carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (!skip && n > 0)
                balls.push_back(n);
        }
    mesa.bingo.EstablecerBolasSalidas(balls);
}

// Nine cells including the free centre, so eight balls complete it.
const std::vector<std::string> kLetterX{"X...X", ".X.X.", "..X..", ".X.X.", "X...X"};

} // namespace

TEST(BingoForma, ShapeCompleteWhenItsCellsAreDrawnWhateverTheRest) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    mesa.bingo_custom_forma = Shape(kLetterX);
    // Leaves out balls 16, 3 and 35.
    DrawAllBut(mesa, carton, {{0, 1}, {2, 0}, {4, 2}}); // cells outside the X
    EXPECT_TRUE(carton.ComprobarForma(mesa));
    EXPECT_TRUE(carton.SeCumplePremio(ePremio::custom_bingo, mesa));
    EXPECT_TRUE(carton.ObtListaCasillasPremio(ePremio::custom_bingo, mesa).empty()) << "a free shape has no cells";
}

TEST(BingoForma, ShapeMissingOneOfItsCellsIsNotMet) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    mesa.bingo_custom_forma = Shape(kLetterX);
    // Cell (3,3) lies on the X and holds 15 × 3 + 3 + 1 = 49. It is the only ball left out, so one
    // missing cell is enough to fail the shape.
    DrawAllBut(mesa, carton, {{3, 3}});
    EXPECT_FALSE(carton.ComprobarForma(mesa));
}

TEST(BingoForma, ShapeThroughFreeCentreOnlyNeedsTheOthers) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    mesa.bingo_custom_forma = Shape({".....", ".....", ".XXX.", ".....", "....."});
    // Row 2 holds 15 + 2 + 1 = 18 in column 1 and 45 + 2 + 1 = 48 in column 3. The centre between
    // them counts without a ball.
    mesa.bingo.EstablecerBolasSalidas({18, 48});
    EXPECT_TRUE(carton.ComprobarForma(mesa));
}

struct MalformedCase {
    const char* name;
    std::vector<std::string> rows;
};

class BingoFormaMalformed : public ::testing::TestWithParam<MalformedCase> {};

// A shape that does not cover the card cannot be tested, so it is never met, even on a full card.
TEST_P(BingoFormaMalformed, IsNeverMet) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    mesa.bingo_custom_forma = Shape(GetParam().rows);
    // With every number drawn, only the shape itself can be the reason for the refusal.
    DrawAllBut(mesa, carton, {});
    EXPECT_FALSE(mesa.bingo_custom_forma.EsValida());
    EXPECT_FALSE(carton.ComprobarForma(mesa));
    EXPECT_FALSE(carton.SeCumplePremio(ePremio::custom_bingo, mesa));
}

// NoCell has the right size but asks for nothing. A plain check that all wanted cells are drawn
// would hold for it at once, so it must be refused as invalid. The names become part of the test
// names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, BingoFormaMalformed,
                         ::testing::Values(MalformedCase{"NoLines", {}},
                                           MalformedCase{"FourLines", {"XXXXX", "XXXXX", "XXXXX", "XXXXX"}},
                                           MalformedCase{"ShortLine", {"XXXXX", "XXXX", "XXXXX", "XXXXX", "XXXXX"}},
                                           MalformedCase{"EmptyLastLine", {"XXXXX", "XXXXX", "XXXXX", "XXXXX", ""}},
                                           MalformedCase{"NoCell", {".....", ".....", ".....", ".....", "....."}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BingoForma, ExtraLinesAndFlagsAreIgnored) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    // The sixth flag of the first row and the whole sixth row lie outside the 5×5 card. What
    // remains is cell (0,0), which holds 1, so that single ball completes the shape.
    mesa.bingo_custom_forma = Shape({"X....X", ".....", ".....", ".....", ".....", "XXXXX"});
    EXPECT_TRUE(mesa.bingo_custom_forma.EsValida());
    mesa.bingo.EstablecerBolasSalidas({1});
    EXPECT_TRUE(carton.ComprobarForma(mesa));
}

// A table starts with no shape set, and that must not count as a shape already met, even with the
// full card drawn.
TEST(BingoForma, TableWithoutShapeNeverMeetsCustomBingo) {
    const Carton carton = FixedCard();
    MesaBingo mesa;
    DrawAllBut(mesa, carton, {});
    EXPECT_FALSE(carton.ComprobarForma(mesa));
}

TEST(CargarBingoForma, ReadsAWellFormedShape) {
    const auto result = CargarBingoForma(R"({
    "idForma": 3, "sNombre": "Letra T",
    "lLineas": [
      {"lCasilla": [true, true, true, true, true]},
      {"lCasilla": [false, false, true, false, false]},
      {"lCasilla": [false, false, true, false, false]},
      {"lCasilla": [false, false, true, false, false]},
      {"lCasilla": [false, false, true, false, false]}
    ]})");
    // Has to be fatal, because the lines below read through the optional.
    ASSERT_TRUE(result.forma.has_value()) << result.sError;
    EXPECT_TRUE(result.sError.empty());
    EXPECT_EQ(result.forma->idForma, 3);
    EXPECT_EQ(result.forma->sNombre, "Letra T");
    ASSERT_EQ(result.forma->lLineas.size(), 5u);
    EXPECT_EQ(result.forma->lLineas[0].lCasilla, std::vector<bool>(5, true));
    // The extra parentheses are needed: the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_EQ(result.forma->lLineas[4].lCasilla, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_TRUE(result.forma->EsValida());
}

// The messagePart is a piece of text the error must contain, so the rest of the wording can change
// without breaking the test.
struct BadJsonCase {
    const char* name;
    const char* json;
    const char* messagePart;
};

class CargarBingoFormaBad : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(CargarBingoFormaBad, IsRefusedWithAReason) {
    const auto result = CargarBingoForma(GetParam().json);
    EXPECT_FALSE(result.forma.has_value());
    EXPECT_NE(result.sError.find(GetParam().messagePart), std::string::npos) << result.sError;
}

// One valid line as a string literal. Adjacent literals are joined by the compiler, so it can be
// set between raw strings to build a document in which just one thing is wrong.
#define ROW5 R"({"lCasilla":[true,true,true,true,true]})"
INSTANTIATE_TEST_SUITE_P(
    Documents, CargarBingoFormaBad,
    ::testing::Values(
        BadJsonCase{"NotJson", "{idForma:", "not valid JSON"}, BadJsonCase{"NotObject", "[1,2]", "expected an object"},
        BadJsonCase{"NoId", R"({"sNombre":"a","lLineas":[]})", "idForma"},
        BadJsonCase{"IdNotInteger", R"({"idForma":1.5,"sNombre":"a","lLineas":[]})", "idForma"},
        BadJsonCase{"IdTooLarge", R"({"idForma":4294967296,"sNombre":"a","lLineas":[]})", "out of range"},
        BadJsonCase{"IdHugeUnsigned", R"({"idForma":18446744073709551615,"sNombre":"a","lLineas":[]})", "out of range"},
        BadJsonCase{"NameNotText", R"({"idForma":1,"sNombre":5,"lLineas":[]})", "sNombre"},
        BadJsonCase{"LinesNotList", R"({"idForma":1,"sNombre":"a","lLineas":{}})", "lLineas"},
        BadJsonCase{"FourLines", R"({"idForma":1,"sNombre":"a","lLineas":[)" ROW5 "," ROW5 "," ROW5 "," ROW5 "]}",
                    "5 lines"},
        BadJsonCase{"LineNotObject",
                    R"({"idForma":1,"sNombre":"a","lLineas":[)" ROW5 "," ROW5 ",[true]," ROW5 "," ROW5 "]}", "line 2"},
        BadJsonCase{"ShortLine",
                    R"({"idForma":1,"sNombre":"a","lLineas":[)" ROW5 "," ROW5 "," ROW5 "," ROW5
                    R"(,{"lCasilla":[true,true]}]})",
                    "line 4 must hold 5 flags"},
        BadJsonCase{"FlagNotBool",
                    R"({"idForma":1,"sNombre":"a","lLineas":[{"lCasilla":[1,0,1,0,1]},)" ROW5 "," ROW5 "," ROW5 "," ROW5
                    "]}",
                    "line 0 holds a flag"},
        BadJsonCase{"NoCell",
                    R"({"idForma":1,"sNombre":"a","lLineas":[)"
                    R"({"lCasilla":[false,false,false,false,false]},{"lCasilla":[false,false,false,false,false]},)"
                    R"({"lCasilla":[false,false,false,false,false]},{"lCasilla":[false,false,false,false,false]},)"
                    R"({"lCasilla":[false,false,false,false,false]}]})",
                    "no cell"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef ROW5
