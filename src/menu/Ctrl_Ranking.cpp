/*
 * Loads the ranking once the player is signed in and shows one row per entry, ordered by
 * experience. Start and then Update call Pedir until the request has gone out. The first callback
 * replaces all rows, later ones append theirs and reorder the whole list, and the last one marks
 * the loading as finished and traces the result. Two lists hold the same rows: lPosiciones in
 * order of arrival and m_orden in the order shown, so a row must be added to or removed from both.
 */
#include "menu/Ctrl_Ranking.h"

#include "engine/Animator.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "menu/Ctrl_Menu.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "shell/GameManager.h"
#include "table/OwnName.h"
#include "ui/ConstruirUI.h"
#include "ui/FotoUsuario.h"

#include <algorithm>
#include <cmath>

Ctrl_Ranking* Ctrl_Ranking::Instance = nullptr;

// Here pos counts from 1 and is shown with a "#". An entry with an empty id is never taken for the
// player, even while the player's own id is empty too.
void Ctrl_PosRanking::Iniciar(const EntradaRanking& d, int pos) {
    sNombre = d.nombre;
    exp = d.exp;
    // The player's own row says "You" while no name is set; the document keeps the placeholder.
    if (txtNombre)
        txtNombre->text = !d.idUsuario.empty() && d.idUsuario == Ctrl_PartidaOnline::ObtIdUsuario()
                              ? OwnDisplayName(d.nombre)
                              : OtherDisplayName(d.nombre);
    if (txtPos)
        txtPos->text = "#" + std::to_string(pos);
    if (txtNivel)
        txtNivel->text = std::to_string(static_cast<int>(std::floor(Ctrl_Exp::ExpToNivel(exp))));
    if (imgFoto)
        FotoUsuario::Cargar(d.idUsuario, *imgFoto);
}

void Ctrl_PosRanking::ActualizarPosicion(int pos) {
    if (txtPos)
        txtPos->text = std::to_string(pos + 1);
}

void Ctrl_Ranking::Start() {
    Instance = this;
    m_frameInicio = engine::Time::frameCount();
    Pedir();
}

void Ctrl_Ranking::OnDestroy() {
    if (Instance == this)
        Instance = nullptr;
    // Expires the weak pointer handed to the loading, whose callbacks capture this panel.
    m_vivo.reset();
}

void Ctrl_Ranking::Update() {
    // Start may run before the sign-in is done, so the request is tried again each frame until it
    // is made.
    if (!m_pedido)
        Pedir();
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameInicio &&
        GetNode().IsActiveInHierarchy() && Ctrl_Menu::Instance && Ctrl_Menu::Instance->animator &&
        Ctrl_Menu::Instance->animator->IsInState(Ctrl_Menu::kEstadoRanking))
        ClickBack();
}

// Without a player id there is nothing to ask for yet: the panel asks once the sign-in is done.
void Ctrl_Ranking::Pedir() {
    if (m_pedido || !GameManager::Instance)
        return;
    if (!GameManager::Instance->userLoggedIn) {
        const double ahora = engine::Time::realtimeSinceStartup();
        // A negative value means that the wait has not begun. If it begins at second 5, the text
        // changes at second 15, but the attempts go on, so a late sign-in still loads the list.
        if (m_inicioEspera < 0)
            m_inicioEspera = ahora;
        if (txtEstado)
            txtEstado->text = GameManager::Instance->ObtTraduccion(
                ahora - m_inicioEspera >= Ctrl_Menu::kEsperaSesion ? "nube_inalcanzable" : "ranking_conectando");
        return;
    }
    // Set before the request, so Update cannot issue another while the groups are arriving.
    m_pedido = true;
    if (txtEstado)
        txtEstado->text.clear();
    std::weak_ptr<int> vivo = m_vivo;
    RankingNube::ObtenerRanking([this](const std::vector<EntradaRanking>& l) { IniciarRanking(l); },
                                [this](const std::vector<EntradaRanking>& l) { AddRankingPositions(l); },
                                [this] {
                                    cargado = true;
                                    Trazar();
                                },
                                vivo);
}

// Callers must have checked lVertical and pfPosRanking, as both are used here without a test.
Ctrl_PosRanking& Ctrl_Ranking::NuevaFila(const EntradaRanking& e, int pos) {
    Ctrl_PosRanking& fila = pfPosRanking(*lVertical);
    fila.Iniciar(e, pos);
    lPosiciones.push_back(&fila);
    m_orden.push_back(&fila);
    return fila;
}

