/*
 * Turns comma-separated text into rows of typed cells. Read cuts the text into lines and the lines
 * into cells with Split, cleans each cell, then tries ParseWhole, then ParseDecimal, and keeps the
 * text when both refuse. The first line names the columns, which become the keys in CSVRow.
 * Nothing is reported as an error: a cell that is no number is text, and a line with an empty
 * first cell is left out. Both parsers write their result only when they return true.
 */
#include "shell/CSVReader.h"

#include "engine/FloatText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <regex>

void CSVRow::Set(const std::string& column, CSVValue value) {
    for (auto& cell : m_cells) {
        if (cell.first == column) {
            cell.second = std::move(value);
            return;
        }
    }
    m_cells.emplace_back(column, std::move(value));
}

// The pointer leads into m_cells, so a later Set that adds a column can leave it dangling.
const CSVValue* CSVRow::Find(std::string_view column) const {
    for (const auto& cell : m_cells)
        if (cell.first == column)
            return &cell.second;
    return nullptr;
}

std::vector<std::string> CSVReader::Split(const std::string& text, const char* pattern) {
    const std::regex re(pattern, std::regex::ECMAScript | std::regex::optimize);
    std::vector<std::string> pieces;
    auto begin = text.cbegin();
    auto pos = begin;
    std::smatch m;
    auto flags = std::regex_constants::match_default;
    while (pos != text.cend() && std::regex_search(pos, text.cend(), m, re, flags)) {
        if (m.length(0) == 0) {
            // The patterns used here never match empty text; guard against a loop anyway.
            break;
        }
        pieces.emplace_back(pos, m[0].first);
        pos = m[0].second;
        // Tells the search that a character precedes `pos`, so that "^" or a word boundary would
        // not treat each piece as the start of the text.
        flags = std::regex_constants::match_prev_avail;
    }
    // The rest is added even when empty: "a,b," gives three pieces and empty text gives one.
    pieces.emplace_back(pos, text.cend());
    return pieces;
}

std::string CSVReader::CleanCell(std::string_view cell) {
    const std::string_view trim = TRIM_CHARS;
    // Quotes are trimmed at the ends only, so those inside the cell stay. A cell made of nothing
    // but quotes comes out empty.
    size_t first = cell.find_first_not_of(trim);
    if (first == std::string_view::npos)
        return {};
    size_t last = cell.find_last_not_of(trim);
    std::string out;
    out.reserve(last - first + 1);
    for (char c : cell.substr(first, last - first + 1))
        if (c != '\\')
            out.push_back(c);
    return out;
}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool CSVReader::ParseWhole(std::string_view text, int& out) {
    std::string_view s = TrimSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Blank text or a lone sign is not a number.
    if (s.empty())
        return false;
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // The limit is one above INT_MAX so that the digits of -2147483648 get through; 2147483648
        // without a minus is refused further down. Testing after each digit also keeps a long run
        // of digits from overflowing `value`.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool CSVReader::ParseDecimal(std::string_view text, float& out) {
    std::string_view s = TrimSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (EqualsNoCase(s, "nan")) {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (EqualsNoCase(s, "infinity")) {
        out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    std::string plain;
    size_t i = 0;
    size_t digits = 0;
    // Commas are skipped once a digit has been seen, so "1,234.5" becomes "1234.5" and ",5" is
    // refused. The group length is not checked: "1,5" reads as 15.
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == ',' && digits > 0))) {
        if (s[i] != ',') {
            plain.push_back(s[i]);
            ++digits;
        }
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        plain.push_back('.');
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            plain.push_back(s[i]);
            ++digits;
            ++i;
        }
    }
    // Digits on either side of the point count, so ".5" passes this check and "." does not.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            plain.push_back(s[i++]);
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            plain.push_back(s[i++]);
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Anything left over refuses the whole text, so "12kg" stays text.
    if (i != s.size())
        return false;
    // Too large becomes infinity, too small zero, as a float conversion does.
    auto value = engine::ParseFloat(plain);
    if (!value)
        return false;
    out = negative ? -*value : *value;
    return true;
}

std::vector<CSVRow> CSVReader::Read(std::string_view data) {
    std::vector<CSVRow> rows;
    // Lines are cut before quotes are looked at, so a quoted cell cannot contain a line break.
    const std::vector<std::string> lines = Split(std::string(data), LINE_SPLIT_RE);
    if (lines.size() <= 1)
        return rows;
    const std::vector<std::string> header = Split(lines[0], SPLIT_RE);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> values = Split(lines[i], SPLIT_RE);
        // This also drops blank lines, which Split returns as one empty piece. The test comes
        // before cleaning, so a first cell written as two quotes still counts as filled.
        if (values.empty() || values[0].empty())
            continue;
        CSVRow row;
        // A short line yields only the columns it has, and cells beyond the header are ignored.
        for (size_t j = 0; j < header.size() && j < values.size(); ++j) {
            CSVValue cell;
            cell.raw = CleanCell(values[j]);
            int whole = 0;
            float decimal = 0;
            // Whole numbers go first, because ParseDecimal would accept "12" as well. 3000000000
            // is outside the int range and so becomes a float.
            if (ParseWhole(cell.raw, whole))
                cell.value = whole;
            else if (ParseDecimal(cell.raw, decimal))
                cell.value = decimal;
            else
                cell.value = cell.raw;
            row.Set(header[j], std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
