/*
 * Builds the whole bingo table in code, from the background to the popups. ConstruirMesa adds the
 * Ctrl_Bingo first; each builder then creates its nodes and stores pointers to the important ones
 * in mesa.views, where the controller finds them. Taps travel back through handlers that hold a
 * pointer to the controller or to a popup component. The order of the builders matters twice:
 * later nodes are drawn over earlier ones, and some builders read views or look up nodes by name
 * that an earlier one made. Three small components then adjust the finished layout while the scene
 * runs.
 */
#include "table/EscenaJuego.h"

#include "engine/Animator.h"
#include "engine/AudioDevice.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Tween.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/SetText.h"
#include "table/CallHistory.h"
#include "table/CoachMarks.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_BolasPooling.h"
#include "table/Ctrl_Carton.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_NumCarton.h"
#include "table/Ctrl_NumMatriz.h"
#include "table/Ctrl_NumeroSalido.h"
#include "table/Ctrl_PanelVelocidades.h"
#include "table/Ctrl_PremioDisponible.h"
#include "table/Ctrl_PremioGanado.h"
#include "table/Ctrl_TimerInicio.h"
#include "table/FinPartidaSolo.h"
#include "table/OneToGo.h"
#include "table/PopupsMesa.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace engine;
namespace E = EstiloMesa;

namespace {

using UI::AlPulsar;
using UI::Click;
using UI::Forma;
using UI::Nodo;
using UI::PanelConBorde;
using UI::Texto;
using UI::TextoTraducido;

// A pill button with a lighter top half for a little depth.
Node& BotonPastilla(Node& padre, const std::string& nombre, Vec2 centro, Vec2 tam, Color color,
                    const std::string& codigo, const std::string& ingles, float tamTexto, Color colorTexto,
                    std::function<void()> accion) {
    // Child positions are the child's centre measured from the parent's top left corner with y
    // pointing down, so tam * 0.5f centres a layer. The layers are added from back to front:
    // shadow, face, highlight, text.
    Node& n = Nodo(padre, nombre, centro, tam);
    Node& sombra = Nodo(n, "Sombra", tam * 0.5f + Vec2{0, 6}, tam);
    // A corner radius of half the height turns both ends into half circles. The shadow has the
    // size of the face and is moved down 6, so just its lower edge shows.
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.35f}, tam.y * 0.5f);
    Node& cara = Nodo(n, "Cara", tam * 0.5f, tam);
    Forma(cara, Image::Shape::RoundedRect, color, tam.y * 0.5f, true);
    Node& brillo = Nodo(n, "Brillo", {tam.x * 0.5f, tam.y * 0.3f}, {tam.x - 24, tam.y * 0.4f});
    // Opaque: translucent rounded shapes show seams where their pieces overlap.
    Forma(brillo, Image::Shape::RoundedRect, Color::Lerp(color, Color::White(), 0.18f), tam.y * 0.2f);
    Node& t = Nodo(n, "Texto", tam * 0.5f, tam);
    TextoTraducido(t, codigo, tamTexto, colorTexto, true, ingles);
    AlPulsar(n, std::move(accion));
    return n;
}

// Root of most popups. The panel hangs below this full-screen layer, so activating or deactivating
// the one node shows or hides the veil and the panel together.
Node& Velo(Node& padre, const std::string& nombre) {
    Node& n = Nodo(padre, nombre, kDesignSize * 0.5f, kDesignSize);
    Forma(n, Image::Shape::Rect, E::kVelo, 0, true);
    return n;
}

// ---------------------------------------------------------------- cards

constexpr Vec2 kTamCarton{600.0f, 676.0f};
// Five cells of 110 plus a margin of 25 on both sides give the card width of 600. Downwards, 100
// for the letters plus 550 for the cells leaves 26 of the 676 at the bottom. Changing one of these
// numbers means changing the others with it.
constexpr float kPasoCasilla = 110.0f;
constexpr float kMargenCarton = 25.0f;
constexpr float kArribaCasillas = 100.0f;
// At half size a card is 300 wide, so two cards centred at x 196 and 524 cover 46 to 346 and 374
// to 674, with 28 between them.
constexpr float kEscalaVariosCartones = 0.5f;

Ctrl_Carton& ConstruirCarton(Node& lugar, int indice, float escala, Ctrl_Bingo& mesa) {
    // The card is laid out at its full 600 by 676 and the node's scale does the shrinking, so the
    // coordinates below stay in full-size units whatever the scale.
    Node& n = Nodo(lugar, "Carton" + std::to_string(indice), lugar.size * 0.5f, kTamCarton);
    n.scale = {escala, escala};
    auto& vista = n.AddComponent<Ctrl_Carton>();
    vista.ctrlBingo = &mesa;
    Node& sombra = Nodo(n, "Sombra", kTamCarton * 0.5f + Vec2{0, 14}, kTamCarton);
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.4f}, 40);
    Node& cuerpo = Nodo(n, "Cuerpo", kTamCarton * 0.5f, kTamCarton);
    Forma(cuerpo, Image::Shape::RoundedRect, E::kCarton, 40);
    // Column letters on balls of their colour.
    for (int c = 0; c < 5; ++c) {
        // Column centres run from 25 + 55 = 80 for B to 25 + 495 = 520 for O, the same formula the
        // cells use, so the letters stand exactly over their columns.
        const float x = kMargenCarton + kPasoCasilla * (static_cast<float>(c) + 0.5f);
        Node& letra = Nodo(n, std::string("Letra") + "BINGO" [c], { x, 58 }, {72, 72});
        letra.AddComponent<Image>().textureRef = TexturasMesa::Bola(c);
        letra.GetComponent<Image>()->raycastTarget = false;
        Node& t = Nodo(letra, "T", {36, 37}, {72, 72});
        Texto(t, std::string(1, "BINGO"[c]), 34, E::kNumero, true);
    }
    for (int i = 0; i < 25; ++i) {
        // Cells go row by row from the top left, and lNumCarton keeps that order. Index 12 gives
        // row 2 and column 2, centred at x 300 and y 375, which is the middle of the card.
        const int fila = i / 5, col = i % 5;
        const Vec2 centro{kMargenCarton + kPasoCasilla * (static_cast<float>(col) + 0.5f),
                          kArribaCasillas + kPasoCasilla * (static_cast<float>(fila) + 0.5f)};
        // The cell nodes are 110 wide and touch each other while the visible face is 102, which
        // leaves a gap of 8 between neighbouring faces.
        Node& celda = Nodo(n, "Casilla" + std::to_string(i), centro, {kPasoCasilla, kPasoCasilla});
        auto& cas = celda.AddComponent<Ctrl_NumCarton>();
        cas.m_numberColor = E::kNumero;
        cas.colorPremio = E::kPremio;
        Node& normal = Nodo(celda, "Normal", {55, 55}, {102, 102});
        Forma(normal, Image::Shape::RoundedRect, E::kCasilla, 20, true);
        // "One to go": a soft ring on a cell whose number would complete an open prize.
        Node& unaFalta = Nodo(celda, "OneToGo", {55, 55}, {94, 94});
        Forma(unaFalta, Image::Shape::Ring, E::kOroOscuro.WithAlpha(0.9f)).ringThickness = 5;
        unaFalta.SetActive(false);
        // The dab under the free-centre face: the centre's gold face already reads as won.
        Node& tachado = Nodo(celda, "Tachado", {55, 55}, {92, 92});
        auto& dab = Forma(tachado, Image::Shape::Circle, E::kTachado);
        tachado.SetActive(false);
        // The gold free face is built on each of the 25 cells and starts hidden, so the cells are
        // all alike here and the choice of face is left to later code.
        Node& especial = Nodo(celda, "Especial", {55, 55}, {102, 102});
        Forma(especial, Image::Shape::RoundedRect, E::kOro, 20, true);
        Node& estrella = Nodo(especial, "Estrella", {51, 45}, {102, 80});
        Texto(estrella, "\xE2\x98\x85", 62, Color::White(), true); // ★
        Node& libre = Nodo(especial, "Libre", {51, 84}, {102, 24});
        TextoTraducido(libre, "mesa_libre", 18, E::kNumero, true, "FREE");
        especial.SetActive(false);
        // The number is added last so that it is drawn over the faces, the ring and the dab and
        // stays readable on a marked cell.
        Node& num = Nodo(celda, "Num", {55, 57}, {102, 102});
        auto& txt = Texto(num, "", 54, E::kNumero, true);
        cas.goCasillaNormal = &normal;
        cas.goCasillaEspecial = &especial;
        cas.goNumtachado = &tachado;
        cas.imgNumtachado = &dab;
        cas.m_numTachadoRT = &tachado;
        cas.txtNum = &txt;
        cas.m_txtNumRT = &num;
        // The handler runs long after this function has returned, so it holds a pointer copied by
        // value. The component and the button are on the same node.
        Ctrl_NumCarton* ptr = &cas;
        AlPulsar(celda, [ptr] { ptr->ClickNumero(); });
        vista.lNumCarton.push_back(&cas);
    }
    n.SetActive(false); // the card is made when the table first shows the view
    return vista;
}

