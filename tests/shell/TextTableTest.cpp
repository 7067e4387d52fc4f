/*
 * Checks the real assets/Texts.csv instead of a sample, so a bad edit to the table fails here.
 * Each test loads the file afresh through LoadTable, then looks at raw rows with CSVReader, at
 * lookups with Texts, or at both.
 */
#include "engine/PlayerPrefs.h"
#include "shell/CSVReader.h"
#include "shell/Texts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string LoadTable() {
    std::string csv;
    // ASSERT_TRUE would not compile in a function that returns a value, so a failed read is
    // recorded and the test goes on.
    EXPECT_TRUE(engine::ReadWholeFile(std::string(BINGO_SOURCE_DIR) + "/assets/Texts.csv", csv));
    return csv;
}

TEST(TextTableTest, EveryCodeHasATextInEveryLanguage) {
    const std::string csv = LoadTable();
    auto rows = CSVReader::Read(csv);
    ASSERT_FALSE(rows.empty());
    // One code column plus eight languages.
    ASSERT_EQ(rows.front().Cells().size(), 9u);
    EXPECT_EQ(rows.front().Cells()[0].first, "Code");
    Texts texts(csv);
    for (const auto& row : rows) {
        const std::string& code = row.Find("Code")->raw;
        // A short line has fewer than nine cells; stopping here names its code before the lookups
        // run.
        ASSERT_EQ(row.Size(), 9u) << code;
        for (LanguageCode lang : kAllLanguageCodes) {
            const std::string text = texts.GetText(lang, code);
            EXPECT_NE(text, "NoTextFound") << code << " " << LanguageCodeName(lang);
            EXPECT_EQ(text.find("Key Not Found"), std::string::npos) << code;
        }
    }
}

TEST(TextTableTest, HoldsTheCodesTheGameAsksFor) {
    Texts texts(LoadTable());
    for (const char* code : {"p_line", "p_column", "p_diagonal", "p_corners", "p_outline", "p_bingo", "p_custom_bingo",
                             "compartir_sala", "codigo_incorrecto", "codigo_numletras_incorrecto", "codigo_hostleaved",
                             "menu_titulo", "volver_menu", "cargando"})
        EXPECT_EQ(texts.GetText(LanguageCode::EN, code).find("Key Not Found"), std::string::npos) << code;
    EXPECT_EQ(texts.GetText(LanguageCode::ES, "p_line"), "Línea");
    EXPECT_EQ(texts.GetText(LanguageCode::RU, "p_column"), "Столбец");
}

TEST(TextTableTest, CodesAreUnique) {
    auto rows = CSVReader::Read(LoadTable());
    // Texts answers with the first row of a repeated code, so a second one would be lost without a
    // sign. The set's insert reports it by returning false.
    std::set<std::string> seen;
    for (const auto& row : rows)
        EXPECT_TRUE(seen.insert(row.Find("Code")->raw).second) << row.Find("Code")->raw;
}

} // namespace
