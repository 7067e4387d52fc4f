#include "app/SceneRegistry.h"

#include "app/Servicios.h"

#include "engine/SceneManager.h"
#include "menu/EscenaMenu.h"
#include "online/EscenaSala.h"
#include "online/Invitacion.h"
#include "online/PanelChat.h"
#include "online/PruebaFacebook.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FinPartida.h"
#include "services/ads/AdPresenter.h"
#include "shell/Escenas.h"
#include "table/Ctrl_Bingo.h"
#include "table/EscenaJuego.h"
#include "table/salabots/EscenaSalaBots.h"
#include "ui/ads/AdViews.h"
#include "ui/ads/AdsDebugger.h"
#include "ui/ads/AppOpenAdLoading.h"
#include "ui/ads/PrivacyNotice.h"

namespace app {

Ctrl_Bingo& BuildTableWithResults(engine::Node& root) {
    Ctrl_Bingo& mesa = ConstruirMesa(root);
    // The quick chat: its button in the top bar between the pause button and the title (four
    // cards leave no free place below), bubbles over the cards.
    Ctrl_Chat& chat = ConstruirChat(root, Ctrl_Chat::Pantalla::mesa, {-200, -578}, {0, -160}, 80);
    mesa.views.goBotonesChat = chat.goBotonesChat;
    chat.alPulsarBoton = [m = &mesa] { m->MostrarBotonesChat(true); };
    // Built last, so it draws over the table.
    ConstruirFinPartida(root, mesa);
    return mesa;
}

void InstallAdViews() {
    // The views the ad adapters draw through; they live in the scene that survives loads.
    static AdViews::Presenter presenter;
    Brevant::AdPresenter::Set(&presenter);
    AdViews::AdsDiagnosticsHook::ConnectToManager();
}

void RegisterScenes(engine::SceneManager& scenes) {
    InstallAdViews();
    scenes.Register(Escenas::kInicial, [](engine::Scene& s) {
        Escenas::ConstruirSplash(s);
        AddServicesInstancer(s.Root());
        // The room object outlives every scene, like the manager.
        Ctrl_PartidaOnline::Crear(s.Root());
        Ctrl_PartidaOnline::NivelJugador() = [] { return static_cast<int32_t>(Ctrl_Exp::Obt().ObtNivelAct()); };
        // The app-open ad's loading screen, over the splash; it does not hold the start-up back.
        AdViews::AppOpenAdLoading::Build(s.Root());
        s.Root().AddChild("AdsDiagnostics").AddComponent<AdViews::AdsDiagnosticsHook>();
    });
    scenes.Register("Menu", [](engine::Scene& s) {
        ConstruirEscenaMenu(s);
        // The privacy notice for players in the consent regions, over the menu, once.
        AdViews::GDPR::Build(s.Root());
    });
    scenes.Register("SalaBots", ConstruirEscenaSalaBots);
    scenes.Register("Juego2", [](engine::Scene& s) { BuildTableWithResults(s.Root()); });
    scenes.Register("Sala", [](engine::Scene& s) {
        ConstruirEscenaSala(s);
        // The quick chat beside the ready and start buttons, clear of the lobby's popups.
        ConstruirChat(s.Root(), Ctrl_Chat::Pantalla::sala, {290, 520}, {0, 250});
        ConstruirAvisoInvitacion(s.Root());
    });
    scenes.Register("PruebaFacebook", ConstruirEscenaPruebaFacebook);
}

} // namespace app