// Gives the centres for the number of cards in play. One card returns a single place; the other
// cases return four, with the spare places of two and three cards there to fill the list. A count
// of zero falls to the default grid. A caller that indexes by view instead of by card count must
// wrap around, as ConstruirMesa does.
std::vector<Vec2> LugaresCartones(int numCartones) {
    // A full-size card centred at 762 covers y 424 to 1100. Half-size rows centred at 592 and 940
    // cover 423 to 761 and 771 to 1109. Both layouts fit between kCardsTop at 420 and kCardsBottom
    // at 1110.
    const float y1 = 762.0f, yA = 592.0f, yB = 940.0f, xI = 196.0f, xD = 524.0f;
    switch (numCartones) {
    case 1: return {{360, y1}};
    case 2: return {{xI, y1}, {xD, y1}, {xI, yB}, {xD, yB}};
    case 3: return {{xI, yA}, {xD, yA}, {360, yB}, {xD, yB}};
    default: return {{xI, yA}, {xD, yA}, {xI, yB}, {xD, yB}};
    }
}

// Places the card views the table kept (it drops the unused ones at its start) so that one to
// four cards sit centred in the card area.
class DisposicionCartones : public Component {
public:
    Ctrl_Bingo* mesa = nullptr;
    // Lays the cards out by the number of views still in the list, so it gives the right result
    // once the table has dropped the unused ones. Run before that, it would arrange all four.
    void Start() override {
        if (!mesa)
            return;
        const auto n = mesa->views.lGoPosCartones.size();
        if (n == 0)
            return;
        const std::vector<Vec2> lugares = LugaresCartones(static_cast<int>(n));
        const float escala = n == 1 ? 1.0f : kEscalaVariosCartones;
        for (size_t i = 0; i < n; ++i) {
            Node* lugar = mesa->views.lGoPosCartones[i];
            if (!lugar)
                continue;
            lugar->position = lugares[i];
            // Changing the size of the place moves its middle, and the card was positioned at the
            // middle of the old size, so the children have to be centred again.
            lugar->size = kTamCarton * escala;
            for (const auto& hijo : lugar->Children())
                hijo->position = lugar->size * 0.5f;
        }
    }
};

// Keeps the cards and the bingo button clear of the ad banner: the bottom area rises by the
// banner's height and the cards shrink about the card area's top to fit above it. The banner is
// drawn by the ad views in the scene that survives loads, as the node "AdBanner".
class BannerRoom : public Component {
public:
    static constexpr float kCardsTop = 420.0f;     // the card area's top, above the highest card
    static constexpr float kCardsBottom = 1110.0f; // the bottom area's top
    Node* cards = nullptr;
    std::vector<Node*> lifted; // full-screen layers holding the bottom area

    // Checks each frame because the banner can appear, change or go at any moment. The exact float
    // comparison is enough to skip the work while the banner stands still, since the same position
    // gives the same value. With no banner the room equals the starting 0 and the built layout is
    // left alone.
    void Update() override {
        const float room = Room();
        if (room == m_room)
            return;
        m_room = room;
        // The layers are as tall as the design and centred, so subtracting the room from the
        // centre raises everything in them by exactly that amount.
        for (Node* n : lifted)
            if (n)
                n->position.y = kDesignSize.y * 0.5f - room;
        if (cards) {
            // The card area is 690 tall. A room of 100 leaves 590, so the cards scale to about
            // 0.86. The lower limit of 0.1 takes over once the room passes 621 and keeps the scale
            // from reaching zero or turning negative. The pivot that ConstruirMesa sets at the
            // area's top keeps that edge fixed.
            const float k = std::clamp((kCardsBottom - room - kCardsTop) / (kCardsBottom - kCardsTop), 0.1f, 1.0f);
            cards->scale = {k, k};
        }
    }

private:
    // Looks the banner up by name on each call instead of keeping a pointer, because the node
    // belongs to another scene and may be destroyed. A banner that is absent, hidden or about to
    // be destroyed takes no room. Otherwise the room is the distance from the banner's top edge to
    // the bottom of the design area, and never negative.
    static float Room() {
        Engine* e = Engine::TryGet();
        Node* banner = e ? e->Scenes().PersistentScene().Root().FindChild("AdBanner") : nullptr;
        if (!banner || banner->IsPendingDestroy() || !banner->IsActiveInHierarchy())
            return 0.0f;
        return std::max(0.0f, kDesignSize.y - banner->WorldRect().y);
    }
    // The room last applied, starting at the value for no banner.
    float m_room = 0.0f;
};

// The table animates in at its first frame: the bars slide in from the edges, the rack and the
// indicators pop one after another.
class EntradaMesa : public Component {
public:
    std::vector<std::pair<Node*, Vec2>> deslizar; // node and the offset it comes from
    // Takes each node's current position as its destination, so the builders place nodes where
    // they finally belong and the offset is applied just here. The pointers are used without a
    // check: every name looked up for this list in ConstruirMesa has to match an existing node.
    void Start() override {
        for (auto& [n, desde] : deslizar) {
            const Vec2 destino = n->position;
            n->position = destino + desde;
            Tweens::Move(*n, destino, 0.45f).Ease(Ease::OutCubic);
        }
    }
};

// ---------------------------------------------------------------- top bar and controls

void ConstruirBarraSuperior(Node& raiz, Ctrl_Bingo& mesa) {
    Node& barra = Nodo(raiz, "BarraSuperior", {360, 60}, {720, 120});
    Node& pausa = PanelConBorde(barra, "BotPausa", {66, 62}, {96, 92}, 26, E::kPanel, E::kPanelBorde, 3);
    Node& icono = Nodo(pausa, "Icono", {48, 46}, {96, 92});
    Texto(icono, "II", 40, Color::White(), true);
    // The tap handlers outlive this call, so they capture a pointer by value and not the reference
    // parameter.
    Ctrl_Bingo* m = &mesa;
    AlPulsar(pausa, [m] { m->SetPausa(true); });

    // The title leans right, leaving the online chat button a place beside the pause button.
    Node& logo = Nodo(barra, "Logo", {350, 50}, {260, 70});
    auto& tl = Texto(logo, "BINGO 75", 46, E::kOro, true);
    tl.shadow = true;
    Node& sub = Nodo(barra, "Sub", {350, 92}, {260, 24});
    TextoTraducido(sub, "mesa_buena_suerte", 20, E::kTextoSuave, false, "Good luck!");

    Node& cont = PanelConBorde(barra, "Contador", {610, 62}, {180, 92}, 26, E::kPanel, E::kPanelBorde, 3);
    Node& et = Nodo(cont, "Etiqueta", {90, 20}, {170, 24});
    TextoTraducido(et, "mesa_bolas", 18, E::kTextoSuave, true, "BALLS");
    Node& num = Nodo(cont, "Num", {90, 50}, {170, 40});
    // The text starts at 75 and the gauge below starts full. Both are handed to the views so the
    // controller can lower them together.
    mesa.views.numBolasText = &Texto(num, "75", 36, Color::White(), true);
    Node& gauge = Nodo(cont, "Gauge", {90, 78}, {140, 12});
    Forma(gauge, Image::Shape::RoundedRect, Color{0, 0, 0, 0.45f}, 6);
    Node& fill = Nodo(gauge, "Fill", {70, 6}, {140, 12});
    // The fill has the full width of the gauge and is cut by fillAmount, so showing fewer balls
    // means changing one number and not the node's size.
    auto& f = Forma(fill, Image::Shape::RoundedRect, E::kOro, 6);
    f.fillMethod = Image::Fill::Horizontal;
    f.fillAmount = 1.0f;
    mesa.views.numBolasSliced = &f;
}

