#include "app/SceneRegistry.h"

#include "app/Servicios.h"

#include "engine/SceneManager.h"
#include "menu/EscenaMenu.h"
#include "online/EscenaSala.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FinPartida.h"
#include "shell/Escenas.h"
#include "table/Ctrl_Bingo.h"
#include "table/EscenaJuego.h"
#include "table/salabots/EscenaSalaBots.h"

namespace app {

Ctrl_Bingo& BuildTableWithResults(engine::Node& root) {
    Ctrl_Bingo& mesa = ConstruirMesa(root);
    // Built last, so it draws over the table.
    ConstruirFinPartida(root, mesa);
    return mesa;
}

void RegisterScenes(engine::SceneManager& scenes) {
    scenes.Register(Escenas::kInicial, [](engine::Scene& s) {
        Escenas::ConstruirSplash(s);
        AddServicesInstancer(s.Root());
        // The room object outlives every scene, like the manager.
        Ctrl_PartidaOnline::Crear(s.Root());
        Ctrl_PartidaOnline::NivelJugador() = [] { return static_cast<int32_t>(Ctrl_Exp::Obt().ObtNivelAct()); };
    });
    scenes.Register("Menu", ConstruirEscenaMenu);
    scenes.Register("SalaBots", ConstruirEscenaSalaBots);
    scenes.Register("Juego2", [](engine::Scene& s) { BuildTableWithResults(s.Root()); });
    scenes.Register("Sala", ConstruirEscenaSala);
    // The social-login test screen is still to come.
    scenes.Register("PruebaFacebook",
                    [](engine::Scene& s) { Escenas::ConstruirProvisional(s, "escena_pruebafacebook"); });
}

} // namespace app
