/*
 * Holds the state of one card cell and animates it. SetNumero picks the face, ClickNumero flips
 * tachado and passes the new state to TacharNumero, which changes only the look. SetPremiado sets
 * both flags itself, and from then on ClickNumero returns at once.
 */
#include "table/Ctrl_NumCarton.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "shell/AudioManager.h"
#include "table/TableHost.h"

#include <string>

void Ctrl_NumCarton::SetNumero(int32_t num) {
    numero = num;
    const bool normal = num > 0;
    if (goCasillaNormal)
        goCasillaNormal->SetActive(normal);
    if (goCasillaEspecial)
        goCasillaEspecial->SetActive(!normal);
    if (normal) {
        if (txtNum)
            txtNum->text = std::to_string(num);
    } else {
        // The free centre counts as marked from the start, with no overlay or animation.
        tachado = true;
    }
}

void Ctrl_NumCarton::ClickNumero() {
    if (premiado)
        return;
    tachado = !tachado;
    if (goNumtachado)
        goNumtachado->SetActive(tachado);
    TacharNumero(tachado);
    if (AudioManager::Instance && ctrlBingo && ctrlBingo->Views().audio_ClickNumero)
        AudioManager::Instance->PlaySound(ctrlBingo->Views().audio_ClickNumero, 0.8f, true);
}

void Ctrl_NumCarton::TacharNumero(bool tachar) {
    // Ends a scale animation still running from an earlier tap, which would otherwise compete with
    // the new one or with the reset to 1.
    if (m_txtNumRT)
        engine::Tweens::KillAll(*m_txtNumRT);
    if (!tachar) {
        if (txtNum)
            txtNum->color = m_numberColor;
        if (m_txtNumRT)
            m_txtNumRT->scale = {1.0f, 1.0f};
        return;
    }
    if (m_numTachadoRT) {
        engine::Tweens::KillAll(*m_numTachadoRT);
        m_numTachadoRT->scale = {0.0f, 0.0f};
        engine::Tweens::Scale(*m_numTachadoRT, 1.0f, 0.15f).Ease(engine::Ease::OutBack);
    }
    if (txtNum)
        engine::Tweens::Color(*txtNum, engine::Color::White(), 0.05f);
    if (m_txtNumRT) {
        engine::Node& rt = *m_txtNumRT;
        // The node may be gone when the first tween ends, so the callback keeps a reference it can
        // test. The number swells to 1.2 and settles at 1.1.
        engine::NodeRef ref = rt.Ref();
        engine::Tweens::Scale(rt, 1.2f, 0.05f).OnComplete([ref] {
            if (engine::Node* n = ref.Get())
                engine::Tweens::Scale(*n, 1.1f, 0.1f);
        });
    }
}

void Ctrl_NumCarton::SetPremiado() {
    // Assigned directly instead of through ClickNumero, which would unmark a cell the player had
    // already marked and play the sound.
    premiado = true;
    tachado = true;
    TacharNumero(true);
    if (imgNumtachado)
        imgNumtachado->color = colorPremio;
    if (goNumtachado)
        goNumtachado->SetActive(true);
}
