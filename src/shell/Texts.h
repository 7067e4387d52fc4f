#pragma once
// The loaded text table: one map from text code to text per interface language.

#include "shell/LanguageCode.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

class Texts {
public:
    Texts() = default;
    /// Loads a table from the text of a CSV resource ("Code" column, then one column per language).
    explicit Texts(std::string_view csvFile);

    /// The text of `textCode`; the code + " Key Not Found" when absent; "NoTextFound" when empty.
    std::string GetText(LanguageCode language, std::string_view textCode) const;
    bool HasLanguage(LanguageCode language) const { return texts_.count(language) != 0; }
    size_t Count(LanguageCode language) const;

    /// The interface language the device's system language maps to: only Spanish, French,
    /// Portuguese and Italian are taken; everything else gives EN.
    static LanguageCode GetSystemLanguage();
    /// The mapping on a system language name ("Spanish", "German", …).
    static LanguageCode LanguageFromSystemName(std::string_view systemLanguageName);
    /// The English name of the system language: SDL's preferred locales first, then LC_ALL,
    /// LC_MESSAGES and LANG; "Unknown" when none names a language.
    static std::string SystemLanguageName();
    /// The English name of an ISO 639-1 code or locale ("es_ES.UTF-8" → "Spanish").
    static std::string LanguageNameOfLocale(std::string_view locale);
    /// Replaces where the system language name comes from (tests, other platforms); empty restores.
    static void SetSystemLanguageSource(std::function<std::string()> source);

private:
    std::map<LanguageCode, std::unordered_map<std::string, std::string>> texts_;
};
