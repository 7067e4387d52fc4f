#pragma once
// One drawn-ball display: a coloured ball with its column letter and number that slides in as
// the newest ball, moves along the row of previous balls and flies off to the board button.

#include "engine/Component.h"
#include "engine/Tween.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class Image;
class Label;
class CanvasGroup;
} // namespace engine

class TableHost;

class Ctrl_NumeroSalido : public engine::Component {
public:
    int32_t iPos = 0; // 0 newest, 1–4 previous, 5 leaving
    engine::Image* imgBola = nullptr;
    engine::Label* txtNum = nullptr;
    engine::Label* txtLetra = nullptr; // B, I, N, G or O
    TableHost* ctrlBingo = nullptr;
    /// Set by the pool: hands a leaving display back (with the real time it started leaving).
    std::function<void(Ctrl_NumeroSalido*, double)> onLeaving;
    /// The ball shown now (0 while free).
    int32_t numero = 0;

    /// Writes the number, its column letter and the ball picture (an asset path or a generated
    /// ball name, see TexturasMesa).
    void SetBola(int32_t num, const std::string& sprite);
    /// Goes to place `i`: 0 stays (it is sliding in), 1–4 the previous-ball places, 5 or more
    /// leaves for the see-numbers button and returns to the pool one second (real time) later.
    void ActualizarPosicion(int32_t i);
    /// Kills every tween of this display (entrance and moves).
    void PararAnimaciones();
    /// True while it flies to the see-numbers button.
    bool Saliendo() const { return m_saliendo; }
    /// Realtime at which it started leaving.
    double InicioSalida() const { return m_inicioSalida; }

    /// The column letter of a ball ("B" for 1–15 … "O" for 61–75); empty outside 1–75.
    static std::string LetraColumna(int32_t num);
    /// The index of the ball picture of a ball: (num − 1) / 15, clamped to 0–4.
    static int32_t IndiceSprite(int32_t num);

private:
    friend class Ctrl_BolasPooling;
    std::vector<engine::TweenHandle> m_tweens;
    bool m_saliendo = false;
    double m_inicioSalida = 0.0;
};
