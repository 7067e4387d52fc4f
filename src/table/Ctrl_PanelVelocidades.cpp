/*
 * Steps the table through a fixed list of speeds and writes the current one on the label. The
 * label is refreshed on each Update from the table's model, so it also follows speed changes made
 * elsewhere.
 */
#include "table/Ctrl_PanelVelocidades.h"

#include "engine/Label.h"
#include "table/TableHost.h"

#include <cmath>
#include <cstdio>

std::string Ctrl_PanelVelocidades::TextoVelocidad(float vel) {
    char buf[32];
    // Near-whole speeds print as integers: 2.0 gives "2x", 1.5 gives "1.5x".
    if (std::fabs(vel - std::round(vel)) < 1e-4f)
        std::snprintf(buf, sizeof buf, "%dx", static_cast<int>(std::round(vel)));
    else
        std::snprintf(buf, sizeof buf, "%gx", static_cast<double>(vel));
    return buf;
}

void Ctrl_PanelVelocidades::SiguienteVelocidad() {
    // From the initial index 1 the first press sets 1.5; after 2.0 the index wraps to 0.5.
    ++_velocidadActual;
    if (_velocidadActual < 0 || _velocidadActual >= static_cast<int32_t>(_velocidadesValues.size()))
        _velocidadActual = 0;
    TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    if (mesa)
        mesa->SetVelocidad(_velocidadesValues[static_cast<size_t>(_velocidadActual)]);
}

void Ctrl_PanelVelocidades::Update() {
    const TableHost* mesa = ctrlBingo ? ctrlBingo : TableHost::Current();
    if (txtVelocidad && mesa)
        txtVelocidad->text = TextoVelocidad(mesa->Model().velAct);
}
