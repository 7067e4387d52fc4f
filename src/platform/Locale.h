#pragma once
// The device's region as its locale names it.

#include <optional>
#include <string>

namespace platform {

/// The country of the default locale, upper-case ("de_DE.UTF-8" → "DE"), from LC_ALL, then
/// LC_MESSAGES, then LANG; none when the locale names no country ("C", "POSIX", "en").
std::optional<std::string> LocaleCountry();
/// The country part of one locale name, as LocaleCountry reads it.
std::optional<std::string> CountryOfLocale(const std::string& locale);

} // namespace platform
