#pragma once
// What the table's views may ask of the table: its state, its view references and the actions
// bound to their controls. `Ctrl_Bingo` implements it; a view includes this header, never the
// controller's, so the controller can include the views.

#include "table/TableModel.h"
#include "table/TableViews.h"

class TableHost {
public:
    /// The table of the loaded "Juego2" scene, or nullptr.
    static TableHost* Current() { return s_current; }

    virtual TableModel& Model() = 0;
    virtual const TableModel& Model() const = 0;
    virtual TableViews& Views() = 0;

    virtual void SetVelocidad(float vel) = 0;
    virtual void SetPausa(bool pausa) = 0;
    virtual void MostrarPopUpPremios(bool mostrar) = 0;
    virtual void AnswerSinglePlayer(bool answer) = 0;
    virtual void ClickBack() = 0;
    /// Starts the correction of every card (`CorregirBingos`).
    virtual void StartCorrection() = 0;

protected:
    TableHost() = default;
    ~TableHost() = default;
    static void SetCurrent(TableHost* host) { s_current = host; }
    inline static TableHost* s_current = nullptr;
};
