#pragma once
// The small popups of the table whose behaviour is closing: the pause popup, the prize list and
// the all-correct popup. Each closes itself on the back key, but never on the press that opened
// it in the same frame.

#include "engine/Component.h"

#include <cstdint>
#include <optional>

class TableHost;
namespace engine {
class Node;
}

/// Shared back-key handling: `Cerrar` runs on a back press while the popup's node is shown.
class PopupMesa : public engine::Component {
public:
    TableHost* ctrlBingo = nullptr;
    /// The panel that pops in (in real time: the game may be frozen) each time it opens.
    engine::Node* goPanel = nullptr;
    virtual void Cerrar() = 0;
    void OnEnable() override;
    void Update() override;

private:
    std::uint64_t m_frameAbierto = 0;
};

/// The pause popup: closing resumes the game (`SetPausa(false)`).
class PausePopup : public PopupMesa {
public:
    /// The question asked before leaving (the cards played are lost); hidden until asked.
    engine::Node* goConfirmLeave = nullptr;
    /// "Fix my marks", offered where the board offers it (solo games).
    engine::Node* goFixMarks = nullptr;
    /// "Leave game": it takes the place of "Fix my marks" where that is not offered.
    engine::Node* goLeave = nullptr;
    void OnEnable() override;
    /// The back key answers an open question with "stay", otherwise closes the popup.
    void Cerrar() override;
    /// The popup's exit control: asks first when there is a question to ask, then leaves.
    void ClickSalir();
    /// The answer to the question: leave the table, or stay in the popup.
    void ConfirmLeave(bool leave);
    /// Closes the popup and corrects the player's marks, as the board's button does.
    void ClickFixMarks();
    bool AskingToLeave() const;

private:
    std::optional<float> m_leaveY; // where the builder put "Leave game"
};

/// The prize list popup (`MostrarPopUpPremios(false)` to close).
class TutoPremios : public PopupMesa {
public:
    void Cerrar() override;
};

/// The all-correct popup after a correction: clears the AllCorrect flag and hides.
class EstabaTodoOkPopup : public PopupMesa {
public:
    void Cerrar() override;
};
