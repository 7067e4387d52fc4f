// The table's content file: the shipped values, and what a damaged file falls back to.

#include "table/TableContent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Checks how TableContent::Parse turns JSON text into the table's values and a list of faults. The
// shipped file must give no fault and agree with a default-built TableContent, which serves as the
// reference in the other tests too. Each CasoMalo then damages one thing and expects one fault
// that names it, with the built-in values kept. The last test mixes a good field with a bad one to
// show that a fault does not discard its neighbours.
TEST(ContenidoMesa, ShippedFileReadsWithoutFaultsAndTheFullCardPaysMost) {
    std::ifstream in(std::string(BINGO_SOURCE_DIR) + "/assets/content/table.json");
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> errores;
    const TableContent c = TableContent::Parse(ss.str(), errores);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errores.empty()) << errores.front();
    // Index 5 is the full card. The comparison is strict, so a tie with another prize fails too.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_LT(c.aPremiosCartones[i], c.aPremiosCartones[5]);
        EXPECT_LT(c.aPremiosExperiencia[i], c.aPremiosExperiencia[5]);
    }
    EXPECT_EQ(c.lVelocidadesDisponibles, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    // The built-in values are the shipped ones, so a missing file plays the same game.
    const TableContent porDefecto;
    EXPECT_EQ(c.aPremiosCartones, porDefecto.aPremiosCartones);
    EXPECT_EQ(c.aPremiosExperiencia, porDefecto.aPremiosExperiencia);
    EXPECT_EQ(c.autoPlay, porDefecto.autoPlay);
}

struct CasoMalo {
    const char* json;
    // Searched for as a substring of the fault; "JSON object" stands for a document that is
    // unusable as a whole.
    const char* campo; // named in the fault
};

void PrintTo(const CasoMalo& c, std::ostream* os) { *os << c.campo; }

class ContenidoMalo : public ::testing::TestWithParam<CasoMalo> {};

TEST_P(ContenidoMalo, FaultyFieldKeepsItsBuiltInValueAndIsNamed) {
    std::vector<std::string> errores;
    const TableContent c = TableContent::Parse(GetParam().json, errores);
    // One fault per field, even for a list: in [1, 0] the zero alone rejects the whole list.
    ASSERT_EQ(errores.size(), 1u);
    EXPECT_NE(errores[0].find(GetParam().campo), std::string::npos) << errores[0];
    const TableContent porDefecto;
    EXPECT_EQ(c.lVelocidadesDisponibles, porDefecto.lVelocidadesDisponibles);
    EXPECT_EQ(c.aPremiosCartones, porDefecto.aPremiosCartones);
    EXPECT_EQ(c.aPremiosExperiencia, porDefecto.aPremiosExperiencia);
    EXPECT_EQ(c.autoPlay, porDefecto.autoPlay);
}

// The cases cover an empty list, a zero speed, wrong types, an array where prize names are
// expected, a missing prize, a negative value and a fraction.
INSTANTIATE_TEST_SUITE_P(
    Casos, ContenidoMalo,
    ::testing::Values(
        CasoMalo{"[1,2]", "JSON object"}, CasoMalo{"{not json", "JSON object"},
        CasoMalo{R"({"lVelocidadesDisponibles": []})", "lVelocidadesDisponibles"},
        CasoMalo{R"({"lVelocidadesDisponibles": [1, 0]})", "lVelocidadesDisponibles"},
        CasoMalo{R"({"lVelocidadesDisponibles": [1, "2"]})", "lVelocidadesDisponibles"},
        CasoMalo{R"({"autoPlay": 1})", "autoPlay"},
        CasoMalo{R"({"aPremiosCartones": [1,1,1,1,2,4]})", "aPremiosCartones"},
        CasoMalo{R"({"aPremiosCartones": {"line":1,"column":1,"diagonal":1,"corners":1,"outline":2}})", "bingo"},
        CasoMalo{R"({"aPremiosExperiencia": {"line":-1,"column":1,"diagonal":1,"corners":1,"outline":2,"bingo":3}})",
                 "aPremiosExperiencia.line"},
        CasoMalo{R"({"aPremiosCartones": {"line":1.5,"column":1,"diagonal":1,"corners":1,"outline":2,"bingo":3}})",
                 "aPremiosCartones.line"}));

TEST(ContenidoMesa, GoodFieldsAreTakenAlongsideABadOne) {
    std::vector<std::string> errores;
    const TableContent c = TableContent::Parse(R"({"autoPlay": true, "lVelocidadesDisponibles": [3, "x"]})", errores);
    EXPECT_EQ(errores.size(), 1u);
    EXPECT_TRUE(c.autoPlay);
    // The valid 3 is dropped along with the "x": a list is taken whole or not at all.
    EXPECT_EQ(c.lVelocidadesDisponibles, TableContent{}.lVelocidadesDisponibles);
}

} // namespace
