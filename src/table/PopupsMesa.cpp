/*
 * Closes the table's small popups through the host where there is one, so that the table's pause
 * state or popup flags change along with what is shown. The base class plays the opening animation
 * and turns a back press into Cerrar, and each popup defines what closing means. The pause popup
 * adds a leave question, which has to be answered before its own closing runs.
 */
#include "table/PopupsMesa.h"

#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/TableHost.h"
#include "ui/ConstruirUI.h"

void PopupMesa::OnEnable() {
    m_frameAbierto = engine::Time::frameCount();
    if (goPanel) {
        // Reopening during the animation would otherwise leave the old tween driving the same
        // scale.
        engine::Tweens::KillAll(*goPanel);
        goPanel->scale = {0.8f, 0.8f};
        engine::Tweens::Scale(*goPanel, 1.0f, 0.3f).Ease(engine::Ease::OutBack).Realtime();
    }
}

void PopupMesa::Update() {
    // The press that opened the popup this frame must not close it again.
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        Cerrar();
}

// An assigned host wins over the current one; the result can still be null.
static TableHost* Mesa(TableHost* c) { return c ? c : TableHost::Current(); }

void PausePopup::OnEnable() {
    PopupMesa::OnEnable();
    if (goConfirmLeave)
        goConfirmLeave->SetActive(false);
    if (goFixMarks)
        if (TableHost* mesa = Mesa(ctrlBingo)) {
            const bool fix = mesa->Model().EsSolo();
            goFixMarks->SetActive(fix);
            if (goLeave) {
                // Stored once, before the first move: after that the node may be at the other
                // button's height, and the builder's position would be lost.
                if (!m_leaveY)
                    m_leaveY = goLeave->position.y;
                goLeave->position.y = fix ? *m_leaveY : goFixMarks->position.y;
            }
        }
}

bool PausePopup::AskingToLeave() const { return goConfirmLeave && goConfirmLeave->IsActiveSelf(); }

void PausePopup::Cerrar() {
    if (AskingToLeave()) {
        ConfirmLeave(false);
        return;
    }
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->SetPausa(false);
    else
        GetNode().SetActive(false);
}

void PausePopup::ClickSalir() {
    // The first click only shows the question. A click while it is open, or with no question node
    // set, leaves at once.
    if (goConfirmLeave && !AskingToLeave()) {
        UI::Click();
        goConfirmLeave->SetActive(true);
        goConfirmLeave->SetAsLastSibling();
        engine::Trace::Emit("leave_confirm", {});
        return;
    }
    ConfirmLeave(true);
}

void PausePopup::ConfirmLeave(bool leave) {
    if (!leave) {
        UI::Click();
        if (goConfirmLeave)
            goConfirmLeave->SetActive(false);
        return;
    }
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->ClickBack();
}

void PausePopup::ClickFixMarks() {
    TableHost* mesa = Mesa(ctrlBingo);
    if (!mesa)
        return;
    // The pause is lifted before the correction starts.
    mesa->SetPausa(false);
    // The board's button sends its event and starts the correction; the board stays closed.
    if (Ctrl_MatrizNumeros* board = mesa->Views().matrizNumerosSalidos)
        board->ClickCorregirRewarded();
    else
        mesa->StartCorrection();
}

void TutoPremios::Cerrar() {
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->MostrarPopUpPremios(false);
    else
        GetNode().SetActive(false);
}

void EstabaTodoOkPopup::Cerrar() {
    // The flag is cleared first when a host exists; the node hides either way.
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->Model().SetPopUpActive(InGamePopups::AllCorrect, false);
    GetNode().SetActive(false);
}
