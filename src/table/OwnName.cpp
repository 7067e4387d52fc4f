/*
 * Swaps a placeholder name for a translated word at display time and leaves the stored text alone.
 * Own and other names differ only in the key and English word handed to NameOrWord.
 */
#include "table/OwnName.h"

#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <algorithm>
#include <cctype>

bool IsPlaceholderName(const std::string& stored) {
    if (stored == PrefsKeys::kNombreSinNombre || stored == PrefsKeys::kNombreNoName)
        return true;
    // all_of holds for an empty range, so an empty name counts too. The cast keeps negative chars
    // out of isspace, where they are undefined.
    return std::all_of(stored.begin(), stored.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

namespace {
// `stored`, or the interface's word under `key` (English without a manager) for a placeholder.
std::string NameOrWord(const std::string& stored, const char* key, const char* english) {
    if (!IsPlaceholderName(stored))
        return stored;
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion(key) : std::string(english);
}
} // namespace

std::string OwnDisplayName(const std::string& stored) { return NameOrWord(stored, "tu_nombre", "You"); }

std::string OtherDisplayName(const std::string& stored) { return NameOrWord(stored, "jugador_sin_nombre", "Player"); }

std::string OwnDisplayName() { return OwnDisplayName(GetPref(PrefsKeys::nombre)); }
