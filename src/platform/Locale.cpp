/*
 * Finds the player's country from the locale variables of the environment. LocaleCountry picks the
 * variable and CountryOfLocale cuts the code out of its value.
 */
#include "platform/Locale.h"

#include <cctype>
#include <cstdlib>

namespace platform {

std::optional<std::string> CountryOfLocale(const std::string& locale) {
    // language[_COUNTRY][.codeset][@modifier]
    const std::size_t underscore = locale.find('_');
    if (underscore == std::string::npos)
        return std::nullopt;
    std::string country;
    for (std::size_t i = underscore + 1; i < locale.size() && locale[i] != '.' && locale[i] != '@'; ++i)
        country.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(locale[i]))));
    // Only two letters pass: "es_mx.UTF-8" gives "MX", while "es_419" gives nothing.
    if (country.size() != 2 || !std::isalpha(static_cast<unsigned char>(country[0])) ||
        !std::isalpha(static_cast<unsigned char>(country[1])))
        return std::nullopt;
    return country;
}

std::optional<std::string> LocaleCountry() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read once, at start-up
        // The first variable that is not empty decides, even without a country: LC_ALL=C hides
        // LANG=es_ES.
        if (value && *value)
            return CountryOfLocale(value);
    }
    return std::nullopt;
}

} // namespace platform
