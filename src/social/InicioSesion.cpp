/*
 * Signs the player in anonymously, trying again until it succeeds. The installed login handler
 * starts a routine that waits for the cloud client, requests the sign-in and polls for the answer;
 * after a failure it waits for the network and then a growing delay. Each outcome is logged,
 * remembered and sent to the listeners of Mensaje. Instalar also routes ranking writes to
 * RankingNube.
 */
#include "social/InicioSesion.h"

#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "services/CloudServicesManager.h"
#include "services/NetworkManager.h"
#include "shell/GameManager.h"
#include "social/RankingNube.h"

#include <algorithm>
#include <memory>

namespace {
std::string g_ultimo;

void Anunciar(const std::string& texto) {
    engine::Log().warn("{}", texto);
    // Stored before the signal so that a listener calling UltimoMensaje gets this text; one that
    // connects later can still read it.
    g_ultimo = texto;
    InicioSesion::Mensaje().Emit(texto);
}

struct Resultado {
    bool listo = false;
    bool ok = false;
    std::string texto;
};
} // namespace

engine::Signal<const std::string&>& InicioSesion::Mensaje() {
    static engine::Signal<const std::string&> signal;
    return signal;
}

const std::string& InicioSesion::UltimoMensaje() { return g_ultimo; }

double InicioSesion::EsperaReintento(int intento) {
    double d = 1.0;
    // Attempts 1 to 6 give 1, 2, 4, 8, 16 and 30 seconds. Doubling stops at 32, so a high attempt
    // number cannot overflow.
    for (int i = 1; i < intento && d < 30.0; ++i)
        d *= 2.0;
    return std::min(d, 30.0);
}

void InicioSesion::Instalar() {
    GameManager::LoginHandler() = [](GameManager& gm) { gm.StartRoutine(LoginAnonimo(gm)); };
    Ctrl_PartidaOnline::RankingWriter() = [](const std::string& sNombre, int32_t iExp) {
        RankingNube::SubirRanking(sNombre, iExp);
    };
}

engine::Routine InicioSesion::LoginAnonimo(GameManager& gm) {
    using Brevant::CloudServicesManager;
    for (int intento = 1;; ++intento) {
        // 1. The cloud services system holds the client once its check has passed.
        while (!CloudServicesManager::Instance || !CloudServicesManager::Instance->app)
            co_await engine::WaitForSecondsRealtime(0.1);
        cloud::Client* client = CloudServicesManager::Instance->app;
        // 2.
        auto resultado = std::make_shared<Resultado>();
        // The callback holds its own share of the result, so it can still write there if the
        // routine ends before the answer comes.
        client->SignInAnonymously([resultado](cloud::Result<std::string> r) {
            resultado->listo = true;
            resultado->ok = r.Ok();
            resultado->texto = r.Ok() ? r.Value() : r.Err().code + ": " + r.Err().message;
        });
        while (!resultado->listo)
            co_await engine::WaitForSecondsRealtime(0.1);
        // 3.
        if (resultado->ok && !resultado->texto.empty()) {
            // The id is set before the flag, so code that sees userLoggedIn can already read it.
            Ctrl_PartidaOnline::EstablecerIdUsuario(resultado->texto);
            gm.userLoggedIn = true;
            // The anonymous account has no display name of its own.
            Anunciar("User signed in successfully: (" + resultado->texto + ")");
            engine::Trace::Emit("signed_in", {{"uid", resultado->texto}});
            co_return;
        }
        // Also reached when the sign-in succeeds with an empty id, which is treated as a failure.
        Anunciar("Anonymous sign-in failed: " + resultado->texto);
        // Retried (the game's rules do not): first the connection, then a growing delay.
        while (!Brevant::NetworkManager::Instance || !Brevant::NetworkManager::Instance->IsNetworkReachable())
            co_await engine::WaitForSecondsRealtime(0.25);
        co_await engine::WaitForSecondsRealtime(EsperaReintento(intento));
    }
}
