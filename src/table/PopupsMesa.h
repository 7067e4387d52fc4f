#pragma once
// The small popups of the table whose behaviour is closing: the pause popup, the prize list and
// the all-correct popup. Each closes itself on the back key, but never on the press that opened
// it in the same frame.

#include "engine/Component.h"

#include <cstdint>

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
    void Cerrar() override;
    /// Leaves the table (the popup's exit control).
    void ClickSalir();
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
