/*
 * Tracks the current table through a non-owning pointer, which the destructor clears only if it
 * points to the dying table, so destroying a copy leaves it alone.
 */
#include "rules/MesaBingo.h"

namespace {

MesaBingo* g_mesaActual = nullptr;

} // namespace

MesaBingo::~MesaBingo() {
    if (g_mesaActual == this)
        g_mesaActual = nullptr;
}

MesaBingo* MesaBingo::ObtMesaActual() { return g_mesaActual; }

void MesaBingo::EstablecerMesaActual(MesaBingo* mesa) { g_mesaActual = mesa; }
