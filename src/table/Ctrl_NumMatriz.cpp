/*
 * Writes a board cell's number and, when it is marked, switches its look to the drawn one; marking
 * twice changes nothing more.
 */
#include "table/Ctrl_NumMatriz.h"

#include "engine/Label.h"
#include "engine/Node.h"

#include <string>

void Ctrl_NumMatriz::SetNumero(int32_t valor) {
    iValor = valor;
    if (txtNum)
        txtNum->text = std::to_string(valor);
}

void Ctrl_NumMatriz::Marcar() {
    marcado = true;
    if (txtNum)
        txtNum->color = engine::Color::White();
    if (goCirculo)
        goCirculo->SetActive(true);
}
