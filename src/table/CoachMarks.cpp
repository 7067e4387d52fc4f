/*
 * Leads the player through a fixed sequence of tips, driven by Update. While a tip is up, Update
 * watches for its completion; otherwise, after a short pause, it takes the first step not yet
 * recorded and shows it once Ready agrees. Show fills the bubble and Place sets it, its arrow and
 * the ring. Finish records the step in a preference and starts the pause. For the Ball step, Ready
 * also stores the cell and number that Show, Place and Completed use, so it has to run before
 * Show.
 */
#include "table/CoachMarks.h"

#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_Carton.h"
#include "table/Ctrl_NumCarton.h"
#include "table/TableHost.h"

#include <algorithm>

namespace {

constexpr double kPauseBetweenSteps = 1.0;

std::string Translate(const std::string& code) {
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion(code) : code;
}

std::string WithNumber(std::string text, int32_t num) {
    const std::string n = std::to_string(num);
    // The search resumes behind the inserted number, so the new text is not scanned again. With
    // 12, "{0}" loses its three characters and becomes "12".
    for (auto at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at + n.size()))
        text.replace(at, 3, n);
    return text;
}

const char* TextCode(CoachStep step) {
    switch (step) {
    case CoachStep::Ball: return "coach_bola";
    case CoachStep::Bingo: return "coach_bingo";
    case CoachStep::Board: return "coach_tablero";
    case CoachStep::Prizes: return "coach_premios";
    case CoachStep::Leave: return "coach_salir";
    }
    return "";
}

} // namespace

const char* CoachMarks::StepName(CoachStep step) {
    switch (step) {
    case CoachStep::Ball: return "ball";
    case CoachStep::Bingo: return "bingo";
    case CoachStep::Board: return "board";
    case CoachStep::Prizes: return "prizes";
    case CoachStep::Leave: return "leave";
    }
    return "";
}

bool CoachMarks::StepDone(CoachStep step) {
    // The preference holds one bit per step, at the enum's value: 5 (binary 101) means that Ball
    // and Board are done. Renumbering CoachStep would change the meaning of values already stored.
    return (GetPref(PrefsKeys::coachStepsDone) >> static_cast<int32_t>(step) & 1) != 0;
}

void CoachMarks::MarkStepDone(CoachStep step) {
    SetPref(PrefsKeys::coachStepsDone, GetPref(PrefsKeys::coachStepsDone) | 1 << static_cast<int32_t>(step));
}

bool CoachMarks::AllDone() {
    for (int32_t i = 0; i < kCoachSteps; ++i)
        if (!StepDone(static_cast<CoachStep>(i)))
            return false;
    return true;
}

void CoachMarks::Start() {
    if (goBubble)
        goBubble->SetActive(false);
    if (goRing)
        goRing->SetActive(false);
}

std::optional<CoachStep> CoachMarks::Shown() const {
    if (m_step < 0)
        return std::nullopt;
    return static_cast<CoachStep>(m_step);
}

// The table must exist; Update checks that before calling. For Ball this also changes state: a hit
// stores the cell and its number, while a miss leaves the previous ones in place.
bool CoachMarks::Ready(CoachStep step) {
    TableHost* host = table ? table : TableHost::Current();
    const TableModel& model = host->Model();
    switch (step) {
    case CoachStep::Ball: {
        // The newest ball that is on one of the cards and not marked there yet.
        for (int32_t num : model.bingo.lBolasSalidas)
            for (Ctrl_Carton* view : host->Views().lCartones)
                if (view && view->CartonIniciado())
                    for (Ctrl_NumCarton* cell : view->lNumCarton)
                        if (cell && cell->numero == num && !cell->tachado) {
                            m_cell = cell;
                            m_ball = num;
                            return true;
                        }
        return false;
    }
    case CoachStep::Bingo: {
        std::vector<const Carton*> cards;
        for (const Ctrl_Carton* view : host->Views().lCartones)
            if (view)
                cards.push_back(&view->carton);
        return !model.PrizesMetBy(cards).empty();
    }
    case CoachStep::Board:
    case CoachStep::Prizes:
    case CoachStep::Leave: return true;
    }
    return false;
}

