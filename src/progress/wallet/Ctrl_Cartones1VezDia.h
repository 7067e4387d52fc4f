#pragma once
// The daily gift popup: 3 cards, or 6 for a rewarded ad.

#include "engine/Component.h"

#include <cstdint>
#include <memory>

namespace engine {
class AudioClip;
class Label;
class Node;
} // namespace engine

class Ctrl_Cartones1VezDia : public engine::Component {
public:
    int32_t numCartones = 3;
    /// Played when the popup first starts (scene-dependent).
    std::shared_ptr<engine::AudioClip> audio_premio;
    /// The window that pops in each time the popup opens.
    engine::Node* goVentana = nullptr;
    engine::Label* txtCartones = nullptr;
    engine::Label* txtCartonesDoble = nullptr;

    void Mostrar();
    void Ocultar();
    bool Abierto() const;

    void ClickOk();
    void ClickDuplicar();
    void OnRewardedEarned();

    void Start() override;
    void OnEnable() override;

private:
    void Conceder(int32_t cartones);
    bool m_concedido = false;
};

/// Builds the daily gift popup (hidden) under `parent`; it covers the parent's rect.
Ctrl_Cartones1VezDia& ConstruirCartones1VezDia(engine::Node& parent);
