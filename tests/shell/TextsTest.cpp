/*
 * Pins down how Texts parses a table and answers lookups, and how a system language or locale name
 * becomes a language code. The lookup tests share kTable, whose rows each carry one odd case,
 * while the tests on columns and empty tables pass their own text. Only the source test touches
 * global state, and it clears it at its end.
 */
#include "shell/Texts.h"

#include <gtest/gtest.h>

namespace {

// The rows cover an empty cell, number-like cells, quoted commas, a repeated code and a line that
// ends early. The repeated p_line must stay below the first for the duplicate test to mean
// anything.
const char* kTable = "Code,EN,ES,FR\n"
                     "p_line,Line,Línea,Ligne\n"
                     "vacio,,Vacío,\n"
                     "numero,007,1.50,12\n"
                     "comma,\"One, two\",\"Uno, dos\",\"Un, deux\"\n"
                     "p_line,Duplicate,Duplicado,Double\n"
                     "corto,Short\n";

TEST(TextsTest, LooksUpByLanguageAndCode) {
    Texts texts(kTable);
    EXPECT_EQ(texts.GetText(LanguageCode::EN, "p_line"), "Line");
    EXPECT_EQ(texts.GetText(LanguageCode::ES, "p_line"), "Línea");
    EXPECT_EQ(texts.GetText(LanguageCode::FR, "comma"), "Un, deux");
}

TEST(TextsTest, FallBacks) {
    // Two different answers are told apart: an absent code or column gives the code plus " Key Not
    // Found", while a code that exists with an empty text gives "NoTextFound".
    Texts texts(kTable);
    EXPECT_EQ(texts.GetText(LanguageCode::EN, "nope"), "nope Key Not Found");
    EXPECT_EQ(texts.GetText(LanguageCode::EN, "vacio"), "NoTextFound");
    // A language without a column answers like a missing code.
    EXPECT_EQ(texts.GetText(LanguageCode::RU, "p_line"), "p_line Key Not Found");
    // A short line leaves the missing texts empty.
    EXPECT_EQ(texts.GetText(LanguageCode::ES, "corto"), "NoTextFound");
    // The empty code follows the same rule, which leaves just the suffix with its leading space.
    EXPECT_EQ(texts.GetText(LanguageCode::EN, ""), " Key Not Found");
}

TEST(TextsTest, CellsThatReadAsNumbersKeepTheirOriginalText) {
    // Had the cells gone through a number and back, "007" would come out as "7" and "1.50" as
    // "1.5".
    Texts texts(kTable);
    EXPECT_EQ(texts.GetText(LanguageCode::EN, "numero"), "007");
    EXPECT_EQ(texts.GetText(LanguageCode::ES, "numero"), "1.50");
}

TEST(TextsTest, FirstOfARepeatedCodeWins) {
    Texts texts(kTable);
    EXPECT_EQ(texts.GetText(LanguageCode::FR, "p_line"), "Ligne");
}

TEST(TextsTest, UnknownLanguageColumnsAreSkipped) {
    // Header names must match exactly, so both XX and lower-case es are dropped. Of the row k,
    // only v is kept, under EN.
    Texts texts("Code,EN,XX,es\nk,v,w,x\n");
    EXPECT_TRUE(texts.HasLanguage(LanguageCode::EN));
    EXPECT_FALSE(texts.HasLanguage(LanguageCode::ES));
    EXPECT_EQ(texts.Count(LanguageCode::EN), 1u);
}

TEST(TextsTest, HeaderOnlyTableIsEmpty) {
    // The header names EN, but a language counts as present only once a row gives it a text.
    Texts texts("Code,EN,ES");
    EXPECT_FALSE(texts.HasLanguage(LanguageCode::EN));
    EXPECT_EQ(texts.GetText(LanguageCode::EN, "x"), "x Key Not Found");
}

struct SystemCase {
    const char* name;
    LanguageCode code;
};

// Each SystemCase becomes a separate test, so one wrong mapping does not hide the others.
class SystemLanguageTest : public ::testing::TestWithParam<SystemCase> {};

// German, Russian and Indonesian have codes of their own, yet as system languages they start the
// game in English, just like an unknown name.
TEST_P(SystemLanguageTest, OnlyFourLanguagesComeFromTheSystem) {
    EXPECT_EQ(Texts::LanguageFromSystemName(GetParam().name), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SystemLanguageTest,
    ::testing::Values(SystemCase{"Spanish", LanguageCode::ES}, SystemCase{"French", LanguageCode::FR},
                      SystemCase{"Portuguese", LanguageCode::PT}, SystemCase{"Italian", LanguageCode::IT},
                      SystemCase{"German", LanguageCode::EN}, SystemCase{"Russian", LanguageCode::EN},
                      SystemCase{"Indonesian", LanguageCode::EN}, SystemCase{"Unknown", LanguageCode::EN}));

TEST(SystemLanguageTest, LocalesNameTheirLanguage) {
    // The samples cover an underscore with an encoding suffix, a hyphen, and a bare upper-case
    // code. "C" and the empty string name no language.
    EXPECT_EQ(Texts::LanguageNameOfLocale("es_ES.UTF-8"), "Spanish");
    EXPECT_EQ(Texts::LanguageNameOfLocale("pt-BR"), "Portuguese");
    EXPECT_EQ(Texts::LanguageNameOfLocale("DE"), "German");
    EXPECT_EQ(Texts::LanguageNameOfLocale("C"), "Unknown");
    EXPECT_EQ(Texts::LanguageNameOfLocale(""), "Unknown");
}

TEST(SystemLanguageTest, SourceFeedsGetSystemLanguage) {
    Texts::SetSystemLanguageSource([] { return std::string("Italian"); });
    EXPECT_EQ(Texts::GetSystemLanguage(), LanguageCode::IT);
    // The source is shared by the whole process, so it is cleared for the tests that follow.
    Texts::SetSystemLanguageSource(nullptr);
}

TEST(LanguageCodeTest, NamesRoundTripAndOnlyExactNamesParse) {
    for (LanguageCode code : kAllLanguageCodes)
        EXPECT_EQ(ParseLanguageCode(LanguageCodeName(code)), code);
    EXPECT_FALSE(ParseLanguageCode("es").has_value());
    EXPECT_FALSE(ParseLanguageCode("1").has_value());
    EXPECT_FALSE(ParseLanguageCode("").has_value());
}

} // namespace
