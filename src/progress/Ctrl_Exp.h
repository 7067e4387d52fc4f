#pragma once
// The experience calculator: the total is stored under the encrypted "exp"; the level is
// computed from it by a fixed table of steps (whole part = level, fraction = progress).

#include "engine/Component.h"

#include <cstdint>

class Ctrl_Exp : public engine::Component {
public:
    /// The manager's calculator when there is one, else a shared one; it holds no state, so
    /// both answer the same.
    static Ctrl_Exp& Obt();

    int32_t ObtExperiencia() const;
    /// Stores total + iCuanto; saves the encrypted store only when `guardar` is true.
    void AddExperiencia(int32_t iCuanto, bool guardar);
    /// Experience needed to go from level iNivel - 1 to level iNivel.
    static int32_t ExpParaNivel(int32_t iNivel);
    /// The level of a total, as a real number.
    static float ExpToNivel(int32_t experiencia);
    float ObtNivelAct() const;

    /// Saves of the experience made in this run (diagnostics and tests).
    static int32_t ObtNumGuardados();
};
