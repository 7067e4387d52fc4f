/*
 * Turns one stored experience total into a level with progress and adds to that total. Levels are
 * recomputed from the total on each call, so changing the step formula moves existing players to
 * other levels.
 */
#include "progress/Ctrl_Exp.h"

#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <limits>

namespace {
int32_t g_guardados = 0;
}

Ctrl_Exp& Ctrl_Exp::Obt() {
    if (GameManager::Instance && GameManager::Instance->ctrlExp)
        return *GameManager::Instance->ctrlExp;
    static Ctrl_Exp shared;
    return shared;
}

int32_t Ctrl_Exp::ObtExperiencia() const { return GetPref(PrefsKeys::exp); }

void Ctrl_Exp::AddExperiencia(int32_t iCuanto, bool guardar) {
    // The total only grows and never wraps.
    const int64_t total = static_cast<int64_t>(ObtExperiencia()) + iCuanto;
    const int32_t nuevo =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(total, 0), std::numeric_limits<int32_t>::max()));
    SetPref(PrefsKeys::exp, nuevo, guardar ? ePrefSave::Now : ePrefSave::Later);
    if (guardar)
        ++g_guardados;
}

int32_t Ctrl_Exp::ExpParaNivel(int32_t iNivel) {
    // The formulas meet at the joints: level 20 costs 750 and level 50 costs 2250 by either
    // neighbour's formula.
    if (iNivel <= 20)
        return 150 + 30 * iNivel;
    if (iNivel <= 50)
        return -250 + 50 * iNivel;
    return -2750 + 100 * iNivel;
}

float Ctrl_Exp::ExpToNivel(int32_t experiencia) {
    // Pays for one level after another and returns the rest as a fraction. A total of 300 pays 210
    // for level 2, and the remaining 90 of the 240 for level 3 give 2.375.
    int32_t nivel = 1;
    while (experiencia >= ExpParaNivel(nivel + 1)) {
        experiencia -= ExpParaNivel(nivel + 1);
        ++nivel;
    }
    return static_cast<float>(nivel) + static_cast<float>(experiencia) / static_cast<float>(ExpParaNivel(nivel + 1));
}

float Ctrl_Exp::ObtNivelAct() const { return ExpToNivel(ObtExperiencia()); }

int32_t Ctrl_Exp::ObtNumGuardados() { return g_guardados; }