// ---------------------------------------------------------------- drawn balls

void ConstruirBolas(Node& raiz, Ctrl_Bingo& mesa) {
    PanelConBorde(raiz, "FranjaBolas", {360, 215}, {690, 170}, 40, E::kPanel.WithAlpha(0.92f), E::kOroOscuro, 3);
    // This layer has the size and centre of the screen, so positions inside it read as screen
    // positions and line up with the strip, which is a separate node under the root.
    Node& capa = Nodo(raiz, "Bolas", kDesignSize * 0.5f, kDesignSize);
    // Sockets under the places so the empty row reads as a ball rack.
    const std::array<float, 4> xs{250, 345, 440, 535};
    Node& hueco = Nodo(capa, "HuecoUltima", {108, 215}, {150, 150});
    Forma(hueco, Image::Shape::Circle, Color{0, 0, 0, 0.35f});
    for (size_t i = 0; i < xs.size(); ++i) {
        Node& h = Nodo(capa, "Hueco" + std::to_string(i + 1), {xs[i], 215}, {82, 82});
        Forma(h, Image::Shape::Circle, Color{0, 0, 0, 0.35f});
    }
    Node& ultimo = Nodo(capa, "PosUltima", {108, 215}, {400, 400});
    // Ball places have the template's size of 400 and carry the wanted size as a scale: 400 * 0.36
    // = 144 fits the 150 socket, and 400 * 0.2 = 80 fits the 82 sockets of the earlier balls.
    ultimo.scale = {0.36f, 0.36f};
    mesa.views.pfNumUltimo = &ultimo;
    for (size_t i = 0; i < xs.size(); ++i) {
        Node& p = Nodo(capa, "PosAnterior" + std::to_string(i + 1), {xs[i], 215}, {400, 400});
        p.scale = {0.2f, 0.2f};
        // Added from left to right, so index 0 is the place next to the newest ball.
        mesa.views.lNumAnterioresPos.push_back(&p);
    }
    // The see-numbers button, where old balls fly off to.
    Node& ver = PanelConBorde(capa, "BotVerNumeros", {636, 215}, {104, 128}, 24, E::kPanelBorde, E::kOro, 3);
    Node& icono = Nodo(ver, "Icono", {52, 52}, {66, 66});
    icono.AddComponent<Image>().textureRef = TexturasMesa::IconoPremio(ePremio::bingo);
    icono.GetComponent<Image>()->raycastTarget = false;
    Node& et = Nodo(ver, "Texto", {52, 106}, {100, 26});
    TextoTraducido(et, "mesa_ver_numeros", 18, Color::White(), true, "Board");
    // The button gets its tap handler in ConstruirMatriz, because the board it opens does not
    // exist yet.
    mesa.views.botVerNumeros = &ver;

    // The template display: a ball picture with letter and number.
    Node& plantilla = Nodo(capa, "BolaPlantilla", {108, 215}, {400, 400});
    auto& tpl = plantilla.AddComponent<Ctrl_NumeroSalido>();
    auto& img = plantilla.AddComponent<Image>();
    img.raycastTarget = false;
    img.textureRef = TexturasMesa::Bola(0);
    tpl.imgBola = &img;
    // These two children are made with AddChild and their positions count from the middle of the
    // ball, not from its corner as with Nodo: the letter stands 78 above the centre and the number
    // 22 below it.
    Node& letra = plantilla.AddChild("Letra");
    letra.size = {240, 70};
    letra.position = {0, -78};
    tpl.txtLetra = &Texto(letra, "B", 58, E::kNumero, true);
    Node& numero = plantilla.AddChild("Num");
    numero.size = {240, 130};
    numero.position = {0, 22};
    tpl.txtNum = &Texto(numero, "1", 124, E::kNumero, true);
    tpl.ctrlBingo = &mesa;

    auto& pool = capa.AddComponent<Ctrl_BolasPooling>();
    pool.pfNumUltimo = &tpl;
    pool.ctrlBingo = &mesa;
    // Called after the template's labels and picture and the pool's own two fields are set, so
    // that the pool has a finished template to work from.
    pool.CrearPool();
    mesa.views.bolasPooling = &pool;
    // One name per column in the order B, I, N, G, O, so the column number is the index.
    for (int c = 0; c < 5; ++c)
        mesa.views.lSpritesBolas.push_back(TexturasMesa::NombreBola(c));

    // The start timer over the rack until the first ball.
    Node& timer = PanelConBorde(raiz, "TimerInicio", {390, 215}, {430, 120}, 60, E::kPanelBorde, E::kOro, 3);
    auto& ti = timer.AddComponent<Ctrl_TimerInicio>();
    ti.ctrlBingo = &mesa;
    Node& et2 = Nodo(timer, "Texto", {160, 60}, {280, 100});
    auto& l2 = TextoTraducido(et2, "mesa_primera_bola", 30, Color::White(), true, "First ball in");
    l2.wrap = true;
    Node& aro = Nodo(timer, "Aro", {360, 60}, {96, 96});
    Forma(aro, Image::Shape::Circle, Color{0, 0, 0, 0.35f});
    Node& aroFill = Nodo(aro, "Fill", {48, 48}, {96, 96});
    auto& af = Forma(aroFill, Image::Shape::Ring, E::kOro);
    af.ringThickness = 9;
    // Ctrl_TimerInicio::Update lowers fillAmount from 1 to 0, and this fill method makes the ring
    // open around its circle as that happens.
    af.fillMethod = Image::Fill::Radial360;
    ti.imgAro = &af;
    Node& cuenta = Nodo(aro, "Cuenta", {48, 50}, {96, 96});
    ti.txtCuenta = &Texto(cuenta, "7", 44, E::kOro, true);
    mesa.views.goTimerInicio = &timer;
}

// ---------------------------------------------------------------- prize indicators

void ConstruirIndicadores(Node& raiz, Ctrl_Bingo& mesa) {
    Node& fila = Nodo(raiz, "Indicadores", {360, 362}, {720, 112});
    // Walks the enum by value up to bingo, so those values must run from 0 without gaps. Each
    // indicator is added to the views in this order, which makes the prize's value its index
    // there.
    for (int i = 0; i <= static_cast<int>(ePremio::bingo); ++i) {
        const auto premio = static_cast<ePremio>(i);
        // Indicators are 106 wide and 116 apart, leaving gaps of 10: the first covers x 17 to 123
        // and the second starts at 133.
        Node& ind =
            PanelConBorde(fila, "Premio_" + ObtNombrePremio(premio), {70.0f + 116.0f * static_cast<float>(i), 56},
                          {106, 108}, 22, E::kPanel, E::kPanelBorde, 3);
        auto& c = ind.AddComponent<Ctrl_PremioDisponible>();
        c.premio = premio;
        Node& icono = Nodo(ind, "Icono", {53, 36}, {50, 50});
        auto& ii = icono.AddComponent<Image>();
        ii.textureRef = TexturasMesa::IconoPremio(premio);
        ii.raycastTarget = false;
        // One line, readable: the fitting rule shrinks a long name no lower than its floor.
        Node& nombre = Nodo(ind, "Nombre", {53, 86}, {100, 30});
        TextoTraducido(nombre, ObtClaveTextoPremio(premio), 20, Color::White(), true, ObtNombrePremio(premio));
        // Taken: the winner's picture in a gold ring with a check, over the prize's name, so
        // the row still tells which prizes are open.
        Node& cogido = Nodo(ind, "Cogido", {53, 54}, {106, 108});
        Forma(cogido, Image::Shape::RoundedRect, E::kPanel, 22);
        Node& foto = Nodo(cogido, "Foto", {53, 34}, {56, 56});
        auto& fi = foto.AddComponent<Image>();
        // The default picture stands here until a winner's picture is set through imgGanador.
        fi.texture = c.sFotoPorDefecto;
        fi.raycastTarget = false;
        Node& aro = Nodo(cogido, "Aro", {53, 34}, {62, 62});
        Forma(aro, Image::Shape::Ring, E::kOro).ringThickness = 4;
        Node& nombreCogido = Nodo(cogido, "Nombre", {53, 86}, {100, 30});
        TextoTraducido(nombreCogido, ObtClaveTextoPremio(premio), 20, E::kTextoSuave, true, ObtNombrePremio(premio));
        Node& check = Nodo(cogido, "Check", {80, 56}, {30, 30});
        Forma(check, Image::Shape::Circle, E::kVerde);
        Node& ct = Nodo(check, "T", {15, 16}, {30, 30});
        Texto(ct, "\xE2\x9C\x94", 20, Color::White(), true); // ✔
        cogido.SetActive(false);
        c.goPremioCogido = &cogido;
        c.imgGanador = &fi;
        mesa.views.lIndicadoresPremios.push_back(&c);
    }
}

