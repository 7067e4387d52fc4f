#pragma once
// Generic reader of comma-separated tables, used for the text table.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

/// One cell after trimming: the value as read (whole number, decimal number or text) and the
/// cell's text it came from, so callers that need text ("007") keep it.
struct CSVValue {
    std::variant<std::string, int, float> value;
    std::string raw;

    bool IsInt() const { return std::holds_alternative<int>(value); }
    bool IsFloat() const { return std::holds_alternative<float>(value); }
    bool IsText() const { return std::holds_alternative<std::string>(value); }
};

/// One row: cells under their column names, in the order the columns first appear.
class CSVRow {
public:
    /// Stores under `column`; a repeated column name replaces the value and keeps its place.
    void Set(const std::string& column, CSVValue value);
    const CSVValue* Find(std::string_view column) const;
    const std::vector<std::pair<std::string, CSVValue>>& Cells() const { return m_cells; }
    size_t Size() const { return m_cells.size(); }

private:
    std::vector<std::pair<std::string, CSVValue>> m_cells;
};

class CSVReader {
public:
    static constexpr const char* LINE_SPLIT_RE = "\r\n|\n\r|\n|\r";
    static constexpr const char* SPLIT_RE = ",(?=(?:[^\"]*\"[^\"]*\")*(?![^\"]*\"))";
    static constexpr const char* TRIM_CHARS = "\"";

    /// Rows of the table; the first line gives the column names. One line or none: no rows.
    static std::vector<CSVRow> Read(std::string_view data);

    /// Splits like a regular-expression split: the pieces between matches, empty ones included.
    static std::vector<std::string> Split(const std::string& text, const char* pattern);
    /// Trims TRIM_CHARS from both ends and drops every backslash.
    static std::string CleanCell(std::string_view cell);
    /// Whole number: optional white space, optional sign, digits, 32-bit range.
    static bool ParseWhole(std::string_view text, int& out);
    /// Decimal number: optional white space and sign, digits with optional "," group separators
    /// in the whole part, optional "." fraction, optional exponent; or NaN / Infinity.
    static bool ParseDecimal(std::string_view text, float& out);
};
