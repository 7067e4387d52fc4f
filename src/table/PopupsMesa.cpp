#include "table/PopupsMesa.h"

#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "table/TableHost.h"

void PopupMesa::OnEnable() {
    m_frameAbierto = engine::Time::frameCount();
    if (goPanel) {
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

static TableHost* Mesa(TableHost* c) { return c ? c : TableHost::Current(); }

void PausePopup::Cerrar() {
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->SetPausa(false);
    else
        GetNode().SetActive(false);
}

void PausePopup::ClickSalir() {
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->ClickBack();
}

void TutoPremios::Cerrar() {
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->MostrarPopUpPremios(false);
    else
        GetNode().SetActive(false);
}

void EstabaTodoOkPopup::Cerrar() {
    if (TableHost* mesa = Mesa(ctrlBingo))
        mesa->Model().SetPopUpActive(InGamePopups::AllCorrect, false);
    GetNode().SetActive(false);
}