// Judges by what happened at the table, not by the bubble's buttons: the cell was marked, some
// cell was awarded a prize, or the popup the tip points at was opened.
bool CoachMarks::Completed(CoachStep step) const {
    TableHost* host = table ? table : TableHost::Current();
    const TableModel& model = host->Model();
    switch (step) {
    case CoachStep::Ball: return m_cell && m_cell->tachado;
    case CoachStep::Bingo:
        for (const Ctrl_Carton* view : host->Views().lCartones)
            if (view)
                for (const Ctrl_NumCarton* cell : view->lNumCarton)
                    if (cell && cell->premiado)
                        return true;
        return false;
    case CoachStep::Board: return model.IsPopUpActive(InGamePopups::Matrix);
    case CoachStep::Prizes: return model.IsPopUpActive(InGamePopups::TutoPremios);
    case CoachStep::Leave: return model.IsPopUpActive(InGamePopups::Pause);
    }
    return true;
}

void CoachMarks::Update() {
    TableHost* host = table ? table : TableHost::Current();
    if (!host)
        return;
    const TableModel& model = host->Model();
    // Decided at the first frame, once the table has set its game up: only the tutorial
    // teaches, and only what this device has not seen yet.
    if (!m_decided) {
        m_decided = true;
        if (!model.EsTutorial() || AllDone()) {
            enabled = false;
            return;
        }
    }
    if (m_step >= 0) {
        // Checked before the popup test below, because opening the matrix, the prize list or the
        // pause is itself the completion of its step and must not merely hide the bubble.
        if (Completed(static_cast<CoachStep>(m_step))) {
            Finish();
            return;
        }
        // A newer ball on the card takes over: the tip always names the newest one to mark.
        if (static_cast<CoachStep>(m_step) == CoachStep::Ball) {
            // Ready overwrites m_ball, so the number on screen is kept for the comparison. The
            // text is rebuilt only when another ball has taken over; m_cell has then changed as
            // well, and the ring moves to it below.
            const int32_t shown = m_ball;
            if (Ready(CoachStep::Ball) && m_ball != shown && txtBubble)
                txtBubble->text = WithNumber(Translate(TextCode(CoachStep::Ball)), m_ball);
        }
        // A popup over the table hides the bubble until it closes; the ring of a cell follows
        // the cell (cards are laid out after the first frame).
        const bool covered = !model.AreAllPopUpInactive();
        if (goBubble)
            goBubble->SetActive(!covered);
        if (goRing) {
            goRing->SetActive(!covered);
            if (m_cell && static_cast<CoachStep>(m_step) == CoachStep::Ball)
                goRing->SetWorldPosition(m_cell->GetNode().WorldCenter());
        }
        return;
    }
    // m_nextAt starts at 0, so the first tip needs no pause. Real time is used, so a frozen time
    // scale does not stretch the pause.
    if (engine::Time::realtimeSinceStartup() < m_nextAt || !model.AreAllPopUpInactive())
        return;
    for (int32_t i = 0; i < kCoachSteps; ++i) {
        const auto step = static_cast<CoachStep>(i);
        if (StepDone(step))
            continue;
        // A step that is not ready ends the search instead of being skipped: Board waits until
        // Bingo has been shown and finished, even though Board itself could be shown at any
        // moment.
        if (Ready(step))
            Show(step);
        return; // one at a time, in order
    }
    enabled = false;
}

