/*
 * Switches a prize indicator between available and taken, for a user or a bot. User winners go
 * through MarcarDisponible, which loads the photo by id; bots bring their own picture and leave
 * sGanador untouched. The state is recorded even when there is no overlay to show.
 */
#include "table/Ctrl_PremioDisponible.h"

#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "table/Ctrl_BotGame.h"
#include "ui/FotoUsuario.h"

namespace {
void Aparecer(engine::Node& overlay) {
    overlay.scale = {0.3f, 0.3f};
    engine::Tweens::Scale(overlay, 1.0f, 0.35f).Ease(engine::Ease::OutBack);
}
} // namespace

void Ctrl_PremioDisponible::MarcarDisponible(bool disponible) {
    // The earlier state is kept so that the pop plays only on the change to taken, not when a
    // taken prize is set again.
    const bool antes = m_disponible;
    m_disponible = disponible;
    if (!goPremioCogido)
        return;
    goPremioCogido->SetActive(!disponible);
    goPremioCogido->SetAsLastSibling();
    if (!disponible) {
        if (imgGanador) {
            imgGanador->textureRef = nullptr;
            // The default goes in before the load, so the previous winner's picture doesn't
            // remain.
            imgGanador->texture = sFotoPorDefecto;
            FotoUsuario::Cargar(sGanador, *imgGanador);
        }
        if (antes)
            Aparecer(*goPremioCogido);
    }
}

void Ctrl_PremioDisponible::SetGanador(const std::string& idUsuario) {
    // The id must be stored first, because MarcarDisponible loads the photo from it.
    sGanador = idUsuario;
    MarcarDisponible(false);
}

void Ctrl_PremioDisponible::SetGanadorBot(const Ctrl_BotGame& bot) {
    const bool antes = m_disponible;
    m_disponible = false;
    if (!goPremioCogido)
        return;
    goPremioCogido->SetActive(true);
    goPremioCogido->SetAsLastSibling();
    if (imgGanador) {
        imgGanador->textureRef = nullptr;
        // A bot without a character or with an empty sprite gets the default picture.
        imgGanador->texture = bot.datosBot && !bot.datosBot->sprite.empty() ? bot.datosBot->sprite : sFotoPorDefecto;
    }
    if (antes)
        Aparecer(*goPremioCogido);
}

void Ctrl_PremioDisponible::SetGanadorBot(const std::shared_ptr<Ctrl_BotGame>& bot) {
    if (bot)
        SetGanadorBot(*bot);
}
