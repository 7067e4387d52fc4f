#pragma once
// Addresses the menu opens with the system: the store pages and the social pages. They are
// the defaults of fields set with the scene, so a build for a real store and real pages sets
// them there (the defaults sit under a reserved example domain).

namespace EnlacesMenu {
/// The application's identifier in the store.
inline constexpr const char* kIdAplicacion = "com.bingo75.game";
/// Prefix of an application's public page in the store; the identifier is appended.
inline constexpr const char* kPrefijoTienda = "https://store.bingo75.example/apps/details?id=";
inline constexpr const char* kMasJuegos = "https://store.bingo75.example/apps/dev?id=bingo75";
inline constexpr const char* kFacebook = "https://bingo75.example/social/1";
inline constexpr const char* kTwitter = "https://bingo75.example/social/2";
inline constexpr const char* kInstagram = "https://bingo75.example/social/3";
inline constexpr const char* kTiktok = "https://bingo75.example/social/4";
} // namespace EnlacesMenu