// ---------------------------------------------------------------- bingo button and notice

void ConstruirBotonBingo(Node& raiz, Ctrl_Bingo& mesa) {
    Ctrl_Bingo* m = &mesa;
    // The bottom area stands in a full-screen layer that the banner room lifts.
    Node& inferior = Nodo(raiz, "Inferior", kDesignSize * 0.5f, kDesignSize);
    Node& zona = Nodo(inferior, "ZonaInferior", {360, 1195}, {720, 170});
    // Prize list and speed on either side of the button.
    Node& lista = PanelConBorde(zona, "BotListaPremios", {80, 85}, {104, 104}, 52, E::kPanel, E::kPanelBorde, 3);
    Node& li = Nodo(lista, "Icono", {52, 44}, {60, 60});
    li.AddComponent<Image>().textureRef = TexturasMesa::IconoPremio(ePremio::outline);
    li.GetComponent<Image>()->raycastTarget = false;
    Node& lt = Nodo(lista, "Texto", {52, 86}, {100, 22});
    TextoTraducido(lt, "mesa_premios", 16, Color::White(), true, "Prizes");
    AlPulsar(lista, [m] { m->MostrarPopUpPremios(true); });

    Node& vel = PanelConBorde(zona, "BotVelocidad", {640, 85}, {104, 104}, 52, E::kPanel, E::kPanelBorde, 3);
    Node& vt = Nodo(vel, "Etiqueta", {52, 30}, {100, 22});
    TextoTraducido(vt, "mesa_velocidad", 16, E::kTextoSuave, true, "Speed");
    Node& vv = Nodo(vel, "Valor", {52, 64}, {100, 44});
    mesa.views.txtVelocidadAct = &Texto(vv, "1x", 34, E::kOro, true);
    AlPulsar(vel, [m] { m->ClickVelocidad(); });
    mesa.views.goVelocidad = &vel;

    Node& boton = Nodo(zona, "BotonBingo", {360, 85}, {420, 124});
    // The group sits on the button node, so its effect reaches the shadow, ring, face, highlight
    // and text together.
    auto& cg = boton.AddComponent<CanvasGroup>();
    Node& sombra = Nodo(boton, "Sombra", {210, 70}, {420, 124});
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.4f}, 62);
    Node& aro = Nodo(boton, "Aro", {210, 62}, {432, 136});
    Forma(aro, Image::Shape::RoundedRect, E::kOroOscuro, 68);
    Node& cara = Nodo(boton, "Cara", {210, 62}, {420, 124});
    // The face is kept because it is the part whose colour changes; its active and inactive
    // colours are stored in the views further down.
    auto& img = Forma(cara, Image::Shape::RoundedRect, E::kOro, 62, true);
    Node& brillo = Nodo(boton, "Brillo", {210, 36}, {380, 46});
    Forma(brillo, Image::Shape::RoundedRect, Color::Lerp(E::kOro, Color::White(), 0.25f), 23);
    Node& txt = Nodo(boton, "Texto", {210, 64}, {420, 124});
    auto& lt2 = TextoTraducido(txt, "mesa_bingo", 62, E::kNumero, true, "BINGO!");
    lt2.shadow = true;
    lt2.shadowColor = Color{1, 1, 1, 0.35f};
    // The lock's countdown sits over the button, outside its dimmed group, so it stays bright.
    Node& cuenta = Nodo(zona, "CuentaAtras", {360, 85}, {420, 124});
    auto& lc = Texto(cuenta, "", 84, Color::White(), true);
    lc.outlineColor = E::kNumero;
    lc.outlineWidth = 4.0f;
    mesa.views.txtBingoCuentaAtras = &lc;
    cuenta.SetActive(false);
    auto& btn = AlPulsar(boton, [m] { m->ClickBingo(); });
    auto& anim = boton.AddComponent<Animator>();
    Node* bn = &boton;
    // Resting state that clears what an interrupted animation leaves behind. "Wrong" resets just
    // the rotation and "Click" just the scale, so a shake that cuts into a click may start with
    // the button enlarged, and the return to this state puts it back to 1.
    anim.AddState("Idle", 0.0f, [bn] {
        bn->scale = {1, 1};
        bn->rotation = 0;
    });
    // Grows for 0.12 s and settles for 0.22 s, 0.34 s in total, which fits in the state's 0.35 s.
    // Making the tweens longer without the state would let "Idle" reset the scale while they still
    // run.
    anim.AddState(
        "Click", 0.35f,
        [bn] {
            Tweens::KillAll(*bn);
            bn->scale = {1, 1};
            // The second tween starts from a callback, when the button may already be gone with
            // its scene. The reference gives null in that case and the callback does nothing.
            NodeRef r = bn->Ref();
            Tweens::Scale(*bn, 1.14f, 0.12f).Ease(Ease::OutQuad).OnComplete([r] {
                if (Node* n = r.Get())
                    Tweens::Scale(*n, 1.0f, 0.22f).Ease(Ease::OutBack);
            });
        },
        "Idle");
    anim.AddState(
        "Wrong", 0.45f,
        [bn] {
            Tweens::KillAll(*bn);
            bn->rotation = 0;
            // Swings four full times in 0.45 s while the factor 1 - t fades the movement out. The
            // first peak comes at t = 0.0625 with 7 * 0.9375, about 6.6, and the last value is 0,
            // so the button ends upright.
            Tweens::Value(*bn, 0.0f, 1.0f, 0.45f,
                          [bn](float t) { bn->rotation = 7.0f * std::sin(t * 6.2832f * 4.0f) * (1.0f - t); });
        },
        "Idle");
    // The transitions start from any state, so a new tap or a wrong claim takes over at once and
    // does not wait for the running animation to end.
    anim.AddAnyStateTransition("click", "Click");
    anim.AddAnyStateTransition("wrong", "Wrong");
    mesa.views.btnBingo = &btn;
    mesa.views.animBingo = &anim;
    mesa.views.imgBingo = &img;
    mesa.views.cgBingo = &cg;
    mesa.views.goTxtBingo = &txt;
    mesa.views.colorBingoActivado = E::kOro;
    mesa.views.colorBingoDesactivado = Color::Hex(0x8A87A6);
    // A slow shine on the highlight so the main action draws the eye (colour only: scaling
    // rounded shapes by fractions shows their seams).
    Tweens::Color(*brillo.GetComponent<Image>(), Color::Lerp(E::kOro, Color::White(), 0.45f), 0.9f)
        .Ease(Ease::InOut)
        .Loops(-1, LoopMode::Yoyo);

    // The wrong-claim notice above the button.
    // Wide and two lines high: it names the reason ("Four corners is already won").
    Node& aviso = PanelConBorde(raiz, "NoPremio", {360, 1072}, {600, 92}, 46, E::kRojo, Color::White(), 3);
    Node& at = Nodo(aviso, "Texto", {300, 46}, {570, 86});
    TextoTraducido(at, "mesa_no_premio", 26, Color::White(), true, "No prize yet! Button locked").wrap = true;
    auto& an = aviso.AddComponent<Animator>();
    Node* av = &aviso;
    // Sets the starting scale each time because "Out" leaves the notice at 0. The tweens still
    // running are stopped first, so an unfinished exit cannot pull the scale back down.
    an.AddState("In", 0.3f, [av] {
        Tweens::KillAll(*av);
        av->scale = {0.4f, 0.4f};
        Tweens::Scale(*av, 1.0f, 0.3f).Ease(Ease::OutBack);
    });
    an.AddState("Out", 0.3f, [av] {
        Tweens::KillAll(*av);
        Tweens::Scale(*av, 0.0f, 0.3f).Ease(Ease::InBack);
    });
    // "Out" is reachable just from "In", so a repeated "out" trigger does not restart the
    // shrinking.
    an.AddTransition("In", "out", "Out");
    aviso.SetActive(false);
    mesa.views.goNoPremio = &aviso;
}

