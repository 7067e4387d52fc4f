/*
 * Shows the last ball called and, while the list is open, the calls in order. Update compares the
 * number of drawn balls with the number last shown and calls Refresh only when they differ.
 * Refresh takes the newest ball from the front of the drawn list and fills the list label only
 * while it is visible, which is why ToggleList switches the node first and refreshes afterwards.
 */
#include "table/CallHistory.h"

#include "engine/Label.h"
#include "engine/Node.h"
#include "shell/GameManager.h"
#include "table/TableHost.h"

std::string CallHistory::BallName(int32_t num) {
    if (num < 1 || num > 75)
        return {};
    // Fifteen numbers share a letter: 33 gives (33 - 1) / 15 = 2, the N, and 75 gives 4, the O.
    return std::string(1, "BINGO"[(num - 1) / 15]) + " " + std::to_string(num);
}

std::string CallHistory::CallsInOrder(const std::vector<int32_t>& drawnNewestFirst) {
    std::string out;
    int32_t order = 0;
    for (auto it = drawnNewestFirst.rbegin(); it != drawnNewestFirst.rend(); ++it) {
        const std::string name = BallName(*it);
        if (name.empty())
            continue;
        if (!out.empty())
            out += "    ";
        out += std::to_string(++order) + ". " + name;
    }
    return out;
}

void CallHistory::OnEnable() {
    if (goList)
        goList->SetActive(false);
    // No drawn count equals this value, so the next refresh is never taken for a repeat.
    m_shown = static_cast<std::size_t>(-1);
    Refresh();
}

void CallHistory::Update() {
    TableHost* host = table ? table : TableHost::Current();
    if (host && host->Model().bingo.lBolasSalidas.size() != m_shown)
        Refresh();
}

bool CallHistory::ListShown() const { return goList && goList->IsActiveSelf(); }

void CallHistory::ToggleList() {
    if (goList)
        goList->SetActive(!goList->IsActiveSelf());
    Refresh();
}

void CallHistory::Refresh() {
    TableHost* host = table ? table : TableHost::Current();
    if (!host)
        return;
    const std::vector<int32_t>& drawn = host->Model().bingo.lBolasSalidas;
    m_shown = drawn.size();
    if (txtLast)
        txtLast->text = drawn.empty() ? "\xE2\x80\x94" : BallName(drawn.front()); // —
    if (txtList && ListShown())
        txtList->text = drawn.empty() && GameManager::Instance ? GameManager::Instance->ObtTraduccion("mesa_sin_bolas")
                                                               : CallsInOrder(drawn);
}
