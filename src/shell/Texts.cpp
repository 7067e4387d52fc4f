/*
 * Turns CSV text into one map per language and answers lookups from those maps. A separate group
 * of static methods picks the interface language for the device: a replaceable source, or else SDL
 * and then environment variables, gives a language name, which is then reduced to a language code.
 * The two halves share no data; the replaceable source belongs to the whole program, not to one
 * table.
 */
#include "shell/Texts.h"

#include "shell/CSVReader.h"

#include "engine/Log.h"

#include <SDL_locale.h>
#include <SDL_stdinc.h>

#include <cstdlib>
#include <utility>

namespace {

std::function<std::string()>& SystemSource() {
    static std::function<std::string()> source;
    return source;
}

void LogLine(const std::string& line) { engine::Log().warn("{}", line); }

} // namespace

Texts::Texts(std::string_view csvFile) {
    const std::vector<CSVRow> rows = CSVReader::Read(csvFile);
    if (rows.empty())
        return;
    const auto& columns = rows.front().Cells();
    bool duplicatesLogged = false;
    // Starts at 1 because the first column holds the codes. An unknown heading costs only its own
    // column.
    for (size_t c = 1; c < columns.size(); ++c) {
        const std::string& column = columns[c].first;
        auto language = ParseLanguageCode(column);
        if (!language) {
            LogLine("Texts: column \"" + column + "\" is not a language; skipped");
            continue;
        }
        // Created before the rows are read, so a recognised column makes HasLanguage true even if
        // no row has a code.
        auto& map = texts_[*language];
        for (const CSVRow& row : rows) {
            const CSVValue* code = row.Find("Code");
            if (!code)
                continue;
            const CSVValue* cell = row.Find(column);
            // A short line leaves its missing texts empty, which reads as "NoTextFound".
            auto [it, inserted] = map.emplace(code->raw, cell ? cell->raw : std::string());
            // One warning serves the whole table; otherwise the same repeated code would be
            // reported again for each language column.
            if (!inserted && !duplicatesLogged) {
                // The first occurrence of a repeated code wins.
                LogLine("Texts: text code \"" + code->raw + "\" appears more than once; the first is used");
                duplicatesLogged = true;
            }
        }
    }
}

std::string Texts::GetText(LanguageCode language, std::string_view textCode) const {
    std::string result;
    auto lang = texts_.find(language);
    std::unordered_map<std::string, std::string>::const_iterator it;
    // A missing language and a missing code get the same reply: "Play" gives "Play Key Not Found".
    // A code that is present without a text is told apart below.
    if (lang != texts_.end() && (it = lang->second.find(std::string(textCode))) != lang->second.end())
        result = it->second;
    else
        result = std::string(textCode) + " Key Not Found";
    if (result.empty())
        return "NoTextFound";
    return result;
}

size_t Texts::Count(LanguageCode language) const {
    auto it = texts_.find(language);
    return it == texts_.end() ? 0 : it->second.size();
}

// Matches part of the name, case-sensitively, so "Spanish (Mexico)" gives ES while "spanish" gives
// EN.
LanguageCode Texts::LanguageFromSystemName(std::string_view name) {
    if (name.find("Spanish") != std::string_view::npos)
        return LanguageCode::ES;
    if (name.find("French") != std::string_view::npos)
        return LanguageCode::FR;
    if (name.find("Portuguese") != std::string_view::npos)
        return LanguageCode::PT;
    if (name.find("Italian") != std::string_view::npos)
        return LanguageCode::IT;
    return LanguageCode::EN;
}

LanguageCode Texts::GetSystemLanguage() { return LanguageFromSystemName(SystemLanguageName()); }

std::string Texts::LanguageNameOfLocale(std::string_view locale) {
    std::string code;
    for (char c : locale) {
        // Keeps only what precedes the region, encoding or modifier: "pt-BR" becomes "pt", while
        // "C.UTF-8" becomes "c", which is not in the table and ends as "Unknown".
        if (c == '_' || c == '-' || c == '.' || c == '@')
            break;
        code.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    static const std::pair<const char*, const char*> kNames[] = {
        {"en", "English"},    {"es", "Spanish"},   {"fr", "French"},     {"pt", "Portuguese"}, {"it", "Italian"},
        {"de", "German"},     {"ru", "Russian"},   {"id", "Indonesian"}, {"in", "Indonesian"}, {"ca", "Catalan"},
        {"nl", "Dutch"},      {"pl", "Polish"},    {"tr", "Turkish"},    {"sv", "Swedish"},    {"da", "Danish"},
        {"nb", "Norwegian"},  {"no", "Norwegian"}, {"fi", "Finnish"},    {"el", "Greek"},      {"cs", "Czech"},
        {"hu", "Hungarian"},  {"ro", "Romanian"},  {"uk", "Ukrainian"},  {"bg", "Bulgarian"},  {"ar", "Arabic"},
        {"he", "Hebrew"},     {"ja", "Japanese"},  {"ko", "Korean"},     {"zh", "Chinese"},    {"th", "Thai"},
        {"vi", "Vietnamese"}, {"eu", "Basque"},
    };
    for (const auto& [iso, name] : kNames)
        if (code == iso)
            return name;
    return "Unknown";
}

std::string Texts::SystemLanguageName() {
    if (SystemSource())
        return SystemSource()();
    if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
        std::string name = "Unknown";
        // SDL ends the list with a null language and orders it by preference. Languages absent
        // from the table are passed over, so "gl" then "es" gives "Spanish".
        for (SDL_Locale* l = locales; l->language; ++l) {
            name = LanguageNameOfLocale(l->language);
            if (name != "Unknown")
                break;
        }
        SDL_free(locales);
        if (name != "Unknown")
            return name;
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            std::string name = LanguageNameOfLocale(value);
            // An unrecognised value does not end the search: LC_ALL "C" with LANG "es_ES.UTF-8"
            // gives "Spanish".
            if (name != "Unknown")
                return name;
        }
    }
    return "Unknown";
}

void Texts::SetSystemLanguageSource(std::function<std::string()> source) { SystemSource() = std::move(source); }
