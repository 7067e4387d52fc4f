/*
 * Shows the prize banner and takes it down again without outside help. The player and bot entries
 * first set the picture, then pass the name to Mostrar, which fills the labels, opens the panel
 * and starts the closing timer. That timer calls AnimCerrar, which triggers the exit animation and
 * starts a second timer that hides the panel. Mostrar stops both timers first, so one left from an
 * earlier prize cannot close the new banner early.
 */
#include "table/Ctrl_PremioGanado.h"

#include "engine/Animator.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "table/Ctrl_BotGame.h"
#include "table/OwnName.h"
#include "table/TableHost.h"
#include "ui/FotoUsuario.h"

namespace {
std::string Traducir(const std::string& clave) {
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion(clave) : clave;
}
// Uses find because operator[] cannot be called on a const map; a missing key gives an empty
// string.
std::string Valor(const std::map<std::string, std::string>& m, const char* clave) {
    auto it = m.find(clave);
    return it == m.end() ? std::string{} : it->second;
}
} // namespace

bool Ctrl_PremioGanado::Visible() const { return goPanel && goPanel->IsActiveSelf(); }

void Ctrl_PremioGanado::Mostrar(const std::string& nombre, ePremio premio) {
    m_premio = premio;
    StopRoutine(m_cerrar);
    StopRoutine(m_ocultar);
    if (goPanel) {
        goPanel->SetActive(true);
        // The popups are built after this panel under the same parent, so it has to move to the
        // end to be drawn over them.
        goPanel->SetAsLastSibling();
    }
    if (animator)
        animator->Play("Show");
    if (txtPremio)
        txtPremio->text = Traducir(ObtClaveTextoPremio(premio));
    if (txtNombreUsuario)
        txtNombreUsuario->text = nombre;
    // A prize value past the end of the picture list leaves the previous picture in place.
    const auto idx = static_cast<size_t>(premio);
    if (imgPremio && idx < lSpritesPremios.size())
        imgPremio->textureRef = lSpritesPremios[idx];
    m_cerrar = StartRoutine(EsperarCerrar());
    TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    if (goPrimero)
        goPrimero->SetActive(mesa && mesa->Model().primerPremio);
    const bool esBingo = premio == ePremio::bingo;
    if (goBingo)
        goBingo->SetActive(esBingo);
    if (mesa) {
        if (esBingo)
            mesa->Model().terminado = true;
        const auto& clip = esBingo ? mesa->Views().audio_bingo : mesa->Views().audio_premio;
        if (AudioManager::Instance && clip)
            AudioManager::Instance->PlaySound(clip, 1.0f, true);
    }
}

void Ctrl_PremioGanado::MostrarPremio(const std::map<std::string, std::string>& premio_cantado, ePremio premio) {
    if (imgUsuario) {
        imgUsuario->textureRef = nullptr;
        imgUsuario->texture = sFotoPerfil;
        FotoUsuario::Cargar(Valor(premio_cantado, "usuarioId"), *imgUsuario);
    }
    // The player's own prize shows "You" while no name is set; the record keeps the placeholder.
    const std::string nombre = Valor(premio_cantado, "usuarioNombre");
    const bool propio = Valor(premio_cantado, "usuarioId") == Ctrl_PartidaOnline::ObtIdUsuario();
    Mostrar(propio ? OwnDisplayName(nombre) : OtherDisplayName(nombre), premio);
}

void Ctrl_PremioGanado::MostrarPremioBot(const Ctrl_BotGame& bot, ePremio premio) {
    if (imgUsuario) {
        imgUsuario->textureRef = nullptr;
        imgUsuario->texture = bot.datosBot && !bot.datosBot->sprite.empty() ? bot.datosBot->sprite : sFotoPerfil;
    }
    Mostrar(bot.datosBot ? bot.datosBot->sNombre : std::string{}, premio);
}

engine::Routine Ctrl_PremioGanado::EsperarCerrar() {
    // 2.6 s here plus the 0.4 s of EsperarOcultar make the 3 s the banner stays up.
    co_await engine::WaitForSeconds(2.6);
    AnimCerrar();
}

engine::Routine Ctrl_PremioGanado::EsperarOcultar() {
    // Matches the 0.4 s "Exit" state set in ConstruirBanner; a shorter wait would cut the
    // shrinking off.
    co_await engine::WaitForSeconds(0.4);
    Ocultar();
}

void Ctrl_PremioGanado::AnimCerrar() {
    if (animator)
        animator->SetTrigger("exit");
    StopRoutine(m_ocultar);
    m_ocultar = StartRoutine(EsperarOcultar());
    TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    // The ad is requested as the banner starts to leave, and just at tables where EsSolo holds.
    if (mesa && mesa->Model().EsSolo())
        Brevant::AdsManager::Instance().ShowInterstitialAd();
}

void Ctrl_PremioGanado::Ocultar() {
    if (goPanel)
        goPanel->SetActive(false);
}

void Ctrl_PremioGanado::MostrarPremioBot(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio) {
    if (bot)
        MostrarPremioBot(*bot, premio);
}