// ---------------------------------------------------------------- prize banner

void ConstruirBanner(Node& raiz, Ctrl_Bingo& mesa) {
    Node& n = Nodo(raiz, "PremioGanado", kDesignSize * 0.5f, {0, 0});
    auto& banner = n.AddComponent<Ctrl_PremioGanado>();
    banner.ctrlBingo = &mesa;
    Node& panel = Nodo(raiz, "PanelPremio", {360, 770}, {620, 420});
    // Full-card decoration: a gold burst behind the panel.
    Node& deco = Nodo(panel, "Bingo", {310, 210}, {760, 560});
    Node& glow = Nodo(deco, "Glow", {380, 280}, {700, 700});
    Forma(glow, Image::Shape::Circle, E::kOro.WithAlpha(0.14f));
    Node& anillo = Nodo(deco, "Anillo", {380, 280}, {640, 640});
    Forma(anillo, Image::Shape::Ring, E::kOro.WithAlpha(0.55f)).ringThickness = 6;
    for (int i = 0; i < 10; ++i) {
        // Ten stars, 36 degrees apart, stand on an ellipse with radii of 340 and 250 around the
        // decoration's centre. The first lands at x 720, past the body's right edge at 690 in
        // these coordinates. Odd stars are small and white, even ones large and gold.
        const float a = 6.2832f * static_cast<float>(i) / 10.0f;
        Node& s =
            Nodo(deco, "Estrella" + std::to_string(i), {380 + 340 * std::cos(a), 280 + 250 * std::sin(a)}, {60, 60});
        Texto(s, "\xE2\x98\x85", i % 2 ? 40.0f : 56.0f, i % 2 ? Color::White() : E::kOro, true);
    }
    // A negative y lifts the word above the decoration's top edge. Its centre ends up 90 above the
    // top of the panel.
    Node& grande = Nodo(deco, "Texto", {380, -20}, {600, 90});
    auto& gt = TextoTraducido(grande, "mesa_bingo", 84, E::kOro, true, "BINGO!");
    gt.outlineColor = E::kNumero;
    gt.outlineWidth = 3;
    // The endless swing runs on the decoration itself, because the "Show" and "Exit" states stop
    // the tweens of the panel.
    Tweens::Rotate(deco, 8.0f, 1.2f).Ease(Ease::InOut).Loops(-1, LoopMode::Yoyo);

    Node& cuerpo = PanelConBorde(panel, "Cuerpo", {310, 210}, {620, 420}, 44, E::kPanel, E::kOro, 6);
    Node& titulo = Nodo(cuerpo, "Premio", {310, 78}, {580, 80});
    auto& tt = Texto(titulo, "", 58, E::kOro, true);
    tt.shadow = true;
    Node& foto = Nodo(cuerpo, "Foto", {150, 250}, {160, 160});
    Node& aro = Nodo(cuerpo, "AroFoto", {150, 250}, {172, 172});
    Forma(aro, Image::Shape::Ring, E::kOro).ringThickness = 7;
    auto& fi = foto.AddComponent<Image>();
    fi.texture = banner.sFotoPerfil;
    fi.raycastTarget = false;
    // The ring has to come directly after the picture so that it is drawn over the picture's edge.
    aro.SetSiblingIndex(foto.SiblingIndex() + 1);
    Node& nombre = Nodo(cuerpo, "Nombre", {400, 200}, {320, 60});
    auto& tn = Texto(nombre, "", 34, Color::White(), true);
    tn.wrap = true;
    Node& icono = Nodo(cuerpo, "IconoPremio", {400, 300}, {110, 110});
    auto& ip = icono.AddComponent<Image>();
    ip.raycastTarget = false;
    Node& primero = PanelConBorde(panel, "Primero", {310, 0}, {300, 64}, 32, E::kRojo, E::kOro, 4);
    Node& pt = Nodo(primero, "Texto", {150, 32}, {290, 60});
    TextoTraducido(pt, "mesa_primer_premio", 28, E::kOro, true, "First prize!");
    // Mostrar indexes this list with the prize's value, so it starts at 0 and leaves no value out,
    // and it runs as far as custom_bingo while the indicators stop at bingo.
    for (int i = 0; i <= static_cast<int>(ePremio::custom_bingo); ++i)
        banner.lSpritesPremios.push_back(TexturasMesa::IconoPremio(static_cast<ePremio>(i)));
    auto& anim = panel.AddComponent<Animator>();
    Node* pn = &panel;
    anim.AddState("Hidden", 0.0f);
    // Mostrar starts this state by name. It begins from a scale of 0.2 because the last exit left
    // the panel at 0, where it would stay invisible.
    anim.AddState("Show", 0.45f, [pn] {
        Tweens::KillAll(*pn);
        pn->scale = {0.2f, 0.2f};
        Tweens::Scale(*pn, 1.0f, 0.45f).Ease(Ease::OutBack);
    });
    // EsperarOcultar hides the panel after the same 0.4 s, so both times have to change together.
    anim.AddState("Exit", 0.4f, [pn] {
        Tweens::KillAll(*pn);
        Tweens::Scale(*pn, 0.0f, 0.4f).Ease(Ease::InBack);
    });
    anim.AddAnyStateTransition("exit", "Exit");
    panel.SetActive(false);
    banner.goPanel = &panel;
    banner.animator = &anim;
    banner.txtPremio = &tt;
    banner.txtNombreUsuario = &tn;
    banner.imgUsuario = &fi;
    banner.imgPremio = &ip;
    banner.goPrimero = &primero;
    banner.goBingo = &deco;
    mesa.views.premioGanado = &banner;
}

// ---------------------------------------------------------------- popups

Node& PanelPopup(Node& velo, Vec2 tam, const std::string& codigoTitulo, const std::string& titulo) {
    // Panel and title shared by the popups. The title's width follows the panel, with 20 free on
    // both sides. The panel is returned so that the caller can fill it and give it to its popup
    // component.
    Node& panel = PanelConBorde(velo, "Panel", {360, 640}, tam, 44, E::kPanel, E::kOro, 5);
    Node& t = Nodo(panel, "Titulo", {tam.x * 0.5f, 70}, {tam.x - 40, 80});
    auto& l = TextoTraducido(t, codigoTitulo, 50, E::kOro, true, titulo);
    l.shadow = true;
    return panel;
}

// The question before leaving, over the whole pause panel.
void ConstruirConfirmarSalida(Node& panel, PausePopup& pausa) {
    // Has the panel's full size and an opaque background, so the question covers the pause buttons
    // instead of needing them hidden one by one.
    Node& capa = Nodo(panel, "ConfirmarSalida", panel.size * 0.5f, panel.size);
    Forma(capa, Image::Shape::RoundedRect, E::kPanel, 44, true);
    Node& t = Nodo(capa, "Titulo", {panel.size.x * 0.5f, 90}, {panel.size.x - 60, 90});
    TextoTraducido(t, "mesa_salir_pregunta", 40, E::kOro, true, "Leave the game?").wrap = true;
    Node& aviso = Nodo(capa, "Aviso", {panel.size.x * 0.5f, 250}, {panel.size.x - 80, 200});
    TextoTraducido(aviso, "mesa_salir_aviso", 30, Color::White(), false,
                   "The cards you played in this game are lost and its prizes are not paid.")
        .wrap = true;
    PausePopup* pp = &pausa;
    // Both answers go through ConfirmLeave, with false to stay and true to leave.
    BotonPastilla(capa, "Quedarse", {panel.size.x * 0.5f, 470}, {400, 96}, E::kVerde, "mesa_salir_no", "Keep playing",
                  34, Color::White(), [pp] { pp->ConfirmLeave(false); });
    BotonPastilla(capa, "Salir", {panel.size.x * 0.5f, 590}, {400, 96}, E::kRojo, "mesa_salir_si", "Leave", 36,
                  Color::White(), [pp] { pp->ConfirmLeave(true); });
    capa.SetActive(false);
    pausa.goConfirmLeave = &capa;
}