void CoachMarks::Place(engine::Node* target, float bubbleY, bool arrowUp) {
    if (goBubble) {
        goBubble->position = {goBubble->position.x, bubbleY};
        goBubble->SetActive(true);
        goBubble->SetAsLastSibling();
    }
    engine::Node* arrow = arrowUp ? goArrowUp : goArrowDown;
    if (goArrowUp)
        goArrowUp->SetActive(arrowUp);
    if (goArrowDown)
        goArrowDown->SetActive(!arrowUp);
    if (arrow && target && goBubble) {
        // The arrow slides along the bubble's edge to sit under (or over) its target.
        const engine::Vec2 local = goBubble->WorldToLocal(target->WorldCenter());
        // Keeps the arrow 40 units away from the bubble's ends. For a bubble 600 wide, half is
        // 260; a target 400 to the right of the centre is clamped to 260, and the arrow goes to
        // 260 + 300 = 560 from the left edge. The bubble must be at least 80 wide, or the clamp's
        // bounds would cross.
        const float half = goBubble->size.x * 0.5f - 40.0f;
        arrow->position = {std::clamp(local.x, -half, half) + goBubble->size.x * 0.5f, arrow->position.y};
    }
    if (goRing) {
        engine::Node* around = m_cell && m_step == static_cast<int32_t>(CoachStep::Ball) ? &m_cell->GetNode() : target;
        // A round ring suits a cell or a round button; a wide one (BINGO!) has the arrow alone.
        const engine::Rect r = around ? around->WorldRect() : engine::Rect{};
        // Counts as round when the long side is at most one and a half times the short one: 100 by
        // 80 passes (100 against 120) and gets a ring of 115, 300 by 100 does not.
        const bool round = around && r.w > 0 && r.h > 0 && std::max(r.w, r.h) <= 1.5f * std::min(r.w, r.h);
        goRing->SetActive(round);
        if (round) {
            const float d = std::max(r.w, r.h) * 1.15f;
            goRing->size = {d, d};
            goRing->SetWorldPosition(around->WorldCenter());
            goRing->SetAsLastSibling();
        }
    }
}

void CoachMarks::Show(CoachStep step) {
    // Set before Place, which reads m_step to decide whether the ring goes around the Ball step's
    // cell or around the target.
    m_step = static_cast<int32_t>(step);
    std::string text = Translate(TextCode(step));
    if (step == CoachStep::Ball)
        text = WithNumber(text, m_ball);
    if (txtBubble)
        txtBubble->text = text;
    switch (step) {
    case CoachStep::Ball: Place(targetBall, 405.0f, true); break;
    case CoachStep::Bingo: Place(targetBingo, 985.0f, false); break;
    case CoachStep::Board: Place(targetBoard, 405.0f, true); break;
    case CoachStep::Prizes: Place(targetPrizes, 985.0f, false); break;
    case CoachStep::Leave: Place(targetPause, 240.0f, true); break;
    }
    engine::Log().info("Coach mark: {}", StepName(step));
    engine::Trace::Emit("coach", {{"step", StepName(step)}});
}

void CoachMarks::Finish() {
    if (m_step >= 0)
        MarkStepDone(static_cast<CoachStep>(m_step));
    m_step = -1;
    // Dropped so that no later step looks at a cell of a finished tip; Ready finds a new one when
    // needed.
    m_cell = nullptr;
    if (goBubble)
        goBubble->SetActive(false);
    if (goRing)
        goRing->SetActive(false);
    m_nextAt = engine::Time::realtimeSinceStartup() + kPauseBetweenSteps;
}

void CoachMarks::ClickOk() { Finish(); }

void CoachMarks::ClickSkipAll() {
    for (int32_t i = 0; i < kCoachSteps; ++i)
        MarkStepDone(static_cast<CoachStep>(i));
    // Closes the bubble if one is up. With no tip shown it records nothing more and just leaves
    // everything hidden.
    Finish();
    enabled = false;
    engine::Trace::Emit("coach_skip", {});
}

void CoachMarks::OnDestroy() {
    // A tip on screen when the table goes has been seen: it does not come back.
    if (m_step >= 0)
        MarkStepDone(static_cast<CoachStep>(m_step));
}
