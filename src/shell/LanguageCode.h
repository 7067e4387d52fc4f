#pragma once
// The interface languages, stored and written in the text table by their names.

#include <optional>
#include <string_view>

enum class LanguageCode { EN = 0, ES = 1, FR = 2, PT = 3, RU = 4, DE = 5, IT = 6, ID = 7 };

inline constexpr LanguageCode kAllLanguageCodes[] = {LanguageCode::EN, LanguageCode::ES, LanguageCode::FR,
                                                     LanguageCode::PT, LanguageCode::RU, LanguageCode::DE,
                                                     LanguageCode::IT, LanguageCode::ID};

/// "EN", "ES", …
constexpr std::string_view LanguageCodeName(LanguageCode code) {
    switch (code) {
    case LanguageCode::EN: return "EN";
    case LanguageCode::ES: return "ES";
    case LanguageCode::FR: return "FR";
    case LanguageCode::PT: return "PT";
    case LanguageCode::RU: return "RU";
    case LanguageCode::DE: return "DE";
    case LanguageCode::IT: return "IT";
    case LanguageCode::ID: return "ID";
    }
    return "EN";
}

/// The code whose name is exactly `name` (case-sensitive); nothing for any other text.
constexpr std::optional<LanguageCode> ParseLanguageCode(std::string_view name) {
    for (LanguageCode code : kAllLanguageCodes)
        if (LanguageCodeName(code) == name)
            return code;
    return std::nullopt;
}
