/*
 * Builds the end-of-game panel for a solo table and keeps its prize slots and back key working.
 * ConstruirFinPartidaSolo assembles the node tree hidden, attaches the component to the fading
 * group and stores pointers to the parts in the table's views. When the group is activated,
 * OnEnable reads the prizes from the table's model and Mostrar switches each slot between its two
 * looks. Both buttons and the back key end in AnswerSinglePlayer on the table, with true for the
 * extra balls and false for refusing. The prize's numeric value is the slot index throughout, so
 * slots must be created in ePremio order.
 */
#include "table/FinPartidaSolo.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "shell/AudioManager.h"
#include "shell/SetText.h"
#include "table/TableHost.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <algorithm>
#include <functional>
#include <string>

using namespace engine;
namespace E = EstiloMesa;

// Starts from a cleared array, so prizes of an earlier game don't linger when the panel opens
// again. A prize listed twice just sets the same flag twice, and an empty list leaves every slot
// dim.
void FinPartidaSolo::Mostrar(const std::vector<ePremio>& premios) {
    m_ganados.fill(false);
    for (ePremio p : premios) {
        const auto i = static_cast<size_t>(p);
        // Prize values outside the six slots are ignored, which keeps the write inside m_ganados.
        if (i < kNumLogros)
            m_ganados[i] = true;
    }
    // Bounded by both sizes because _logros is a public vector that may hold fewer slots than
    // m_ganados has flags.
    for (size_t i = 0; i < _logros.size() && i < kNumLogros; ++i) {
        Node* slot = _logros[i];
        // An unusable slot is skipped only visually; Ganado(i) still reports its prize.
        if (!slot || slot->ChildCount() < 2)
            continue;
        slot->ChildAt(0)->SetActive(!m_ganados[i]);
        slot->ChildAt(1)->SetActive(m_ganados[i]);
    }
}

void FinPartidaSolo::OnEnable() {
    // The table opens the panel by activating it: show the prizes of this game at once.
    if (ctrlBingo)
        Mostrar(ctrlBingo->Model().lPremiosGanadosPlayer);
}

void FinPartidaSolo::Update() {
    // The pop-up check keeps this panel from answering a back press while the table's model
    // doesn't have it as the active pop-up.
    if (!ctrlBingo || !Input::BackPressed() || !ctrlBingo->Model().IsPopUpActive(InGamePopups::FinPartidaSolo))
        return;
    // Only once the panel takes touches, as its buttons do.
    auto* cg = GetNode().GetComponent<CanvasGroup>();
    // The builder leaves interactable false, so a back press is ignored until the group is made
    // interactable. Without a CanvasGroup the key does nothing.
    if (cg && cg->interactable)
        ctrlBingo->AnswerSinglePlayer(false);
}

namespace {

using UI::Forma;
using UI::Nodo;
using UI::Texto;
using UI::TextoTraducido;

// Stacks shadow, face, highlight and text as children in that order, all placed in the pill's own
// coordinates, where the centre is tam * 0.5. The Button sits on the parent, so callers can add to
// or scale the returned node as one piece.
Node& Pastilla(Node& padre, const std::string& nombre, Vec2 centro, Vec2 tam, Color color, const std::string& codigo,
               const std::string& ingles, float tamTexto, Color colorTexto, std::function<void()> accion) {
    Node& n = Nodo(padre, nombre, centro, tam);
    Node& sombra = Nodo(n, "Sombra", tam * 0.5f + Vec2{0, 6}, tam);
    // A radius of half the height gives fully round ends: 52 for a pill 104 high.
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.35f}, tam.y * 0.5f);
    Node& cara = Nodo(n, "Cara", tam * 0.5f, tam);
    Forma(cara, Image::Shape::RoundedRect, color, tam.y * 0.5f, true);
    // The highlight stays in the upper half: for a height of 104 it is centred at 31.2 and 41.6
    // high, so it runs from 10.4 to 52.
    Node& brillo = Nodo(n, "Brillo", {tam.x * 0.5f, tam.y * 0.3f}, {tam.x - 24, tam.y * 0.4f});
    Forma(brillo, Image::Shape::RoundedRect, Color::Lerp(color, Color::White(), 0.18f), tam.y * 0.2f);
    Node& t = Nodo(n, "Texto", tam * 0.5f, tam);
    // Wrapped, so a long translation takes two lines rather than leaving the pill.
    TextoTraducido(t, codigo, tamTexto, colorTexto, true, ingles).wrap = true;
    auto& b = n.AddComponent<Button>();
    b.onClick.Connect(std::move(accion)).Detach();
    return n;
}

