/*
 * Checks the prize enumeration against its texts in both directions. One table row per prize fixes
 * the number, the name, the text key and the field, then reads name and field back into the prize.
 * Further tests cover numbers outside the enumeration and strings that belong to no prize.
 */
#include "rules/ePremio.h"

#include <gtest/gtest.h>

struct NombreCase {
    ePremio premio;
    int32_t valor;
    const char* nombre;
    const char* clave;
    const char* campo;
};

class ePremioNames : public ::testing::TestWithParam<NombreCase> {};

TEST_P(ePremioNames, ValueNameKeyAndField) {
    const NombreCase& c = GetParam();
    EXPECT_EQ(static_cast<int32_t>(c.premio), c.valor);
    EXPECT_EQ(ObtNombrePremio(c.premio), c.nombre);
    EXPECT_EQ(ObtClaveTextoPremio(c.premio), c.clave);
    EXPECT_EQ(ObtCampoPremio(c.premio), c.campo);
    // The lookups give an optional, and an empty one equals no prize, so a failed lookup fails
    // here too.
    EXPECT_EQ(ObtPremioDeNombre(c.nombre), c.premio);
    EXPECT_EQ(ObtPremioDeCampo(c.campo), c.premio);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ePremioNames,
    ::testing::Values(NombreCase{ePremio::line, 0, "line", "p_line", "premio_line"},
                      NombreCase{ePremio::column, 1, "column", "p_column", "premio_column"},
                      NombreCase{ePremio::diagonal, 2, "diagonal", "p_diagonal", "premio_diagonal"},
                      NombreCase{ePremio::corners, 3, "corners", "p_corners", "premio_corners"},
                      NombreCase{ePremio::outline, 4, "outline", "p_outline", "premio_outline"},
                      NombreCase{ePremio::bingo, 5, "bingo", "p_bingo", "premio_bingo"},
                      NombreCase{ePremio::custom_bingo, 6, "custom_bingo", "p_custom_bingo", "premio_custom_bingo"}));

// The number takes the place of the name behind the same prefixes, so -1 gives "p_-1" and 12 gives
// "premio_12".
TEST(ePremio, ValueOutsideEnumerationIsNamedByItsNumber) {
    EXPECT_EQ(ObtNombrePremio(static_cast<ePremio>(7)), "7");
    EXPECT_EQ(ObtClaveTextoPremio(static_cast<ePremio>(-1)), "p_-1");
    EXPECT_EQ(ObtCampoPremio(static_cast<ePremio>(12)), "premio_12");
}

class ePremioUnknownName : public ::testing::TestWithParam<const char*> {};

// Each string goes through both lookups, so the list can hold neither a valid name nor a valid
// field. Matching is exact: a capital, a trailing space or a suffix is enough to fail. "7" and
// "premio_7" show that texts written for an unknown number do not read back.
TEST_P(ePremioUnknownName, IsNoPrize) {
    EXPECT_EQ(ObtPremioDeNombre(GetParam()), std::nullopt);
    EXPECT_EQ(ObtPremioDeCampo(GetParam()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Names, ePremioUnknownName,
                         ::testing::Values("", "Line", "line ", "premio_", "premio_Line", "p_line", "premio_7", "7",
                                           "ultima_actualizacion", "premio_line_x"));
