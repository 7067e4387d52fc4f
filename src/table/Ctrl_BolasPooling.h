#pragma once
// The pool of drawn-ball displays of one table: copies of a template, reused ball after ball.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <cstdint>
#include <vector>

namespace engine {
class Node;
}

class TableHost;
class Ctrl_NumeroSalido;

class Ctrl_BolasPooling : public engine::Component {
public:
    static Ctrl_BolasPooling* Instance;

    /// The template display (hidden); the pool's copies go under its parent.
    Ctrl_NumeroSalido* pfNumUltimo = nullptr;
    int32_t numBolas = 6;
    std::vector<Ctrl_NumeroSalido*> lBolas;
    std::vector<bool> lUsando;
    TableHost* ctrlBingo = nullptr;

    /// Makes the pool's displays now (the builder calls it; Awake does it when not yet done).
    void CrearPool();
    void Awake() override;
    void OnDestroy() override;

    /// The first free display, now in use; nullptr when every display is in use.
    Ctrl_NumeroSalido* ObtBola();
    /// Frees a display and hides it.
    void DevolverBola(Ctrl_NumeroSalido* bola);
    /// A display whatever happens: a free one; else the one that has been leaving the longest,
    /// taken back at once; else a new copy added to the pool. A drawn ball is never left without
    /// its display.
    Ctrl_NumeroSalido* ObtBolaSegura();
    int32_t NumLibres() const;

    /// A display placed for its entrance: 150 units above the newest-ball place with that
    /// place's rotation and scale, sliding there in 1 s (out-back).
    Ctrl_NumeroSalido* ObtNumeroSalido(engine::Node& posUltimo);
    /// Every step of showing a drawn ball at the table: the entrance, the number and picture,
    /// the circle on the board, and every display moved one place along.
    void MostrarBolaEnMesa(TableHost& bingo, int32_t num);
    /// Moves every display of the table's list to its place (a copy is walked: the leaving
    /// display takes itself out of the list).
    static void ActualizarUltimosNumeros(TableHost& bingo);

    /// Gives a leaving display back after one second of real time, unless it was reused.
    engine::Routine DevolverTrasSalida(Ctrl_NumeroSalido* bola, double realtimeInicio);

private:
    Ctrl_NumeroSalido* NuevaCopia();
    bool m_creado = false;
};