using UI::Click;

// A prize slot: 0 the dim look (not won), 1 the lit look (won).
Node& Logro(Node& padre, ePremio premio, Vec2 centro) {
    // Both looks fill the whole slot and overlap, so just one may be active at a time. Mostrar
    // finds them by child index: NoGanado must be added first and Ganado second, and any further
    // child must come after them.
    Node& slot = Nodo(padre, "Logro_" + ObtNombrePremio(premio), centro, {170, 176});
    Node& no = Nodo(slot, "NoGanado", {85, 88}, {170, 176});
    Node& noFondo = Nodo(no, "Fondo", {85, 62}, {112, 112});
    Forma(noFondo, Image::Shape::Circle, Color{1, 1, 1, 0.06f});
    Node& noAro = Nodo(no, "Aro", {85, 62}, {112, 112});
    Forma(noAro, Image::Shape::Ring, E::kPanelBorde).ringThickness = 4;
    Node& noIcono = Nodo(no, "Icono", {85, 62}, {76, 76});
    auto& ni = noIcono.AddComponent<Image>();
    ni.textureRef = TexturasMesa::IconoPremio(premio);
    // The dim look uses the same icon texture as the lit one, faded through its alpha.
    ni.color = Color{1, 1, 1, 0.28f};
    ni.raycastTarget = false;
    Node& noNombre = Nodo(no, "Nombre", {85, 150}, {170, 40});
    TextoTraducido(noNombre, ObtClaveTextoPremio(premio), 22, E::kTextoSuave.WithAlpha(0.7f), false,
                   ObtNombrePremio(premio));

    Node& si = Nodo(slot, "Ganado", {85, 88}, {170, 176});
    Node& halo = Nodo(si, "Halo", {85, 62}, {138, 138});
    Forma(halo, Image::Shape::Circle, E::kOro.WithAlpha(0.22f));
    Node& siFondo = Nodo(si, "Fondo", {85, 62}, {112, 112});
    Forma(siFondo, Image::Shape::Circle, Color::Hex(0x2A2468));
    Node& siAro = Nodo(si, "Aro", {85, 62}, {112, 112});
    Forma(siAro, Image::Shape::Ring, E::kOro).ringThickness = 6;
    Node& siIcono = Nodo(si, "Icono", {85, 62}, {80, 80});
    auto& sic = siIcono.AddComponent<Image>();
    sic.textureRef = TexturasMesa::IconoPremio(premio);
    sic.raycastTarget = false;
    Node& check = Nodo(si, "Check", {128, 104}, {40, 40});
    Forma(check, Image::Shape::Circle, E::kVerde);
    Node& checkT = Nodo(check, "T", {20, 21}, {40, 40});
    Texto(checkT, "\xE2\x9C\x94", 22, Color::White(), true); // ✔
    Node& siNombre = Nodo(si, "Nombre", {85, 150}, {170, 40});
    TextoTraducido(siNombre, ObtClaveTextoPremio(premio), 22, E::kOro, true, ObtNombrePremio(premio));
    // Starts as not won, in step with the zeroed m_ganados, until Mostrar runs.
    si.SetActive(false);
    return slot;
}

} // namespace

