/*
 * Checks CSV reading in layers: splitting text into lines and cells, cleaning a cell, recognising
 * numbers, and finally whole tables through Read. Splitting leaves quotes in place and cleaning
 * removes them later, but header names are not cleaned, so a lookup needs their exact text. A cell
 * keeps its text next to a value that is an int, a float or text. The calls are static and share
 * no state, so the tests can run in any order.
 */
#include "shell/CSVReader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> cells;
};

class CSVSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CSVSplitTest, SplitsOnCommasOutsideQuotes) {
    EXPECT_EQ(CSVReader::Split(GetParam().line, CSVReader::SPLIT_RE), GetParam().cells);
}

// Quotes only shield commas here and stay in the cell. A trailing comma opens one more empty cell,
// so "a,,b," gives four, and an empty line gives one empty cell rather than none.
INSTANTIATE_TEST_SUITE_P(Lines, CSVSplitTest,
                         ::testing::Values(SplitCase{"Plain", "a,b,c", {"a", "b", "c"}},
                                           SplitCase{"QuotedComma", "a,\"b,c\",d", {"a", "\"b,c\"", "d"}},
                                           SplitCase{"TwoQuotedCells", "\"x,y\",\"z,w\"", {"\"x,y\"", "\"z,w\""}},
                                           SplitCase{"EmptyCellsKept", "a,,b,", {"a", "", "b", ""}},
                                           SplitCase{"LeadingEmpty", ",a", {"", "a"}},
                                           SplitCase{"NoComma", "solo", {"solo"}}, SplitCase{"EmptyLine", "", {""}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CSVReaderTest, LineBreaksOfEveryKindSeparateLines) {
    // CR LF and LF CR each count as one break, as do a lone LF and a lone CR, so the four breaks
    // here give five lines.
    EXPECT_EQ(CSVReader::Split("a\r\nb\n\rc\nd\re", CSVReader::LINE_SPLIT_RE),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // CR CR is two breaks: the empty line between them is kept.
    EXPECT_EQ(CSVReader::Split("a\r\rb", CSVReader::LINE_SPLIT_RE), (std::vector<std::string>{"a", "", "b"}));
}

struct CellCase {
    const char* name;
    std::string cell;
    std::string cleaned;
};

class CSVCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CSVCellTest, TrimsQuotesAndDropsBackslashes) {
    EXPECT_EQ(CSVReader::CleanCell(GetParam().cell), GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(Cells, CSVCellTest,
                         ::testing::Values(CellCase{"QuotedComma", "\"b,c\"", "b,c"},
                                           CellCase{"DoubleQuotes", "\"\"word\"\"", "word"},
                                           CellCase{"InnerQuotesStay", "say \"hi\" now", "say \"hi\" now"},
                                           CellCase{"BackslashAnywhere", "a\\b\\\\c\\", "abc"},
                                           CellCase{"OnlyQuotes", "\"\"\"", ""},
                                           CellCase{"OneSideOnly", "\"open", "open"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CSVReaderTest, ReadsRowsUnderTheHeaderNames) {
    auto rows = CSVReader::Read("Code,EN,ES\nhola,\"Hello, you\",Hola\n\nadios,Bye,Adiós\n");
    // The empty line in the middle and the one after the last break give no rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Find("Code")->raw, "hola");
    EXPECT_EQ(rows[0].Find("EN")->raw, "Hello, you");
    EXPECT_EQ(rows[1].Find("ES")->raw, "Adiós");
    ASSERT_EQ(rows[0].Cells().size(), 3u);
    // Cells keep the order of the header, each paired with its column name.
    EXPECT_EQ(rows[0].Cells()[1].first, "EN");
}

TEST(CSVReaderTest, HeaderOnlyOrEmptyGivesNoRows) {
    EXPECT_TRUE(CSVReader::Read("Code,EN,ES").empty());
    EXPECT_TRUE(CSVReader::Read("").empty());
    // A trailing line break makes a second, empty line: still no rows.
    EXPECT_TRUE(CSVReader::Read("Code,EN\n").empty());
}

TEST(CSVReaderTest, LinesWithEmptyFirstCellAreSkipped) {
    // The orphan line is dropped whole, even though its second cell has text.
    auto rows = CSVReader::Read("Code,EN\n,orphan\nk,v\n   \n");
    // "   " has a non-empty first cell, so it is a row of its own, as the rule says.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Find("Code")->raw, "k");
    EXPECT_EQ(rows[1].Find("Code")->raw, "   ");
}

TEST(CSVReaderTest, HeaderNamesAreNotTrimmed) {
    auto rows = CSVReader::Read("\"Code\", EN\nk,v");
    ASSERT_EQ(rows.size(), 1u);
    // Find returns null for an unknown name. This header cell is stored with its quotes and the
    // next one with its leading space, so only those exact spellings match.
    EXPECT_EQ(rows[0].Find("Code"), nullptr);
    EXPECT_NE(rows[0].Find("\"Code\""), nullptr);
    EXPECT_EQ(rows[0].Find(" EN")->raw, "v");
}

TEST(CSVReaderTest, CellsBeyondTheHeaderAreDroppedAndShortLinesKeepWhatTheyHave) {
    auto rows = CSVReader::Read("Code,EN\nk,v,extra\nshort");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Size(), 2u);
    EXPECT_EQ(rows[1].Size(), 1u);
    // A missing cell is null, not empty text, so callers must check before reading a column that a
    // short line may lack.
    EXPECT_EQ(rows[1].Find("EN"), nullptr);
}

TEST(CSVReaderTest, NumbersAreConvertedAndKeepTheirText) {
    // The quotes keep 2,500.25 in one cell, where the comma is then passed over as a digit
    // separator. The text 007 becomes the int 7 while raw keeps its zeros.
    auto rows = CSVReader::Read("Code,A,B,C,D,E\nk,007,-12,1.5,\"2,500.25\",1e3\n");
    ASSERT_EQ(rows.size(), 1u);
    const CSVRow& r = rows[0];
    ASSERT_TRUE(r.Find("A")->IsInt());
    EXPECT_EQ(std::get<int>(r.Find("A")->value), 7);
    EXPECT_EQ(r.Find("A")->raw, "007");
    EXPECT_EQ(std::get<int>(r.Find("B")->value), -12);
    ASSERT_TRUE(r.Find("C")->IsFloat());
    EXPECT_FLOAT_EQ(std::get<float>(r.Find("C")->value), 1.5f);
    ASSERT_TRUE(r.Find("D")->IsFloat());
    EXPECT_FLOAT_EQ(std::get<float>(r.Find("D")->value), 2500.25f);
    EXPECT_FLOAT_EQ(std::get<float>(r.Find("E")->value), 1000.0f);
    EXPECT_TRUE(r.Find("Code")->IsText());
}

// Both flags can be true: 42 parses as whole and as decimal, and a row then stores the int.
struct NumberCase {
    const char* text;
    bool whole;
    bool decimal;
};

class CSVNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CSVNumberTest, RecognisesNumbers) {
    int i = 0;
    float f = 0;
    EXPECT_EQ(CSVReader::ParseWhole(GetParam().text, i), GetParam().whole) << GetParam().text;
    EXPECT_EQ(CSVReader::ParseDecimal(GetParam().text, f), GetParam().decimal) << GetParam().text;
}

// Whole numbers must fit an int: 2147483647 does, one more is only a decimal. Spaces around a
// number and a plus sign are accepted, a space inside is not. An exponent needs digits, so 1e
// fails, and a comma cannot come first. NaN counts as a decimal, so such a cell does not stay
// text.
INSTANTIATE_TEST_SUITE_P(Texts, CSVNumberTest,
                         ::testing::Values(NumberCase{"42", true, true}, NumberCase{" +42 ", true, true},
                                           NumberCase{"2147483647", true, true}, NumberCase{"2147483648", false, true},
                                           NumberCase{"-2147483648", true, true}, NumberCase{"3.", false, true},
                                           NumberCase{".5", false, true}, NumberCase{"1e", false, false},
                                           NumberCase{"12abc", false, false}, NumberCase{"", false, false},
                                           NumberCase{"-", false, false}, NumberCase{"1 2", false, false},
                                           NumberCase{"NaN", false, true}, NumberCase{"Hola", false, false},
                                           NumberCase{",5", false, false}));

} // namespace
