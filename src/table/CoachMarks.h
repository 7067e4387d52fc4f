#pragma once
// The tutorial's coach marks: while a tutorial game runs, a bubble with an arrow walks the
// first-time player through the table — the newest ball and the cell to tap, the BINGO button
// once a prize is met, the board of drawn numbers, the prize list and, last, how to leave.
// Each is shown once (recorded as a preference, so a restart does not bring it back) and can be
// dismissed or all skipped.

#include "engine/Component.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {
class Label;
class Node;
} // namespace engine

class Ctrl_NumCarton;
class TableHost;

enum class CoachStep : int32_t { Ball = 0, Bingo = 1, Board = 2, Prizes = 3, Leave = 4 };
inline constexpr int32_t kCoachSteps = 5;

class CoachMarks : public engine::Component {
public:
    TableHost* table = nullptr;
    engine::Node* goBubble = nullptr; // the bubble: its "Texto" label, "Ok" and "Saltar" buttons
    engine::Label* txtBubble = nullptr;
    engine::Node* goArrowUp = nullptr;
    engine::Node* goArrowDown = nullptr;
    engine::Node* goRing = nullptr; // a pulsing ring around what to tap
    // What each step points at (the newest ball's place, the BINGO button, the board button, the
    // prize list button, the pause button).
    engine::Node* targetBall = nullptr;
    engine::Node* targetBingo = nullptr;
    engine::Node* targetBoard = nullptr;
    engine::Node* targetPrizes = nullptr;
    engine::Node* targetPause = nullptr;

    /// The step's name in the trace ("ball", "bingo", "board", "prizes", "leave").
    static const char* StepName(CoachStep step);
    static bool StepDone(CoachStep step);
    static void MarkStepDone(CoachStep step);
    /// Every step recorded as done: the tips are over on this device.
    static bool AllDone();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    /// The bubble's "Got it": this step is over.
    void ClickOk();
    /// "Skip tips": every step is over.
    void ClickSkipAll();
    std::optional<CoachStep> Shown() const;

private:
    bool Ready(CoachStep step);
    bool Completed(CoachStep step) const;
    void Show(CoachStep step);
    void Place(engine::Node* target, float bubbleY, bool arrowUp);
    void Finish();

    int32_t m_step = -1;
    Ctrl_NumCarton* m_cell = nullptr; // the Ball step's cell to tap
    int32_t m_ball = 0;
    double m_nextAt = 0.0; // a short pause between two steps (real time)
    bool m_decided = false;
};