void ConstruirPausa(Node& raiz, Ctrl_Bingo& mesa) {
    Ctrl_Bingo* m = &mesa;
    Node& velo = Velo(raiz, "PopupPausa");
    // The component sits on the veil, the same node that is switched on and off, so it is active
    // just while the popup is open.
    auto& pp = velo.AddComponent<PausePopup>();
    pp.ctrlBingo = m;
    Node& panel = PanelPopup(velo, {560, 720}, "mesa_pausa", "Paused");
    pp.goPanel = &panel;
    Node& icono = Nodo(panel, "Icono", {280, 170}, {100, 100});
    Forma(icono, Image::Shape::Circle, E::kPanelBorde);
    Node& it = Nodo(icono, "T", {50, 50}, {100, 100});
    Texto(it, "II", 46, Color::White(), true);
    // The speed panel row.
    Node& filaVel = Nodo(panel, "Velocidad", {280, 290}, {480, 96});
    Node& ev = Nodo(filaVel, "Etiqueta", {130, 48}, {240, 60});
    TextoTraducido(ev, "mesa_velocidad", 32, Color::White(), true, "Speed");
    auto& pv = filaVel.AddComponent<Ctrl_PanelVelocidades>();
    pv.ctrlBingo = m;
    Ctrl_PanelVelocidades* pvp = &pv;
    Node& bv = BotonPastilla(filaVel, "BotVel", {370, 48}, {200, 92}, E::kPanelBorde, "", "1x", 36, E::kOro, [pvp] {
        Click();
        pvp->SiguienteVelocidad();
    });
    // BotonPastilla names its label node "Texto". The speed panel writes its value into that
    // label, so a change of the name there breaks this lookup.
    pv.txtVelocidad = bv.Find("Texto")->GetComponent<Label>();
    // The button helper also attaches a translating component to the label. It is turned off so
    // that it does not write over the speed shown.
    bv.Find("Texto")->GetComponent<SetText>()->enabled = false;
    BotonPastilla(panel, "Reanudar", {280, 410}, {400, 96}, E::kVerde, "mesa_reanudar", "Resume", 36, Color::White(),
                  [m] { m->SetPausa(false); });
    PausePopup* ppp = &pp;
    // The popup gets the nodes of these two buttons as well as their taps, so it can change them
    // and not just answer them.
    pp.goFixMarks = &BotonPastilla(panel, "Corregir", {280, 520}, {400, 96}, E::kPanelBorde, "mesa_corregir",
                                   "Fix my marks", 26, Color::White(), [ppp] {
                                       Click();
                                       ppp->ClickFixMarks();
                                   });
    pp.goLeave = &BotonPastilla(panel, "Salir", {280, 630}, {400, 96}, E::kRojo, "mesa_salir", "Leave game", 36,
                                Color::White(), [ppp] { ppp->ClickSalir(); });
    // Built after the other contents of the panel so that the question lies on top of them when it
    // is shown.
    ConstruirConfirmarSalida(panel, pp);
    velo.SetActive(false);
    mesa.views.puPausa = &velo;
}

void ConstruirListaPremios(Node& raiz, Ctrl_Bingo& mesa) {
    Ctrl_Bingo* m = &mesa;
    Node& velo = Velo(raiz, "PopupPremios");
    auto& tp = velo.AddComponent<TutoPremios>();
    tp.ctrlBingo = m;
    Node& panel = PanelPopup(velo, {640, 1000}, "mesa_premios_titulo", "Prizes");
    tp.goPanel = &panel;
    Node& info = Nodo(panel, "Info", {320, 150}, {560, 80});
    auto& li = TextoTraducido(info, "mesa_premios_info", 24, E::kTextoSuave, false,
                              "Press BINGO! when the balls drawn complete a prize on your card.");
    li.wrap = true;
    for (int i = 0; i <= static_cast<int>(ePremio::bingo); ++i) {
        const auto premio = static_cast<ePremio>(i);
        // Rows are 100 tall and 112 apart. The row for i = 5 is centred at 810 and still clears
        // the closing button, but one for i = 6 would be centred at 922, right on top of that
        // button at 925.
        Node& fila =
            Nodo(panel, "Fila_" + ObtNombrePremio(premio), {320, 250.0f + 112.0f * static_cast<float>(i)}, {580, 100});
        Forma(fila, Image::Shape::RoundedRect, Color{1, 1, 1, 0.06f}, 24);
        Node& ic = Nodo(fila, "Icono", {60, 50}, {84, 84});
        ic.AddComponent<Image>().textureRef = TexturasMesa::IconoPremio(premio);
        ic.GetComponent<Image>()->raycastTarget = false;
        Node& nom = Nodo(fila, "Nombre", {260, 50}, {280, 60});
        auto& ln = TextoTraducido(nom, ObtClaveTextoPremio(premio), 30, Color::White(), true, ObtNombrePremio(premio));
        ln.align = Label::Align::Left;
        Node& rec = Nodo(fila, "Premio", {490, 50}, {150, 60});
        Node& recIcono = Nodo(rec, "Carton", {36, 30}, {44, 44});
        recIcono.AddComponent<Image>().textureRef = TexturasMesa::IconoCarton();
        recIcono.GetComponent<Image>()->raycastTarget = false;
        Node& recTexto = Nodo(rec, "Cantidad", {100, 30}, {80, 60});
        // The amount is turned into text while the scene is built, so a later change in the model
        // does not show in this list. The array needs an entry for each value up to bingo.
        auto& lr = Texto(recTexto, "+" + std::to_string(mesa.model.aPremiosCartones[static_cast<size_t>(i)]), 32,
                         E::kOro, true);
        lr.align = Label::Align::Left;
    }
    TutoPremios* tpp = &tp;
    BotonPastilla(panel, "Cerrar", {320, 925}, {360, 96}, E::kVerde, "mesa_ok", "OK", 38, Color::White(),
                  [tpp] { tpp->Cerrar(); });
    velo.SetActive(false);
    mesa.views.goTutoPremios = &velo;
}

void ConstruirTodoOk(Node& raiz, Ctrl_Bingo& mesa) {
    Node& velo = Velo(raiz, "PopupTodoOk");
    auto& ok = velo.AddComponent<EstabaTodoOkPopup>();
    ok.ctrlBingo = &mesa;
    Node& panel = PanelPopup(velo, {560, 480}, "mesa_todo_ok_titulo", "All correct!");
    ok.goPanel = &panel;
    Node& check = Nodo(panel, "Check", {280, 190}, {120, 120});
    Forma(check, Image::Shape::Circle, E::kVerde);
    Node& ct = Nodo(check, "T", {60, 62}, {120, 120});
    Texto(ct, "\xE2\x9C\x94", 72, Color::White(), true);
    Node& txt = Nodo(panel, "Texto", {280, 300}, {400, 80});
    auto& l = TextoTraducido(txt, "mesa_todo_ok", 28, Color::White(), false, "Every mark on your cards was right.");
    l.wrap = true;
    EstabaTodoOkPopup* okp = &ok;
    BotonPastilla(panel, "Cerrar", {280, 405}, {320, 92}, E::kVerde, "mesa_ok", "OK", 36, Color::White(), [okp] {
        Click();
        okp->Cerrar();
    });
    velo.SetActive(false);
    mesa.views.goAllCorrect = &velo;
}

void ConstruirPulsaBingo(Node& raiz, Ctrl_Bingo& mesa) {
    Ctrl_Bingo* m = &mesa;
    Node& velo = Nodo(raiz, "PulsaBingo", kDesignSize * 0.5f, kDesignSize);
    // Covers the whole screen with a lighter veil than the popups use, so the table stays visible
    // behind the message.
    Forma(velo, Image::Shape::Rect, Color{0.02f, 0.02f, 0.08f, 0.6f}, 0, true);
    Node& bocadillo = PanelConBorde(velo, "Mensaje", {360, 960}, {560, 140}, 36, E::kPanel, E::kOro, 4);
    Node& bt = Nodo(bocadillo, "Texto", {280, 70}, {520, 130});
    auto& l =
        TextoTraducido(bt, "mesa_pulsa_bingo", 30, Color::White(), true, "You have a prize! Press BINGO! to claim it.");
    l.wrap = true;
    Node& flecha = Nodo(velo, "Flecha", {360, 1068}, {80, 60});
    Texto(flecha, "\xE2\x96\xBC", 52, E::kOro, true); // ▼
    // Runs in real time so that the arrow keeps moving when game time is stopped; the button's
    // pulse below does the same.
    Tweens::Move(flecha, Vec2{360, 1082}, 0.5f).Ease(Ease::InOut).Loops(-1, LoopMode::Yoyo).Realtime();
    // A twin of the real button, with the same size of 420 by 124 and the same screen centre of
    // 360, 1195, so it appears to light up through the veil. The real one is covered, and a tap
    // here calls a different method. BannerRoom lifts both layers by the same amount, which keeps
    // them aligned; moving one button means moving the other.
    Node& boton = BotonPastilla(velo, "BotonBingo", {360, 1195}, {420, 124}, E::kOro, "mesa_bingo", "BINGO!", 62,
                                E::kNumero, [m] { m->ClickTutoPressBingo(); });
    Tweens::Scale(boton, 1.08f, 0.45f).Ease(Ease::InOut).Loops(-1, LoopMode::Yoyo).Realtime();
    velo.SetActive(false);
    mesa.views.goPressBingo = &velo;
}