FinPartidaSolo& ConstruirFinPartidaSolo(Node& raiz, TableHost& mesa) {
    TableHost* m = &mesa;
    // The fade group covers the screen: a veil over the table and the panel rising into place.
    Node& grupo = Nodo(raiz, "FinPartidaSolo", kDesignSize * 0.5f, kDesignSize);
    // Update looks this group up on the component's own node, so the two must stay on the same
    // node.
    auto& cg = grupo.AddComponent<CanvasGroup>();
    cg.alpha = 0.0f;
    cg.interactable = false;
    cg.blocksRaycasts = false;
    Node& velo = Nodo(grupo, "Velo", kDesignSize * 0.5f, kDesignSize);
    Forma(velo, Image::Shape::Rect, E::kVelo, 0, true);

    constexpr Vec2 kTam{624.0f, 900.0f};
    Node& panel = grupo.AddChild("Panel");
    panel.anchor = {0.5f, 0.5f};
    panel.pivot = {0.5f, 0.5f};
    panel.size = kTam;
    panel.position = {0.0f, 600.0f}; // below its place; FinalDePartida moves it to -20
    Node& rim = Nodo(panel, "Borde", kTam * 0.5f, kTam + Vec2{10, 10});
    // The rim is 10 larger than the panel, 5 on each side, so its radius is 44 + 5 = 49 to keep
    // the border even around the corners.
    Forma(rim, Image::Shape::RoundedRect, E::kOro, 49);
    Node& fondo = Nodo(panel, "Fondo", kTam * 0.5f, kTam);
    Forma(fondo, Image::Shape::RoundedRect, E::kPanel, 44, true);
    Node& banda = Nodo(panel, "Banda", {kTam.x * 0.5f, 86}, {kTam.x - 28, 148});
    Forma(banda, Image::Shape::RoundedRect, Color::Lerp(E::kPanel, E::kPanelBorde, 0.35f), 36);

    // A ball-less rack: the counter has run dry.
    Node& bola = Nodo(panel, "Bola", {kTam.x * 0.5f, 0}, {132, 132});
    bola.AddComponent<Image>().textureRef = TexturasMesa::Bola(2);
    bola.GetComponent<Image>()->raycastTarget = false;
    Node& bolaT = Nodo(bola, "T", {66, 74}, {132, 60});
    Texto(bolaT, "0", 40, E::kNumero, true);
    Node& titulo = Nodo(panel, "Titulo", {kTam.x * 0.5f, 110}, {kTam.x - 40, 70});
    auto& lt = TextoTraducido(titulo, "fin_solo_titulo", 48, E::kOro, true, "Out of balls!");
    lt.shadow = true;
    lt.wrap = true;

    Node& sub = Nodo(panel, "Premios", {kTam.x * 0.5f, 196}, {kTam.x - 40, 50});
    TextoTraducido(sub, "fin_premios", 30, Color::White(), true, "Your prizes");

    auto& fin = grupo.AddComponent<FinPartidaSolo>();
    // Set before the group is ever activated; OnEnable and Update do nothing while this pointer is
    // null.
    fin.ctrlBingo = m;
    for (size_t i = 0; i < FinPartidaSolo::kNumLogros; ++i) {
        // Columns fall at x = 122, 312 and 502, with 312 the middle of the 624 wide panel. Slot 4,
        // for example, is column 1 of row 1, at (312, 510).
        const float x = 122.0f + 190.0f * static_cast<float>(i % 3);
        const size_t filaLogro = i / 3; // three a row
        const float y = 320.0f + 190.0f * static_cast<float>(filaLogro);
        fin._logros.push_back(&Logro(panel, static_cast<ePremio>(i), {x, y}));
    }

    Node& oferta = Nodo(panel, "Oferta", {kTam.x * 0.5f, 622}, {kTam.x - 60, 80});
    auto& lo =
        TextoTraducido(oferta, "fin_solo_oferta", 28, Color::White(), false, "Watch a video and play 10 more balls!");
    lo.wrap = true;
    // The button actions keep the raw table pointer, so the table must outlive this panel.
    Node& mas = Pastilla(panel, "BotMasBolas", {kTam.x * 0.5f, 726}, {440, 104}, E::kVerde, "fin_solo_mas_bolas",
                         "+10 balls", 38, Color::White(), [m] {
                             Click();
                             m->AnswerSinglePlayer(true);
                         });
    // A play mark before the text: the offer is a video.
    Node& video = Nodo(mas, "Video", {64, 52}, {56, 56});
    Forma(video, Image::Shape::Circle, Color::White().WithAlpha(0.25f));
    Node& videoT = Nodo(video, "T", {30, 29}, {56, 56});
    Texto(videoT, "\xE2\x96\xB6", 26, Color::White(), true); // ▶
    // Pulses between normal size and 1.05 without end, 0.6 seconds each way. The play mark is a
    // child of the button and scales with it.
    Tweens::Scale(mas, 1.05f, 0.6f).Ease(Ease::InOut).Loops(-1, LoopMode::Yoyo);
    Pastilla(panel, "BotNoGracias", {kTam.x * 0.5f, 838}, {340, 88}, E::kPanelBorde, "fin_solo_no", "No, thanks", 30,
             Color::White(), [m] {
                 Click();
                 m->AnswerSinglePlayer(false);
             });

    // Hidden only once everything is built, so the later activation finds the slots and the table
    // pointer in place.
    grupo.SetActive(false);
    mesa.Views().finPartidaSinglePlayer = &cg;
    mesa.Views().finPartidaSinglePlayerTransform = &panel;
    mesa.Views().playExtraBallButton = &mas;
    mesa.Views().finPartidaSolo = &fin;
    return fin;
}
