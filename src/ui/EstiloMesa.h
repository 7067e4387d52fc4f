/*
 * Gives the screen builders one shared set of colours and a touch size, as inline compile-time
 * constants that can be included anywhere without clashing definitions.
 */
#pragma once
// The table's palette and type sizes: night-blue to purple, gold accents, white cards.

#include "engine/Types.h"

namespace EstiloMesa {
inline constexpr engine::Color kFondoArriba = engine::Color::Hex(0x0B1033);
inline constexpr engine::Color kFondoAbajo = engine::Color::Hex(0x3A1460);
inline constexpr engine::Color kOro = engine::Color::Hex(0xF5C542);
// Lies under the kOro face of the Play button and shows as its lower edge.
inline constexpr engine::Color kOroOscuro = engine::Color::Hex(0xB8860B);
inline constexpr engine::Color kPanel = engine::Color::Hex(0x1C1848);
inline constexpr engine::Color kPanelBorde = engine::Color::Hex(0x5B4FB0);
inline constexpr engine::Color kCarton = engine::Color::Hex(0xFFFFFF);
inline constexpr engine::Color kCasilla = engine::Color::Hex(0xF3F0FA);
// Dark enough to read on light and gold surfaces, such as the Play caption.
inline constexpr engine::Color kNumero = engine::Color::Hex(0x2B2350);
inline constexpr engine::Color kTachado = engine::Color::Hex(0xFF7A3D); // the warm dab
inline constexpr engine::Color kPremio = engine::Color::Hex(0xF2B705);  // won cells
inline constexpr engine::Color kRojo = engine::Color::Hex(0xE5484D);
inline constexpr engine::Color kVerde = engine::Color::Hex(0x2FBF71);
inline constexpr engine::Color kTexto = engine::Color::Hex(0xFFFFFF);
inline constexpr engine::Color kTextoSuave = engine::Color::Hex(0xB9B3E6);
// Translucent by itself: at 0.8 alpha a fifth of what lies behind still shows.
inline constexpr engine::Color kVelo = engine::Color{0.02f, 0.02f, 0.08f, 0.8f};
inline constexpr float kTactilMin = 88.0f; // smallest tap target, design pixels
} // namespace EstiloMesa
