// How the autoplay driver finds a button a person could tap.

#include "app/Autoplay.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"

#include <gtest/gtest.h>

namespace {

// Loads a scene with a single button at PopupRate/Ventana/Luego. The raw pointers are filled in by
// the scene builder during LoadScene and refer to nodes of that scene, so they are usable only
// while it stays loaded.
class BuscarBoton : public ::testing::Test {
protected:
    void SetUp() override {
        eng = std::make_unique<engine::Engine>();
        eng->Scenes().Register("Menu", [this](engine::Scene& s) {
            popup = &s.Root().AddChild("PopupRate");
            popup->size = engine::kDesignSize;
            grupo = &popup->AddComponent<engine::CanvasGroup>();
            engine::Node& ventana = popup->AddChild("Ventana");
            ventana.size = {400, 300};
            boton = &ventana.AddChild("Luego");
            boton->size = {200, 90};
            boton->AddComponent<engine::Image>();
            boton->AddComponent<engine::Button>();
        });
        ASSERT_TRUE(eng->Scenes().LoadScene("Menu"));
    }
    std::unique_ptr<engine::Engine> eng;
    engine::Node* popup = nullptr;
    engine::CanvasGroup* grupo = nullptr;
    engine::Node* boton = nullptr;
};

TEST_F(BuscarBoton, FindsByNameOrByTheEndOfItsPath) {
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), boton);
    EXPECT_EQ(Autoplay::BuscarBoton("Ventana/Luego"), boton);
    EXPECT_EQ(Autoplay::BuscarBoton("PopupRate/Ventana/Luego"), boton);
    // The last two parts match, but the whole text given has to fit the path, so the wrong popup
    // name rules the button out.
    EXPECT_EQ(Autoplay::BuscarBoton("PopupTutorial/Ventana/Luego"), nullptr);
    EXPECT_EQ(Autoplay::BuscarBoton("Nunca"), nullptr);
}

// Each obstacle is undone before the next is set, so every null result has a single cause: the
// button itself, the group above it, a hidden ancestor, then something in front.
TEST_F(BuscarBoton, SkipsButtonsAPersonCouldNotTap) {
    boton->GetComponent<engine::Button>()->interactable = false;
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), nullptr);
    boton->GetComponent<engine::Button>()->interactable = true;

    grupo->interactable = false;
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), nullptr);
    grupo->interactable = true;

    popup->SetActive(false);
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), nullptr);
    popup->SetActive(true);

    // A veil drawn over it takes the tap.
    engine::Node& velo = eng->Scenes().ActiveScene().Root().AddChild("Velo");
    // The veil joins the root after the popup and fills the design size, so it covers the button
    // without being related to it.
    velo.size = engine::kDesignSize;
    velo.AddComponent<engine::Image>();
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), nullptr);
    velo.SetActive(false);
    // Finding the button again shows that the veil alone was hiding it and that the earlier
    // obstacles were really undone.
    EXPECT_EQ(Autoplay::BuscarBoton("Luego"), boton);
}

} // namespace