// Under the board: the last ball called and the button that lists the calls in order, over
// the columns.
void ConstruirLlamadas(Node& velo, Node& panel, Ctrl_Bingo& mesa) {
    // Placed on the popup's veil, so it is active just while the board is open.
    auto& historial = velo.AddComponent<CallHistory>();
    historial.table = &mesa;
    Node& ultima = Nodo(panel, "UltimaBola", {170, 965}, {280, 90});
    Forma(ultima, Image::Shape::RoundedRect, Color{1, 1, 1, 0.06f}, 24);
    Node& et = Nodo(ultima, "Etiqueta", {140, 24}, {260, 36});
    TextoTraducido(et, "mesa_ultima_bola", 22, E::kTextoSuave, true, "Last ball");
    Node& num = Nodo(ultima, "Num", {140, 62}, {260, 48});
    historial.txtLast = &Texto(num, "", 40, E::kOro, true);
    CallHistory* hp = &historial;
    BotonPastilla(panel, "VerOrden", {500, 965}, {320, 90}, E::kPanelBorde, "mesa_llamadas_orden", "Calls in order", 24,
                  Color::White(), [hp] {
                      Click();
                      hp->ToggleList();
                  });
    // Covers y 130 to 910 of the panel, which hides the letters and number columns. The row with
    // the last ball and the list button starts at 920, so the button that closes the list again
    // stays within reach.
    Node& lista = Nodo(panel, "Llamadas", {340, 520}, {640, 780});
    Forma(lista, Image::Shape::RoundedRect, E::kPanel, 28, true);
    Node& lt = Nodo(lista, "Titulo", {320, 40}, {600, 50});
    TextoTraducido(lt, "mesa_llamadas_orden", 30, E::kOro, true, "Calls in order");
    Node& texto = Nodo(lista, "Texto", {320, 420}, {600, 700});
    auto& lx = Texto(texto, "", 26, Color::White(), true);
    lx.wrap = true;
    // Left and top alignment make the text grow downwards from a fixed corner as more calls are
    // added.
    lx.align = Label::Align::Left;
    lx.valign = Label::VAlign::Top;
    historial.txtList = &lx;
    lista.SetActive(false);
    historial.goList = &lista;
}

// The tutorial's coach marks: one bubble with an arrow above or below it and a pulsing ring
// around what to tap. The bubble takes only its own taps, so the table stays playable.
void ConstruirCoach(Node& raiz, Ctrl_Bingo& mesa) {
    Node& capa = Nodo(raiz, "Coach", kDesignSize * 0.5f, kDesignSize);
    auto& coach = capa.AddComponent<CoachMarks>();
    coach.table = &mesa;
    Node& aro = Nodo(capa, "Aro", {360, 640}, {120, 120});
    Forma(aro, Image::Shape::Ring, E::kOro).ringThickness = 6;
    Tweens::Scale(aro, 1.12f, 0.5f).Ease(Ease::InOut).Loops(-1, LoopMode::Yoyo).Realtime();
    // The arrows belong to the bubble and sit just outside its height of 210, at y -22 and 232, so
    // they move with it and need no position of their own.
    Node& burbuja = PanelConBorde(capa, "Burbuja", {360, 405}, {600, 210}, 36, E::kPanel, E::kOro, 4);
    Node& texto = Nodo(burbuja, "Texto", {300, 72}, {560, 120});
    auto& lt = Texto(texto, "", 28, Color::White(), true);
    lt.wrap = true;
    CoachMarks* cp = &coach;
    BotonPastilla(burbuja, "Saltar", {155, 168}, {270, 64}, E::kPanelBorde, "coach_saltar", "Skip tips", 22,
                  Color::White(), [cp] {
                      Click();
                      cp->ClickSkipAll();
                  });
    BotonPastilla(burbuja, "Ok", {445, 168}, {270, 64}, E::kVerde, "coach_ok", "Got it", 24, Color::White(), [cp] {
        Click();
        cp->ClickOk();
    });
    Node& arriba = Nodo(burbuja, "FlechaArriba", {300, -22}, {60, 44});
    Texto(arriba, "\xE2\x96\xB2", 44, E::kOro, true); // ▲
    Node& abajo = Nodo(burbuja, "FlechaAbajo", {300, 232}, {60, 44});
    Texto(abajo, "\xE2\x96\xBC", 44, E::kOro, true); // ▼
    coach.goBubble = &burbuja;
    coach.txtBubble = &lt;
    coach.goArrowUp = &arriba;
    coach.goArrowDown = &abajo;
    coach.goRing = &aro;
    // The targets come from views filled by earlier builders, so this has to run after the balls
    // and the bingo button are built. A missing bingo button gives a null target.
    coach.targetBall = mesa.views.pfNumUltimo;
    coach.targetBingo = mesa.views.btnBingo ? &mesa.views.btnBingo->GetNode() : nullptr;
    coach.targetBoard = mesa.views.botVerNumeros;
    // This button and the pause button are not kept in the views, so they are found by path.
    // Renaming a node along either path makes the lookup fail without a compile error.
    coach.targetPrizes = raiz.Find("Inferior/ZonaInferior/BotListaPremios");
    coach.targetPause = raiz.Find("BarraSuperior/BotPausa");
    burbuja.SetActive(false);
    aro.SetActive(false);
}

