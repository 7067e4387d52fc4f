/*
 * Turns a room code into an invitation text, copies it and tells the player the outcome. Sharing
 * and showing meet just at the Aviso() signal: Compartir emits a text, and a notice line built on
 * the current screen listens and displays it. Sharing therefore works on a screen without a notice
 * line too; the message simply goes unseen.
 */
#include "online/Invitacion.h"

#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Trace.h"
#include "online/PiezasOnline.h"
#include "platform/Clipboard.h"
#include "shell/GameManager.h"
#include "social/EnlacesSala.h"
#include "ui/EstiloMesa.h"

namespace {

std::string Traduccion(const std::string& codigo) {
    // Without a GameManager the code itself is the text, so the invitation would start with
    // "compartir_sala".
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion(codigo) : codigo;
}

// Shows each notice for a few seconds (real time: it also shows over a paused table).
// It sits on a holder that stays active, so the line can hide and show again.
class Ctrl_AvisoInvitacion : public engine::Component {
public:
    engine::Node* goLinea = nullptr;
    engine::Label* txtAviso = nullptr;
    static constexpr double kDuracion = 3.0;

    void Start() override {
        Listen(Invitacion::Aviso(), [this](const std::string& texto) {
            if (txtAviso)
                txtAviso->text = texto;
            if (goLinea)
                goLinea->SetActive(true);
            // A new notice restarts the countdown. Without this, a notice at 0 s and another at 2
            // s would both vanish at 3 s, leaving the second one a single second; now it stays
            // until 5 s.
            if (IsRoutineRunning(m_ocultar))
                StopRoutine(m_ocultar);
            m_ocultar = StartRoutine(Ocultar());
        });
    }

private:
    engine::Routine Ocultar() {
        co_await engine::WaitForSecondsRealtime(kDuracion);
        if (goLinea)
            goLinea->SetActive(false);
    }
    engine::RoutineHandle m_ocultar;
};

} // namespace

std::string Invitacion::Texto(const std::string& direccion, const std::string& codigo) {
    return Traduccion("compartir_sala") + " " + EnlacesSala::EnlaceInvitacion(direccion, codigo);
}

// Copying may fail, and the return value says so. Success emits the short notice alone; the link
// is added just on failure, since + binds tighter than ?: and belongs to the last branch.
bool Invitacion::Compartir(const std::string& direccion, const std::string& codigo) {
    const std::string texto = Texto(direccion, codigo);
    const bool copiado = platform::CopyToClipboard(texto);
    engine::Log().info("Share result: {}, selected app: clipboard", copiado ? "copied" : "failed");
    engine::Trace::Emit("share", {{"text", texto}, {"copied", copiado}});
    // Without a clipboard the player still reads the link on the notice.
    Aviso().Emit(copiado ? Traduccion("invitacion_copiada") : Traduccion("invitacion_no_copiada") + " " + texto);
    return copiado;
}

engine::Signal<const std::string&>& Invitacion::Aviso() {
    // Created on the first call and kept until the program ends, so emitter and listeners share
    // one signal whichever comes first.
    static engine::Signal<const std::string&> signal;
    return signal;
}

void ConstruirAvisoInvitacion(engine::Node& padre) {
    namespace E = EstiloMesa;
    engine::Node& holder = padre.AddChild("AvisoInvitacion");
    holder.size = padre.size;
    engine::Node& linea = PiezasOnline::Caja(holder, "Linea", {0, -430}, {660, 110}, E::kVerde, 28);
    engine::Node& texto = UI::Hijo(linea, "Texto", {0, 0}, {630, 100});
    auto& aviso = holder.AddComponent<Ctrl_AvisoInvitacion>();
    aviso.goLinea = &linea;
    aviso.txtAviso = &UI::Texto(texto, "", 26, E::kTexto, true);
    aviso.txtAviso->wrap = true;
    // Hidden until the first notice arrives.
    linea.SetActive(false);
}
