/*
 * Builds a full-screen loading picture with a turning ring and shows or hides it around a timed
 * wait. Build puts the component on an outer node and the picture on a child, so the picture can
 * be switched off while the component keeps running. ShowThen puts the picture up and starts Lead,
 * which runs the callback once the wait is over. Hide takes the picture down and raises m_InitApp.
 */
#include "ui/ads/AppOpenAdLoading.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"
#include "ui/ads/AdLook.h"

#include <cmath>
#include <utility>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

AppOpenAdLoading& AppOpenAdLoading::Build(Node& parent) {
    Node& n = UI::Nodo(parent, kNodeName, kDesignSize * 0.5f, kDesignSize);
    auto& loading = n.AddComponent<AppOpenAdLoading>();
    Node& screen = UI::Nodo(n, "Pantalla", kDesignSize * 0.5f, kDesignSize);
    auto& backdrop = screen.AddComponent<Image>();
    backdrop.textureRef = TexturasMesa::Fondo();
    backdrop.raycastTarget = true;
    // The splash's ball: white with a gold ring, "BINGO" over "75".
    Node& ball = UI::Nodo(screen, "Logo", {360, 520}, {300, 300});
    UI::Forma(ball, Image::Shape::Circle, Color::White());
    Node& ring = UI::Nodo(ball, "Aro", {150, 150}, {300, 300});
    UI::Forma(ring, Image::Shape::Ring, E::kOro).ringThickness = 22;
    Node& word = UI::Nodo(ball, "Palabra", {150, 82}, {240, 60});
    UI::Texto(word, "BINGO", 44, E::kFondoAbajo, true);
    Node& number = UI::Nodo(ball, "Numero", {150, 170}, {240, 150});
    UI::Texto(number, "75", 120, E::kNumero, true);
    Node& spinner = UI::Nodo(screen, "Spinner", {360, 840}, {96, 96});
    auto& arc = UI::Forma(spinner, Image::Shape::Ring, E::kOro);
    arc.ringThickness = 10;
    arc.fillMethod = Image::Fill::Radial360;
    // Three quarters of the ring are drawn, so the gap makes the rotation visible.
    arc.fillAmount = 0.75f;
    Node& text = UI::Nodo(screen, "Texto", {360, 940}, {560, 50});
    UI::Texto(text, Text("ad_loading", "Loading\u2026"), 30, E::kTextoSuave, true);
    loading.loadingScreen = &screen;
    loading.m_spinner = &spinner;
    screen.SetActive(false);
    return loading;
}

void AppOpenAdLoading::Awake() {
    if (loadingScreen)
        loadingScreen->SetActive(false);
}

void AppOpenAdLoading::Start() {
    StopApp();
    InitApp();
}

// One turn a second, wrapped below 360: at 350 degrees a frame of 0.05 s adds 18 and leaves 8.
void AppOpenAdLoading::Update() {
    // Real time: the spinner turns while game time stands still.
    if (m_spinner && loadingScreen && loadingScreen->IsActiveSelf())
        m_spinner->rotation =
            std::fmod(m_spinner->rotation + static_cast<float>(Time::unscaledDeltaTime()) * 360.0f, 360.0f);
}

void AppOpenAdLoading::Show() {
    if (loadingScreen)
        loadingScreen->SetActive(true);
}

void AppOpenAdLoading::ShowThen(double seconds, std::function<void()> then) {
    // A new call replaces a wait still running, whose callback then does not run.
    StopRoutine(m_lead);
    Show();
    m_waiting = true;
    m_lead = StartRoutine(Lead(seconds, std::move(then)));
}

engine::Routine AppOpenAdLoading::Lead(double seconds, std::function<void()> then) {
    // Real time: game time may stand still on a return to the game.
    co_await engine::WaitForSecondsRealtime(seconds);
    // Cleared before the callback, so IsWaiting already reads false inside it.
    m_waiting = false;
    if (then)
        then();
}

void AppOpenAdLoading::Hide() {
    if (loadingScreen)
        loadingScreen->SetActive(false);
    // Raised on every Hide, with or without a screen, and Start raises it too, so listeners can
    // hear it more than once.
    InitApp();
}

} // namespace AdViews
