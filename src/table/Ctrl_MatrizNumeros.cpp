/*
 * Runs the drawn-numbers popup and keeps the table's Matrix flag in step with the panel's
 * visibility. Cells are addressed by position, number minus one, so MarcarNumeros works while the
 * panel is closed and before Abrir has written the numbers. Closing goes through Cerrar whether it
 * comes from the back key or the correction button, which clears the flag each time.
 */
#include "table/Ctrl_MatrizNumeros.h"

#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "services/EventManager.h"
#include "shell/AudioManager.h"
#include "table/Ctrl_NumMatriz.h"
#include "table/TableHost.h"

namespace {
void EnviarTap(const char* boton) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("button_tap",
                                              {{"button_name", boton}, {"screen_name", "gameplay_screen"}});
}
} // namespace

void Ctrl_MatrizNumeros::MarcarNumeros(int32_t num) {
    if (num < 1 || num > static_cast<int32_t>(lNumeros.size()))
        return;
    if (Ctrl_NumMatriz* celda = lNumeros[static_cast<size_t>(num - 1)])
        celda->Marcar();
}

void Ctrl_MatrizNumeros::IniciarNums() {
    for (size_t i = 0; i < lNumeros.size(); ++i)
        if (lNumeros[i])
            lNumeros[i]->SetNumero(static_cast<int32_t>(i) + 1);
}

bool Ctrl_MatrizNumeros::Abierto() const { return goPanel ? goPanel->IsActiveSelf() : false; }

void Ctrl_MatrizNumeros::Abrir() {
    if (!m_iniciado) {
        m_iniciado = true;
        IniciarNums();
        // With no table the game can't be known to be solo, so the button is hidden in that case
        // too.
        if (goBotCorregir && !(ctrlBingo && ctrlBingo->Model().EsSolo()))
            goBotCorregir->SetActive(false);
    }
    EnviarTap("numbers_already_drawn_btn");
    if (ctrlBingo)
        ctrlBingo->Model().SetPopUpActive(InGamePopups::Matrix, true);
    if (goPanel) {
        goPanel->SetActive(true);
        goPanel->SetAsLastSibling();
        goPanel->scale = {0.85f, 0.85f};
        engine::Tweens::Scale(*goPanel, 1.0f, 0.25f).Ease(engine::Ease::OutBack).Realtime();
    }
    // Update compares against this frame, so a back press in the very frame of opening doesn't
    // close the popup again.
    m_frameAbierto = engine::Time::frameCount();
}

void Ctrl_MatrizNumeros::Cerrar() {
    if (ctrlBingo)
        ctrlBingo->Model().SetPopUpActive(InGamePopups::Matrix, false);
    if (goPanel)
        goPanel->SetActive(false);
}

void Ctrl_MatrizNumeros::ClickCorregirRewarded() {
    EnviarTap("rewarded_correct_btn");
    // The correction is started on the table, not here, so closing the popup straight after
    // doesn't depend on its progress.
    if (ctrlBingo)
        ctrlBingo->StartCorrection();
    Cerrar();
}

void Ctrl_MatrizNumeros::Update() {
    if (Abierto() && engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        Cerrar();
}
