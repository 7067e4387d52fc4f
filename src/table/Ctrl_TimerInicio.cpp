/*
 * Counts down to the first ball in steps instead of seconds. Update adds frame time multiplied by
 * speed to m_inicio, and SegundosRestantes divides the steps left by the speed to get seconds, so
 * a speed change keeps the progress already made.
 */
#include "table/Ctrl_TimerInicio.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Time.h"
#include "table/TableHost.h"

#include <algorithm>
#include <cmath>
#include <string>

void Ctrl_TimerInicio::OnEnable() { m_inicio = 0.0; }

int32_t Ctrl_TimerInicio::SegundosRestantes() const {
    const TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    if (!mesa)
        return 1;
    // The loop waits in steps of 1 / speed, so progress is counted in steps.
    const double pasos = mesa->Model().autoPlay ? 1.0 : static_cast<double>(mesa->Model().fTiempoEntreBolas);
    // With autoPlay and fTiempoEntreBolas at 6, one step at 3 / 6 = 0.5 per second takes 2 s. The
    // 0.01 floor prevents a division by zero.
    const double vel = mesa->Model().autoPlay ? 3.0 / mesa->Model().fTiempoEntreBolas
                                              : std::max(0.01, static_cast<double>(mesa->Model().velAct));
    const double restante = std::max(0.0, (pasos - m_inicio) / vel);
    // The small subtraction stops a rounding error such as 3.0000001 from showing as 4.
    return std::max(1, static_cast<int32_t>(std::ceil(restante - 1e-6)));
}

void Ctrl_TimerInicio::Update() {
    const TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    if (!mesa)
        return;
    const double vel =
        mesa->Model().autoPlay ? 3.0 / mesa->Model().fTiempoEntreBolas : static_cast<double>(mesa->Model().velAct);
    m_inicio += engine::Time::deltaTime() * vel;
    if (txtCuenta)
        txtCuenta->text = std::to_string(SegundosRestantes());
    if (imgAro) {
        const double pasos = mesa->Model().autoPlay ? 1.0 : static_cast<double>(mesa->Model().fTiempoEntreBolas);
        imgAro->fillAmount = static_cast<float>(std::clamp(1.0 - m_inicio / pasos, 0.0, 1.0));
    }
}
