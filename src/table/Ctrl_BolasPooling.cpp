/*
 * Keeps a set of reusable ball displays cloned from one template, so showing a drawn number
 * normally needs no new node. For each number the table shows, a free display is claimed, slid
 * into the newest place and put at the front of the table's list, and then the displays in that
 * list are told their new index. A display that reports it is leaving starts a routine here that
 * frees it one second later. The list of displays and the list of in-use flags share their
 * indexes, so both must grow together.
 */
#include "table/Ctrl_BolasPooling.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_NumeroSalido.h"
#include "table/TableHost.h"

#include <algorithm>
#include <limits>

Ctrl_BolasPooling* Ctrl_BolasPooling::Instance = nullptr;

void Ctrl_BolasPooling::Awake() {
    Instance = this;
    CrearPool();
}

void Ctrl_BolasPooling::OnDestroy() {
    // A newer pool may already have registered itself in Awake; its pointer must survive the
    // destruction of this one.
    if (Instance == this)
        Instance = nullptr;
}

// Builds one display beside the template and adds it to the pool, inactive and marked free. The
// caller still has to claim it through ObtBola. Returns nullptr when the template or its parent
// node is missing.
Ctrl_NumeroSalido* Ctrl_BolasPooling::NuevaCopia() {
    if (!pfNumUltimo)
        return nullptr;
    engine::Node& plantilla = pfNumUltimo->GetNode();
    engine::Node* padre = plantilla.GetParent();
    if (!padre)
        return nullptr;
    engine::Node& copia = padre->AddChild("Bola" + std::to_string(lBolas.size()));
    copia.size = plantilla.size;
    copia.anchor = plantilla.anchor;
    copia.pivot = plantilla.pivot;
    copia.position = plantilla.position;
    auto& bola = copia.AddComponent<Ctrl_NumeroSalido>();
    bola.ctrlBingo = ctrlBingo;
    bola.onLeaving = [this](Ctrl_NumeroSalido* b, double inicio) { StartRoutine(DevolverTrasSalida(b, inicio)); };
    // The same look as the template: a ball picture with the letter and the number on it.
    auto& img = copia.AddComponent<engine::Image>();
    if (pfNumUltimo->imgBola) {
        img.shape = pfNumUltimo->imgBola->shape;
        img.color = pfNumUltimo->imgBola->color;
    }
    img.raycastTarget = false;
    bola.imgBola = &img;
    auto copiarTexto = [&](engine::Label* origen, const char* nombre) -> engine::Label* {
        if (!origen)
            return nullptr;
        const engine::Node& on = origen->GetNode();
        engine::Node& n = copia.AddChild(nombre);
        n.size = on.size;
        n.position = on.position;
        n.anchor = on.anchor;
        auto& l = n.AddComponent<engine::Label>();
        l.fontSize = origen->fontSize;
        l.bold = origen->bold;
        l.color = origen->color;
        l.outlineColor = origen->outlineColor;
        l.outlineWidth = origen->outlineWidth;
        l.shadow = origen->shadow;
        return &l;
    };
    bola.txtLetra = copiarTexto(pfNumUltimo->txtLetra, "Letra");
    bola.txtNum = copiarTexto(pfNumUltimo->txtNum, "Num");
    copia.SetActive(false);
    lBolas.push_back(&bola);
    lUsando.push_back(false);
    return &bola;
}

void Ctrl_BolasPooling::CrearPool() {
    if (m_creado || !pfNumUltimo)
        return;
    // Set only once a template exists, so a call made before that leaves the pool open to be
    // created later.
    m_creado = true;
    pfNumUltimo->GetNode().SetActive(false);
    for (int32_t i = 0; i < numBolas; ++i)
        NuevaCopia();
}

Ctrl_NumeroSalido* Ctrl_BolasPooling::ObtBola() {
    for (size_t i = 0; i < lBolas.size(); ++i) {
        if (!lUsando[i]) {
            lUsando[i] = true;
            return lBolas[i];
        }
    }
    return nullptr;
}

// Resets a display and frees its slot. A pointer that is not in the pool, null included, is
// ignored.
void Ctrl_BolasPooling::DevolverBola(Ctrl_NumeroSalido* bola) {
    auto it = std::find(lBolas.begin(), lBolas.end(), bola);
    if (it == lBolas.end())
        return;
    const auto i = static_cast<size_t>(it - lBolas.begin());
    bola->PararAnimaciones();
    bola->m_saliendo = false;
    bola->numero = 0;
    bola->iPos = 0;
    bola->GetNode().SetActive(false);
    lUsando[i] = false;
}

int32_t Ctrl_BolasPooling::NumLibres() const {
    return static_cast<int32_t>(std::count(lUsando.begin(), lUsando.end(), false));
}