void Ctrl_Ranking::IniciarRanking(const std::vector<EntradaRanking>& lista) {
    if (!lVertical || !pfPosRanking)
        return;
    for (Ctrl_PosRanking* fila : lPosiciones)
        fila->GetNode().Destroy();
    // Both lists are emptied together, or they would keep pointers to destroyed rows. The new rows
    // stay in the order in which the list came.
    lPosiciones.clear();
    m_orden.clear();
    for (std::size_t i = 0; i < lista.size(); ++i)
        NuevaFila(lista[i], static_cast<int>(i) + 1);
    ajusteTamano = lPosiciones.size() > 6;
    Colocar();
}

void Ctrl_Ranking::AddRankingPositions(const std::vector<EntradaRanking>& lista) {
    if (!lVertical || !pfPosRanking)
        return;
    // These positions start again at 1 for each group and are provisional; OrdenarPosiciones
    // rewrites them across all rows.
    for (std::size_t i = 0; i < lista.size(); ++i)
        NuevaFila(lista[i], static_cast<int>(i) + 1);
    ajusteTamano = lPosiciones.size() > 6;
    OrdenarPosiciones();
}

// Needs a list already in descending order and keeps it so. The number goes before the first
// smaller one: 40 put into 50, 30 gives 50, 40, 30. An equal number goes behind its equals, and
// one with nothing smaller goes to the end.
void Ctrl_Ranking::MeterOrdenado(std::vector<int32_t>& lOrdenada, int32_t num) {
    auto it = std::find_if(lOrdenada.begin(), lOrdenada.end(), [num](int32_t v) { return v < num; });
    lOrdenada.insert(it, num);
}

std::vector<int32_t> Ctrl_Ranking::OrdenarLista(const std::vector<int32_t>& lPuntos) {
    std::vector<int32_t> ordenada;
    for (int32_t p : lPuntos)
        MeterOrdenado(ordenada, p);
    return ordenada;
}

// Ranks each row by the first place of its experience in the sorted points, so equal rows share a
// number: 50, 30, 30 are shown as 1, 2, 2. Of two equal rows, the one handled later is inserted
// ahead of the other.
void Ctrl_Ranking::OrdenarPosiciones() {
    std::vector<int32_t> puntos;
    for (const Ctrl_PosRanking* fila : lPosiciones)
        puntos.push_back(fila->exp);
    const std::vector<int32_t> ordenada = OrdenarLista(puntos);
    for (Ctrl_PosRanking* fila : lPosiciones) {
        const int pos = static_cast<int>(std::find(ordenada.begin(), ordenada.end(), fila->exp) - ordenada.begin());
        // Moving a row to place pos among the rows, as a sibling move would.
        m_orden.erase(std::find(m_orden.begin(), m_orden.end(), fila));
        // After the erase the list is one shorter, so the last place equals its size and the
        // insert appends.
        m_orden.insert(m_orden.begin() + std::min<std::ptrdiff_t>(pos, static_cast<std::ptrdiff_t>(m_orden.size())),
                       fila);
        fila->ActualizarPosicion(pos);
    }
    Colocar();
}

void Ctrl_Ranking::Colocar() {
    // Up to 7 rows keep the full height, since 7 × 112 is 784. Ten rows get 82 each, a scale of
    // about 0.73, and the first is centred at -359. Division by zero cannot occur while
    // ajusteTamano is set only above 6 rows.
    const float alto = ajusteTamano ? std::min(kAltoFila, 820.0f / static_cast<float>(m_orden.size())) : kAltoFila;
    for (std::size_t i = 0; i < m_orden.size(); ++i) {
        engine::Node& n = m_orden[i]->GetNode();
        n.SetSiblingIndex(static_cast<int>(i));
        n.position = {0, -400.0f + alto / 2 + alto * static_cast<float>(i)};
        const float escala = alto / kAltoFila;
        n.scale = {escala, escala};
    }
}

// Walks m_orden, so the traced rows follow the order on screen.
void Ctrl_Ranking::Trazar() const {
    nlohmann::json filas = nlohmann::json::array();
    for (const Ctrl_PosRanking* fila : m_orden)
        filas.push_back({{"name", fila->sNombre},
                         {"exp", fila->exp},
                         {"level", static_cast<int>(std::floor(Ctrl_Exp::ExpToNivel(fila->exp)))}});
    engine::Trace::Emit("ranking", {{"rows", filas}});
}

// Also reached from Update on a Back press.
void Ctrl_Ranking::ClickBack() {
    UI::Click();
    if (Ctrl_Menu::Instance && Ctrl_Menu::Instance->animator)
        Ctrl_Menu::Instance->animator->SetTrigger("menu");
}

void Ctrl_Ranking::ClickMostrarHelp(bool mostrar) {
    UI::Click();
    if (goVentanaHelp)
        goVentanaHelp->SetActive(mostrar);
}
