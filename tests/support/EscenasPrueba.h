#pragma once
// Registers the splash and, for every game scene a test has not registered itself, the shell's
// stand-in (a plain menu, or a placeholder screen), so a test builds only the scenes it is about.

#include "engine/SceneManager.h"
#include "shell/Escenas.h"
#include "support/EscenasPrueba.h"

namespace testsupport {

inline void RegistrarEscenasPrueba(engine::SceneManager& scenes) {
    auto add = [&](const char* name, engine::SceneManager::Builder build) {
        if (!scenes.IsRegistered(name))
            scenes.Register(name, std::move(build));
    };
    add(Escenas::kInicial, Escenas::ConstruirSplash);
    add("Menu", Escenas::ConstruirMenu);
    add("SalaBots", [](engine::Scene& s) { Escenas::ConstruirProvisional(s, "escena_salabots"); });
    add("Sala", [](engine::Scene& s) { Escenas::ConstruirProvisional(s, "escena_sala"); });
    add("Juego2", [](engine::Scene& s) { Escenas::ConstruirProvisional(s, "escena_juego"); });
    add("PruebaFacebook", [](engine::Scene& s) { Escenas::ConstruirProvisional(s, "escena_pruebafacebook"); });
}

} // namespace testsupport