// Tries three sources in order: a free display, the one that has been leaving longest, and a newly
// built one. The last two only free or add a slot, so ObtBola must run again to mark it as used.
Ctrl_NumeroSalido* Ctrl_BolasPooling::ObtBolaSegura() {
    if (Ctrl_NumeroSalido* libre = ObtBola())
        return libre;
    // Balls came faster than a display can leave: take back the one that left first.
    Ctrl_NumeroSalido* masAntigua = nullptr;
    double inicio = std::numeric_limits<double>::max();
    for (Ctrl_NumeroSalido* b : lBolas) {
        if (b->Saliendo() && b->InicioSalida() < inicio) {
            masAntigua = b;
            inicio = b->InicioSalida();
        }
    }
    if (masAntigua) {
        DevolverBola(masAntigua);
        return ObtBola();
    }
    engine::Log().warn("Ctrl_BolasPooling: every ball display in use; adding one");
    if (NuevaCopia())
        return ObtBola();
    return nullptr;
}

// The start time identifies the flight. If a ball leaves at 10.0, is taken back and leaves again
// at 10.8, the routine waking at 11.0 finds 10.8 and does nothing; the second routine returns it
// at 11.8.
engine::Routine Ctrl_BolasPooling::DevolverTrasSalida(Ctrl_NumeroSalido* bola, double realtimeInicio) {
    co_await engine::WaitForSecondsRealtime(1.0);
    // Only if it is still on that same flight (it may have been taken back and reused since).
    auto it = std::find(lBolas.begin(), lBolas.end(), bola);
    if (it != lBolas.end() && bola->Saliendo() && bola->InicioSalida() == realtimeInicio)
        DevolverBola(bola);
}

Ctrl_NumeroSalido* Ctrl_BolasPooling::ObtNumeroSalido(engine::Node& posUltimo) {
    Ctrl_NumeroSalido* bola = ObtBolaSegura();
    if (!bola)
        return nullptr;
    bola->PararAnimaciones();
    bola->m_saliendo = false;
    bola->ctrlBingo = ctrlBingo;
    engine::Node& node = bola->GetNode();
    node.position = posUltimo.position + engine::Vec2{0.0f, -150.0f};
    node.rotation = posUltimo.rotation;
    node.scale = posUltimo.scale;
    if (bola->imgBola) {
        // The place's colour is used with full alpha, so a transparent marker still gives an
        // opaque ball.
        if (const auto* imgLugar = posUltimo.GetComponent<engine::Image>())
            bola->imgBola->color = imgLugar->color.WithAlpha(1.0f);
        else
            bola->imgBola->color = engine::Color::White();
    }
    node.SetActive(true);
    node.SetAsLastSibling();
    bola->m_tweens.push_back(engine::Tweens::Move(node, posUltimo.position, 1.0f).Ease(engine::Ease::OutBack));
    return bola;
}

void Ctrl_BolasPooling::ActualizarUltimosNumeros(TableHost& bingo) {
    // Iterating over a copy keeps the indexes steady even if a display changes the table's list
    // while it moves.
    const std::vector<Ctrl_NumeroSalido*> copia = bingo.Views().lNumerosSalidos;
    for (size_t i = 0; i < copia.size(); ++i)
        if (copia[i])
            copia[i]->ActualizarPosicion(static_cast<int32_t>(i));
}

void Ctrl_BolasPooling::MostrarBolaEnMesa(TableHost& bingo, int32_t num) {
    if (!ctrlBingo)
        ctrlBingo = &bingo;
    if (bingo.Views().pfNumUltimo) {
        if (Ctrl_NumeroSalido* bola = ObtNumeroSalido(*bingo.Views().pfNumUltimo)) {
            // A negative index becomes a huge value when cast to size_t, so the single comparison
            // rejects both ends of the range.
            const int32_t idx = Ctrl_NumeroSalido::IndiceSprite(num);
            const std::string sprite = static_cast<size_t>(idx) < bingo.Views().lSpritesBolas.size()
                                           ? bingo.Views().lSpritesBolas[static_cast<size_t>(idx)]
                                           : "";
            bola->SetBola(num, sprite);
            // Newest first: with 7 and 12 showing, drawing 30 gives 30, 7, 12, and the update
            // below then passes them positions 0, 1 and 2.
            bingo.Views().lNumerosSalidos.insert(bingo.Views().lNumerosSalidos.begin(), bola);
        }
    }
    if (bingo.Views().matrizNumerosSalidos)
        bingo.Views().matrizNumerosSalidos->MarcarNumeros(num);
    ActualizarUltimosNumeros(bingo);
}