void ConstruirMatriz(Node& raiz, Ctrl_Bingo& mesa) {
    // The board's component has its own empty node outside the popup, so it stays active while the
    // popup is hidden and can open it.
    Node& n = Nodo(raiz, "MatrizNumeros", kDesignSize * 0.5f, {0, 0});
    auto& matriz = n.AddComponent<Ctrl_MatrizNumeros>();
    matriz.ctrlBingo = &mesa;
    Node& velo = Velo(raiz, "PopupMatriz");
    Node& panel = PanelConBorde(velo, "Panel", {360, 640}, {680, 1160}, 44, E::kPanel, E::kOro, 5);
    // The title is centred at 300, left of the panel's middle at 340, and ends at 560 so that it
    // clears the closing button, which starts at 572.
    Node& t = Nodo(panel, "Titulo", {300, 60}, {520, 70});
    TextoTraducido(t, "mesa_numeros_salidos", 42, E::kOro, true, "Drawn numbers");
    Ctrl_MatrizNumeros* mp = &matriz;
    Node& cerrar = PanelConBorde(panel, "Cerrar", {616, 60}, {88, 88}, 44, E::kPanelBorde, E::kOro, 3);
    Node& ct = Nodo(cerrar, "T", {44, 44}, {88, 88});
    Texto(ct, "\xE2\x9C\x95", 40, Color::White(), true); // ✕
    AlPulsar(cerrar, [mp] {
        Click();
        mp->Cerrar();
    });
    for (int c = 0; c < 5; ++c) {
        // Columns are placed around the panel's middle at 340: B at 92, N at 340 and O at 588.
        // They are 124 apart with backgrounds 104 wide, which leaves 20 between them. The numbers
        // below repeat this formula.
        const float x = 340.0f + 124.0f * static_cast<float>(c - 2);
        Node& letra = Nodo(panel, std::string("Letra") + "BINGO" [c], { x, 140 }, {64, 64});
        letra.AddComponent<Image>().textureRef = TexturasMesa::Bola(c);
        letra.GetComponent<Image>()->raycastTarget = false;
        Node& lt = Nodo(letra, "T", {32, 33}, {64, 64});
        Texto(lt, std::string(1, "BINGO"[c]), 30, E::kNumero, true);
        Node& columna = Nodo(panel, std::string("Columna") + "BINGO" [c], { x, 540 }, {104, 720});
        Forma(columna, Image::Shape::RoundedRect, Color{1, 1, 1, 0.05f}, 20);
    }
    for (int num = 1; num <= 75; ++num) {
        // Fifteen numbers per column, filled downwards. 15 gives column 0 and row 14, 16 gives
        // column 1 and row 0, and 75 gives column 4 and row 14. Subtracting 1 first is what keeps
        // 15 in the B column.
        const int c = (num - 1) / 15, f = (num - 1) % 15;
        const float x = 340.0f + 124.0f * static_cast<float>(c - 2);
        // With rows 46 tall, the cells run from y 182 to 872 and stay within the column
        // background, which covers 180 to 900.
        Node& celda = Nodo(panel, "Num" + std::to_string(num), {x, 205.0f + 46.0f * static_cast<float>(f)}, {100, 46});
        auto& cm = celda.AddComponent<Ctrl_NumMatriz>();
        // Added before the number so that it is drawn behind it, and hidden at the start.
        Node& circulo = Nodo(celda, "Circulo", {50, 23}, {44, 44});
        Forma(circulo, Image::Shape::Circle, TexturasMesa::ColorColumna(c));
        circulo.SetActive(false);
        Node& txt = Nodo(celda, "Num", {50, 24}, {100, 46});
        cm.txtNum = &Texto(txt, "", 24, E::kTextoSuave, true);
        cm.txtNum->outlineColor = E::kNumero; // keeps white numbers readable on silver and yellow
        cm.txtNum->outlineWidth = 2.0f;
        cm.goCirculo = &circulo;
        // Stored in rising order, so number n is at index n - 1.
        matriz.lNumeros.push_back(&cm);
    }
    // Called after the 75 cells exist, because the list of calls has to be drawn over them.
    ConstruirLlamadas(velo, panel, mesa);
    Node& corregir = BotonPastilla(panel, "Corregir", {340, 1085}, {420, 92}, E::kVerde, "mesa_corregir",
                                   "Fix my marks", 34, Color::White(), [mp] {
                                       Click();
                                       mp->ClickCorregirRewarded();
                                   });
    matriz.goBotCorregir = &corregir;
    matriz.goPanel = &velo;
    velo.SetActive(false);
    mesa.views.matrizNumerosSalidos = &matriz;
    // Attached here because the handler needs the board. The button is used without a check, so
    // ConstruirBolas must have run before.
    AlPulsar(*mesa.views.botVerNumeros, [mp] {
        Click();
        mp->Abrir();
    });
}

// Gives null when there is no engine or no audio device, so the table can still be built without
// sound. Code that plays a clip has to test it first, as the prize banner does.
std::shared_ptr<AudioClip> Clip(const std::string& ruta) {
    Engine* eng = Engine::TryGet();
    AudioDevice* dev = eng ? eng->GetAudioDevice() : nullptr;
    return dev ? dev->LoadClip(ruta) : nullptr;
}

} // namespace

Ctrl_Bingo& ConstruirMesa(Node& raiz) {
    // The controller first: its Update (the back key opens the pause) runs before the popups'.
    Node& nodoMesa = Nodo(raiz, "Mesa", kDesignSize * 0.5f, {0, 0});
    auto& mesa = nodoMesa.AddComponent<Ctrl_Bingo>();

    Node& fondo = Nodo(raiz, "Fondo", kDesignSize * 0.5f, kDesignSize);
    auto& fi = fondo.AddComponent<Image>();
    fi.textureRef = TexturasMesa::Fondo();
    fi.raycastTarget = false;
    // A few soft lights for depth.
    const std::array<std::array<float, 3>, 5> luces{
        {{90, 420, 220}, {650, 520, 160}, {120, 1080, 180}, {620, 1000, 260}, {360, 60, 300}}};
    for (size_t i = 0; i < luces.size(); ++i) {
        // Each entry holds the centre x, the centre y and the diameter.
        Node& l = Nodo(raiz, "Luz" + std::to_string(i), {luces[i][0], luces[i][1]}, {luces[i][2], luces[i][2]});
        Forma(l, Image::Shape::Circle, Color{0.6f, 0.45f, 1.0f, 0.07f});
    }

    ConstruirBarraSuperior(raiz, mesa);
    ConstruirBolas(raiz, mesa);
    ConstruirIndicadores(raiz, mesa);

    // The count is limited to the four places that exist, and without a GameManager the full four
    // are assumed.
    const int numCartones = GameManager::Instance ? std::clamp(GameManager::Instance->numCartones, 0, 4) : 4;
    const std::vector<Vec2> lugares = LugaresCartones(numCartones);
    Node& cartones = Nodo(raiz, "Cartones", kDesignSize * 0.5f, kDesignSize);
    // Scaled about the card area's top when a banner takes room at the bottom.
    cartones.pivot = {0.5f, BannerRoom::kCardsTop / kDesignSize.y};
    // The position moves to the same point as the pivot, so the layer still covers the screen
    // exactly and the card places inside it keep their screen coordinates.
    cartones.position = {kDesignSize.x * 0.5f, BannerRoom::kCardsTop};
    // Four views are built whatever the number of cards. The table drops those it does not need,
    // and DisposicionCartones then lays out the rest.
    for (int i = 0; i < 4; ++i) {
        const float escala = numCartones == 1 ? 1.0f : kEscalaVariosCartones;
        // For a single card the list has one entry, so the wrap puts all four places on that spot
        // instead of reading past the end.
        Node& lugar = Nodo(cartones, "PosCarton" + std::to_string(i), lugares[static_cast<size_t>(i) % lugares.size()],
                           kTamCarton * escala);
        mesa.views.lGoPosCartones.push_back(&lugar);
        mesa.views.lCartones.push_back(&ConstruirCarton(lugar, i, kEscalaVariosCartones, mesa));
    }
    cartones.AddComponent<DisposicionCartones>().mesa = &mesa;

    ConstruirBotonBingo(raiz, mesa);
    auto& entrada = nodoMesa.AddComponent<EntradaMesa>();
    // The lookups need the nodes built above, so this cannot move further up. The strip, the balls
    // and the start timer are separate nodes and share one offset, which makes them slide in as
    // one piece.
    entrada.deslizar = {{raiz.FindChild("BarraSuperior"), {0, -140}},
                        {raiz.Find("Inferior/ZonaInferior"), {0, 200}},
                        {raiz.FindChild("FranjaBolas"), {-720, 0}},
                        {raiz.FindChild("Bolas"), {-720, 0}},
                        {raiz.FindChild("TimerInicio"), {-720, 0}},
                        // The prize strip slides in at its own size (popping it in made it jump).
                        {raiz.FindChild("Indicadores"), {720, 0}}};
    ConstruirBanner(raiz, mesa);
    ConstruirPulsaBingo(raiz, mesa);
    nodoMesa.AddComponent<OneToGoRings>().table = &mesa;
    // Follows the ball and bingo button builders, whose nodes it points at, and comes before the
    // popups, so an open popup is drawn over the tips.
    ConstruirCoach(raiz, mesa);
    ConstruirMatriz(raiz, mesa);
    ConstruirListaPremios(raiz, mesa);
    ConstruirPausa(raiz, mesa);
    ConstruirTodoOk(raiz, mesa);
    ConstruirFinPartidaSolo(raiz, mesa);
    auto& room = nodoMesa.AddComponent<BannerRoom>();
    // Gives the layer with the pivot at the card area's top, since BannerRoom changes just the
    // scale and relies on that pivot to hold the upper edge.
    room.cards = &cartones;
    // The press-bingo hint rises whole: its veil's bottom strip is under the banner then.
    room.lifted = {raiz.FindChild("Inferior"), raiz.FindChild("PulsaBingo")};

    mesa.views.audio_bola = Clip("sounds/ball.wav");
    mesa.views.audio_ClickNumero = Clip("sounds/mark.wav");
    mesa.views.audio_premio = Clip("sounds/prize.wav");
    mesa.views.audio_bingo = Clip("sounds/bingo.wav");
    return mesa;
}

void ConstruirEscenaJuego(Scene& scene) { ConstruirMesa(scene.Root()); }
