#pragma once
// The more-cards popup: 4 cards for a rewarded ad. Closes on its button and the back key.

#include "engine/Component.h"

#include <cstdint>

namespace engine {
class Label;
class Node;
} // namespace engine

class Ctrl_MasCartones : public engine::Component {
public:
    /// The wallet, shown each time the popup opens.
    engine::Label* txtCartones = nullptr;
    engine::Node* goVentana = nullptr;

    void Mostrar();
    void Ocultar();
    bool Abierto() const;

    void ClickGetMore();
    void ClickCerrar();
    void RewardedEarned();

    void OnEnable() override;
    void Update() override;

private:
    void MostrarCartera();
    std::uint64_t m_frameAbierto = 0;
};

/// Builds the more-cards popup (hidden) under `parent`; it covers the parent's rect.
Ctrl_MasCartones& ConstruirMasCartones(engine::Node& parent);
