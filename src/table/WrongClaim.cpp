/*
 * Explains a bingo press that won nothing and puts the reason in the notice. ShowWrongClaimReason
 * gathers the carton behind each card view, TakenPrizeMet checks them against the prizes still
 * open in the model, and WrongClaimText words the answer with the translator it is handed. The
 * model is only read, and the trace is emitted before the label is looked up, so it appears even
 * when there is no notice to write on.
 */
#include "table/WrongClaim.h"

#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Trace.h"
#include "shell/GameManager.h"
#include "shell/SetText.h"
#include "table/Ctrl_Carton.h"
#include "table/TableModel.h"
#include "table/TableViews.h"

#include <algorithm>

std::optional<ePremio> TakenPrizeMet(const TableModel& model, const std::vector<const Carton*>& cards) {
    std::optional<ePremio> taken;
    // Walks the prizes by numeric value up to bingo. If the cards meet prizes 0 and 2 and both are
    // taken, the result is 2; if 2 is still open, the result is empty, the same answer as for
    // cards that meet nothing.
    for (int i = 0; i <= static_cast<int>(ePremio::bingo); ++i) {
        const auto prize = static_cast<ePremio>(i);
        const bool met = std::any_of(cards.begin(), cards.end(), [&](const Carton* c) {
            return c && c->EstaGenerado() && c->SeCumplePremio(prize, model);
        });
        if (!met)
            continue;
        if (model.Disponible(prize))
            return std::nullopt; // an open prize is met: not a wrong press at all
        taken = prize;           // ascending order: the last one kept is the most valuable
    }
    return taken;
}

std::string WrongClaimText(std::optional<ePremio> taken,
                           const std::function<std::string(const std::string&)>& translate) {
    if (!taken)
        return translate("mesa_motivo_nada");
    std::string text = translate("mesa_motivo_ganado");
    const std::string name = translate(ObtClaveTextoPremio(*taken));
    // The placeholder is three characters long, hence the 3 in the replacement, and only its first
    // occurrence is filled. A translation without it still names the prize, placed in front with a
    // colon.
    if (const auto at = text.find("{0}"); at != std::string::npos)
        text.replace(at, 3, name);
    else
        text = name + ": " + text;
    return text;
}

void ShowWrongClaimReason(TableViews& views, const TableModel& model) {
    std::vector<const Carton*> cards;
    for (const Ctrl_Carton* view : views.lCartones)
        if (view)
            cards.push_back(&view->carton);
    const std::optional<ePremio> taken = TakenPrizeMet(model, cards);
    engine::Trace::Emit("wrong_claim", {{"reason", taken ? "taken:" + ObtNombrePremio(*taken) : "none"}});
    if (!views.goNoPremio)
        return;
    engine::Node* node = views.goNoPremio->Find("Texto");
    engine::Label* label = node ? node->GetComponent<engine::Label>() : nullptr;
    if (!label)
        return;
    // The fixed text would come back with the next language change; this one is set per press.
    if (auto* fixed = node->GetComponent<SetText>())
        fixed->enabled = false;
    const GameManager* gm = GameManager::Instance;
    // Without a GameManager the text code itself is shown.
    label->text = WrongClaimText(taken, [gm](const std::string& code) { return gm ? gm->ObtTraduccion(code) : code; });
}
