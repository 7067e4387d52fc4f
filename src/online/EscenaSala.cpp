#include "online/EscenaSala.h"

#include "shell/Escenas.h"

void ConstruirEscenaSala(engine::Scene& scene) {
    // The lobby is still to come: a drawn screen with a way back.
    Escenas::ConstruirProvisional(scene, "escena_sala");
}
