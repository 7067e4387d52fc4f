#include "engine/FloatText.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace engine {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The C library's conversion rounds correctly but reads the locale's decimal point: the text
// handed to it, already checked to be plain, is written with that point.
std::string WithLocalePoint(std::string_view plain) {
    const char* point = std::localeconv()->decimal_point;
    std::string out;
    out.reserve(plain.size() + 2);
    for (char c : plain) {
        if (c == '.' && point && std::strcmp(point, ".") != 0)
            out += point;
        else
            out.push_back(c);
    }
    return out;
}

// "%.*g" in the C library's form, with '.' whatever the locale's point is.
std::string Printed(float value, int precision) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(value));
    const char* point = std::localeconv()->decimal_point;
    const std::size_t pointLength = point ? std::strlen(point) : 0;
    if (pointLength == 0 || std::strcmp(point, ".") == 0)
        return buf;
    std::string text;
    for (const char* c = buf; *c;) {
        if (std::strncmp(c, point, pointLength) == 0) {
            text.push_back('.');
            c += pointLength;
        } else {
            text.push_back(*c++);
        }
    }
    return text;
}

} // namespace

std::optional<float> ParseFloat(std::string_view text) {
    bool negative = false;
    std::string_view s = text;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (EqualsNoCase(s, "inf") || EqualsNoCase(s, "infinity"))
        return sign * std::numeric_limits<float>::infinity();
    if (EqualsNoCase(s, "nan"))
        return std::numeric_limits<float>::quiet_NaN();

    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    const std::string plain = WithLocalePoint(s);
    char* end = nullptr;
    errno = 0;
    // Overflow gives HUGE_VALF and underflow the nearest tiny value or zero, which is what the
    // contract asks for; ERANGE needs no handling beyond that.
    const float value = std::strtof(plain.c_str(), &end);
    if (end != plain.c_str() + plain.size())
        return std::nullopt;
    return sign * value;
}

std::string FormatFloat(float value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Nine significant digits always read back as the same float; fewer often do.
    constexpr int kRoundTrip = std::numeric_limits<float>::max_digits10;
    auto readsBack = [value](const std::string& text) {
        auto back = ParseFloat(text);
        return back && *back == value && std::signbit(*back) == std::signbit(value);
    };
    std::string text = Printed(value, kRoundTrip);
    for (int precision = 1; precision < kRoundTrip; ++precision) {
        std::string shorter = Printed(value, precision);
        if (readsBack(shorter)) {
            text = std::move(shorter);
            break;
        }
    }
    // "%g" writes 100 as "1e+02": a whole number keeps its plain digits unless they are longer.
    if (text.find('e') != std::string::npos && std::fabs(value) < 1e16f && std::trunc(value) == value) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(value));
        std::string plain(buf);
        if (plain.size() <= text.size() && readsBack(plain))
            return plain;
    }
    return text;
}

} // namespace engine
