/*
 * Finds the undrawn numbers that would complete an open prize by trying each as the next ball,
 * then switches the ring nodes to match. Update polls every frame but calls Refresh only when the
 * count of balls drawn, prizes open or cards started differs from the one Refresh last stored.
 * Refresh hands each started card to OneToGoCells and applies the answer cell by cell.
 */
#include "table/OneToGo.h"

#include "engine/Node.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_Carton.h"
#include "table/Ctrl_NumCarton.h"
#include "table/TableHost.h"

std::array<bool, 25> OneToGoCells(const Carton& card, const MesaBingo& table, const std::vector<ePremio>& open) {
    std::array<bool, 25> cells{};
    if (!card.EstaGenerado())
        return cells;
    std::vector<ePremio> waiting;
    // A prize already met could pass the test below whatever number is added, which would ring
    // cells that change nothing.
    for (ePremio p : open)
        if (p != ePremio::custom_bingo && !card.SeCumplePremio(p, table))
            waiting.push_back(p);
    if (waiting.empty())
        return cells;
    // Ask the card's own prize tests what one more ball would do, on a copy of the table.
    MesaBingo next = table;
    for (int32_t f = 0; f < Carton::kLado; ++f)
        for (int32_t c = 0; c < Carton::kLado; ++c) {
            const int32_t num = card.mNumeros[static_cast<size_t>(f)][static_cast<size_t>(c)];
            if (num <= 0 || table.bingo.BolaSalida(num))
                continue;
            // The newest ball sits at the front of the list. It is taken out again after the
            // tests, so each number is tried alone and not on top of the earlier ones.
            next.bingo.lBolasSalidas.insert(next.bingo.lBolasSalidas.begin(), num);
            for (ePremio p : waiting)
                if (card.SeCumplePremio(p, next)) {
                    // Row 2, column 3 lands at 2 × 5 + 3 = 13. One prize is enough to ring the
                    // cell.
                    cells[static_cast<size_t>(f) * Carton::kLado + static_cast<size_t>(c)] = true;
                    break;
                }
            next.bingo.lBolasSalidas.erase(next.bingo.lBolasSalidas.begin());
        }
    return cells;
}

void OneToGoRings::Start() {
    enabled = GetPref(PrefsKeys::oneToGoRings) != 0;
    Refresh();
}

void OneToGoRings::Update() {
    TableHost* host = table ? table : TableHost::Current();
    if (!host)
        return;
    const TableModel& model = host->Model();
    std::size_t cards = 0;
    for (const Ctrl_Carton* c : host->Views().lCartones)
        if (c && c->CartonIniciado())
            ++cards;
    // m_drawn starts at the largest size_t, so if Start found no host, the first Update that finds
    // one still refreshes.
    if (model.bingo.lBolasSalidas.size() == m_drawn && model.lPremiosDisponibles.size() == m_open && cards == m_cards)
        return;
    Refresh();
}

void OneToGoRings::Refresh() {
    TableHost* host = table ? table : TableHost::Current();
    if (!host)
        return;
    const TableModel& model = host->Model();
    m_drawn = model.bingo.lBolasSalidas.size();
    m_open = model.lPremiosDisponibles.size();
    m_cards = 0;
    for (Ctrl_Carton* view : host->Views().lCartones) {
        if (!view || !view->CartonIniciado())
            continue;
        ++m_cards;
        // With the setting off the loop still runs on an all-false array, which hides the rings.
        const std::array<bool, 25> cells =
            enabled ? OneToGoCells(view->carton, model, model.lPremiosDisponibles) : std::array<bool, 25>{};
        for (size_t i = 0; i < view->lNumCarton.size() && i < cells.size(); ++i)
            if (Ctrl_NumCarton* cell = view->lNumCarton[i])
                if (engine::Node* ring = cell->GetNode().FindChild("OneToGo"))
                    ring->SetActive(cells[i] && !cell->premiado);
    }
}
