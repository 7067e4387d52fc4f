/*
 * Draws a modal panel with two answers and a policy link, and hands the chosen answer to a
 * callback. Show builds everything under one full-screen veil that also carries the component, so
 * destroying that node removes the whole form. Both buttons lead to Choose, which accepts the
 * first answer only; the link leaves the question open.
 */
#include "ui/ads/ConsentForm.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "platform/OpenUrl.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/ads/AdLook.h"

#include <utility>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

ConsentFormView& ConsentFormView::Show(Node& parent, std::function<void(bool)> done) {
    Node& veil = UI::Nodo(parent, kNodeName, kDesignSize * 0.5f, kDesignSize);
    // The veil takes touches over the whole screen but has no tap handler, so a tap beside the
    // panel neither closes the form nor reaches what lies under it.
    UI::Forma(veil, Image::Shape::Rect, E::kVelo, 0, true);
    auto& view = veil.AddComponent<ConsentFormView>();
    view.m_done = std::move(done);
    ConsentFormView* self = &view;

    Node& panel = UI::PanelConBorde(veil, "Ventana", {360, 640}, {640, 980}, 40, E::kPanel, E::kOro, 4);
    Node& shield = UI::Nodo(panel, "Icono", {320, 86}, {96, 96});
    UI::Forma(shield, Image::Shape::Circle, E::kPanelBorde);
    Node& glyph = UI::Nodo(shield, "Glifo", {48, 48}, {80, 80});
    UI::Texto(glyph, "\u2713", 52, E::kOro, true);
    Node& title = UI::Nodo(panel, "Titulo", {320, 186}, {580, 64});
    UI::Texto(title, Text("consent_title", "Your privacy matters"), 40, E::kOro, true);
    Node& body = UI::Nodo(panel, "Texto", {320, 400}, {570, 340});
    auto& bl = UI::Texto(body,
                         Text("consent_body", "We show ads to keep this game free. With your consent they can be "
                                              "personalised for you; without it you still see ads, just not "
                                              "personalised ones. You can change your choice at any time in "
                                              "Settings."),
                         28, Color::White());
    // The text is far too long for one line of the 570 wide box.
    bl.wrap = true;

    Pill(panel, "Consentir", {320, 640}, {520, 96}, E::kOro, Text("consent_yes", "Consent"), 34, E::kNumero,
         [self] { self->Choose(true); });
    Node& yesHint = UI::Nodo(panel, "ConsentirNota", {320, 708}, {520, 34});
    UI::Texto(yesHint, Text("consent_yes_hint", "Personalised ads"), 22, E::kTextoSuave);
    Pill(panel, "NoConsentir", {320, 790}, {520, 96}, E::kPanelBorde, Text("consent_no", "Do not consent"), 34,
         Color::White(), [self] { self->Choose(false); });
    Node& noHint = UI::Nodo(panel, "NoConsentirNota", {320, 858}, {520, 34});
    UI::Texto(noHint, Text("consent_no_hint", "Non-personalised ads"), 22, E::kTextoSuave);
    Node& link = UI::Nodo(panel, "Politica", {320, 924}, {440, 48});
    UI::Texto(link, Text("consent_policy", "Privacy policy"), 26, Color::Hex(0x7CC4FF), true);
    UI::AlPulsar(link, [self] { self->OpenPrivacyPolicy(); });
    return view;
}

void ConsentFormView::Choose(bool personalised) {
    // A second tap, on either button, must not report another answer.
    if (m_answered)
        return;
    m_answered = true;
    GetNode().Destroy();
    // The callback is moved to a local and called last, once the form is marked as answered and
    // told to go. An empty callback is allowed: the form still closes.
    auto done = std::move(m_done);
    if (done)
        done(personalised);
}

// Does not touch m_answered, so the form stays up and the player still has to choose.
void ConsentFormView::OpenPrivacyPolicy() { platform::OpenUrl(kPrivacyPolicyUrl); }

} // namespace AdViews
