#pragma once
// The out-of-cards popup: a 4-second countdown, then a rewarded interstitial worth 4 cards.
// Closes on its button and the back key; closing stops the countdown.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <cstdint>

namespace engine {
class Label;
class Node;
} // namespace engine

class Ctrl_SinCartones : public engine::Component {
public:
    static constexpr int32_t kSegundosCuenta = 4;

    engine::Label* txtNumSegundos = nullptr;
    engine::Node* goVentana = nullptr;
    /// Closing, or the ad already asked for: the countdown's end shows nothing.
    bool cerrar = true;

    void Mostrar();
    void Ocultar();
    bool Abierto() const;

    void ClickStart();
    void ClickCerrar();
    void RewardedEarned();

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    engine::Routine CuentaAtras();
    void MostrarAnuncio();
    engine::RoutineHandle m_cuenta;
    std::uint64_t m_frameAbierto = 0;
};

/// Builds the out-of-cards popup (hidden) under `parent`; it covers the parent's rect.
Ctrl_SinCartones& ConstruirSinCartones(engine::Node& parent);
