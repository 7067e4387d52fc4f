#include "table/OwnName.h"

#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <algorithm>
#include <cctype>

bool IsPlaceholderName(const std::string& stored) {
    if (stored == PrefsKeys::kNombreSinNombre || stored == PrefsKeys::kNombreNoName)
        return true;
    return std::all_of(stored.begin(), stored.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string OwnDisplayName(const std::string& stored) {
    if (!IsPlaceholderName(stored))
        return stored;
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion("tu_nombre") : std::string("You");
}

std::string OtherDisplayName(const std::string& stored) {
    if (!IsPlaceholderName(stored))
        return stored;
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion("jugador_sin_nombre") : std::string("Player");
}

std::string OwnDisplayName() { return OwnDisplayName(GetPref(PrefsKeys::nombre)); }
