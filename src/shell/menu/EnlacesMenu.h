#pragma once
// Addresses the menu opens with the system: the store pages and the social pages. They are
// the defaults of fields set with the scene, so a build for another store changes them there.

namespace EnlacesMenu {
/// The application's identifier in the store.
inline constexpr const char* kIdAplicacion = "com.bingo75.game";
/// Prefix of an application's public page in the store; the identifier is appended.
inline constexpr const char* kPrefijoTienda = "https://play.google.com/store/apps/details?id=";
inline constexpr const char* kMasJuegos = "https://play.google.com/store/apps/dev?id=bingo75";
inline constexpr const char* kFacebook = "https://www.facebook.com/bingo75game";
inline constexpr const char* kTwitter = "https://twitter.com/bingo75game";
inline constexpr const char* kInstagram = "https://www.instagram.com/bingo75game";
inline constexpr const char* kTiktok = "https://www.tiktok.com/@bingo75game";
} // namespace EnlacesMenu
