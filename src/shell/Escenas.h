#pragma once
// The shell's scenes: the splash that holds the long-lived managers, a plain menu of buttons to
// every scene, and a placeholder screen for scenes still to come. The program registers them
// (src/app).

#include <string>

namespace engine {
class Node;
class Scene;
class SceneManager;
} // namespace engine

namespace Escenas {

/// The scene the game opens with. It holds the GameManager and goes to "Menu".
inline constexpr const char* kInicial = "Splash";
inline constexpr const char* kNombres[] = {"Menu", "SalaBots", "Sala", "Juego2", "PruebaFacebook"};

/// The splash: managers (GameManager, texts, audio, start-up actions, transition overlay),
/// and the logo animation that plays its sound and goes to "Menu".
void ConstruirSplash(engine::Scene& scene);
/// The main menu with a button to each other scene.
void ConstruirMenu(engine::Scene& scene);
/// A screen that shows its title and a way back to "Menu".
void ConstruirProvisional(engine::Scene& scene, const std::string& titleCode);

/// The manager node with every long-lived component; used by the splash and by tests.
engine::Node& CrearGameManager(engine::Node& parent);

// Look shared by the shell's screens.
/// Full-screen night-blue to purple background.
engine::Node& CrearFondo(engine::Node& parent);
/// A gold button with a translated label; plays the click and sends "button_tap" before acting.
engine::Node& CrearBoton(engine::Node& parent, const std::string& name, const std::string& textCode,
                         const std::string& screenName, float y, void (*action)());

} // namespace Escenas
