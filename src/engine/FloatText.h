#pragma once
// Decimal text of a float, read and written the same way on every platform: no locale, no hex,
// no leading spaces. The standard library's floating from_chars/to_chars are not available on
// every toolchain the game builds with, so everything that stores or reads a float goes here.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

/// The float a plain decimal number names: an optional '-', digits with an optional fraction
/// (".5" and "5." included), an optional exponent (e or E, optional sign, digits); also "inf",
/// "infinity" and "nan" in any case, with an optional '-'. Rounds to nearest; a value too large
/// becomes infinity and one too small zero, as a float conversion does. Anything else, including
/// a '+', spaces and trailing text, is none.
std::optional<float> ParseFloat(std::string_view text);

/// The shortest decimal text that ParseFloat reads back as exactly `value`; "inf", "-inf" and
/// "nan" for the values that are not finite.
std::string FormatFloat(float value);

} // namespace engine
