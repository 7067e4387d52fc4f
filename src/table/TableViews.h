#pragma once
// The views the table drives, filled by the scene builder (any may be null: a test builds only
// what it looks at). The table holds them; the views themselves never include the controller.

#include "engine/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Animator;
class AudioClip;
class Button;
class CanvasGroup;
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_BolasPooling;
class Ctrl_Carton;
class Ctrl_Chat;
class Ctrl_MatrizNumeros;
class Ctrl_NumeroSalido;
class Ctrl_PremioDisponible;
class Ctrl_PremioGanado;
class FinPartidaSolo;

struct TableViews {
    using Clips = std::vector<std::shared_ptr<engine::AudioClip>>;

    std::vector<Ctrl_Carton*> lCartones;
    std::vector<engine::Node*> lGoPosCartones;
    engine::Label* numBolasText = nullptr;
    engine::Image* numBolasSliced = nullptr;
    engine::Node* pfNumUltimo = nullptr;             // place of the newest ball
    std::vector<engine::Node*> lNumAnterioresPos;    // four places of the previous balls, nearest first
    std::vector<Ctrl_NumeroSalido*> lNumerosSalidos; // displays on the table, newest first
    std::vector<std::string> lSpritesBolas;          // five ball pictures, one per column
    engine::Node* botVerNumeros = nullptr;
    Ctrl_MatrizNumeros* matrizNumerosSalidos = nullptr;
    Ctrl_BolasPooling* bolasPooling = nullptr;
    Clips lAudios, lAudios_ES, lAudios_FR, lAudios_PT, lAudios_IT;
    Clips* lAudiosAct = nullptr; // chosen by PrepararAudios
    std::vector<Ctrl_PremioDisponible*> lIndicadoresPremios;
    Ctrl_PremioGanado* premioGanado = nullptr;
    engine::Node* goVelocidad = nullptr;
    engine::Label* txtVelocidadAct = nullptr;
    engine::Node* puPausa = nullptr;
    engine::Node* goTutoPremios = nullptr;
    engine::Node* goTimerInicio = nullptr;
    engine::Node* goAllCorrect = nullptr;
    engine::Node* hoHostLeft = nullptr;
    Ctrl_Chat* chat = nullptr;
    engine::Node* goBotonesChat = nullptr;
    // The bingo button and the wrong-claim notice.
    engine::Button* btnBingo = nullptr;
    engine::Animator* animBingo = nullptr;  // triggers "click", "wrong"
    engine::Image* imgBingo = nullptr;      // tinted by the lock
    engine::CanvasGroup* cgBingo = nullptr; // alpha 0.4 while locked
    engine::Node* goTxtBingo = nullptr;
    engine::Label* txtBingoCuentaAtras = nullptr;
    engine::Color colorBingoActivado = engine::Color::White();
    engine::Color colorBingoDesactivado{0.55f, 0.55f, 0.6f, 1.0f};
    engine::Node* goNoPremio = nullptr;   // its Animator takes the trigger "out"
    engine::Node* goPressBingo = nullptr; // the one-time claim hint
    // The single-player end panel.
    engine::CanvasGroup* finPartidaSinglePlayer = nullptr;
    engine::Node* finPartidaSinglePlayerTransform = nullptr;
    engine::Node* playExtraBallButton = nullptr;
    FinPartidaSolo* finPartidaSolo = nullptr;
    // Sounds of the table.
    std::shared_ptr<engine::AudioClip> audio_bola, audio_ClickNumero, audio_premio, audio_bingo;
};
