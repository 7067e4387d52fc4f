#pragma once
// Every key the game keeps on the device, with its store, type and default, and typed access.

#include <string>
#include <string_view>

enum class ePrefStore { Plain, Encrypted };
/// Whether a write is saved to device storage at once.
enum class ePrefSave { Now, Later };

struct PrefInt {
    std::string_view key;
    ePrefStore store;
    int defaultValue;
};
struct PrefFloat {
    std::string_view key;
    ePrefStore store;
    float defaultValue;
};
/// String keys whose fallback depends on the reader pass it to GetPref.
struct PrefString {
    std::string_view key;
    ePrefStore store;
    std::string_view defaultValue;
};

namespace PrefsKeys {
// Encrypted store.
inline constexpr PrefInt cartones{"cartones", ePrefStore::Encrypted, 5};
inline constexpr PrefInt exp{"exp", ePrefStore::Encrypted, 0};
inline constexpr PrefString nombre{"nombre", ePrefStore::Encrypted, ""};
inline constexpr PrefInt perfil_creado{"perfil_creado", ePrefStore::Encrypted, 0};
inline constexpr PrefInt ultimo_daily{"ultimo_daily", ePrefStore::Encrypted, 0};
inline constexpr PrefString idAmigos{"idAmigos", ePrefStore::Encrypted, ""};
inline constexpr PrefFloat velocidadBolas{"velocidadBolas", ePrefStore::Encrypted, 1.0f};
// Plain store.
/// Default: the name of the system language's code (Texts::GetSystemLanguage).
inline constexpr PrefString idioma{"idioma", ePrefStore::Plain, ""};
inline constexpr PrefInt musica{"musica", ePrefStore::Plain, 1};
inline constexpr PrefInt voces{"voces", ePrefStore::Plain, 1};
inline constexpr PrefInt PP_audioOnOff{"PP_audioOnOff", ePrefStore::Plain, 1};
inline constexpr PrefInt num_partidas{"num_partidas", ePrefStore::Plain, 0};
inline constexpr PrefInt rate{"rate", ePrefStore::Plain, 0};
inline constexpr PrefInt premios_tuto{"premios_tuto", ePrefStore::Plain, 0};
inline constexpr PrefInt tuto_bingo{"tuto_bingo", ePrefStore::Plain, 0};
inline constexpr PrefInt GDPR_SHOWN{"GDPR_SHOWN", ePrefStore::Plain, 0};
/// The player's choices of play aids (settings) and what the first-time help has shown.
/// automatic marking of the drawn numbers at the table (the table's autoPlay)
inline constexpr PrefInt autoMark{"auto_mark", ePrefStore::Plain, 0};
/// rings on the cells one number away from an open prize
inline constexpr PrefInt oneToGoRings{"one_to_go_rings", ePrefStore::Plain, 1};
/// one bit per tutorial coach mark already shown and dismissed (CoachStep)
inline constexpr PrefInt coachStepsDone{"coach_steps_done", ePrefStore::Plain, 0};
/// the tutorial was offered on the first launch
inline constexpr PrefInt tutorialOffered{"tutorial_offered", ePrefStore::Plain, 0};
/// Read by the splash sound only; the game never writes them.
inline constexpr PrefInt splashFlagA{"FgER6Dwvvx334PI1", ePrefStore::Plain, 0};
inline constexpr PrefInt splashFlagB{"DP81n6i9Jhg54xcI", ePrefStore::Plain, 0};

/// Fallbacks of "nombre" for readers other than the profile screen.
inline constexpr std::string_view kNombreSinNombre = "--sinnombre";
inline constexpr std::string_view kNombreNoName = "--noname";
} // namespace PrefsKeys

int GetPref(const PrefInt& key);
float GetPref(const PrefFloat& key);
std::string GetPref(const PrefString& key);
std::string GetPref(const PrefString& key, std::string_view fallback);
void SetPref(const PrefInt& key, int value, ePrefSave save = ePrefSave::Now);
void SetPref(const PrefFloat& key, float value, ePrefSave save = ePrefSave::Now);
void SetPref(const PrefString& key, std::string_view value, ePrefSave save = ePrefSave::Now);
bool HasPref(std::string_view key, ePrefStore store);
/// Saves one store (the writes made with ePrefSave::Later).
bool SavePrefs(ePrefStore store);
