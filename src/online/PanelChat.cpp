/*
 * Builds the quick chat as a layer over a screen: a round button, a panel of phrases and a place
 * where bubbles appear. One phrase index ties it together: it selects the text code, the English
 * fallback, the button that reports it to the controller and the entry in a bubble's list. The
 * controller makes bubbles through the stored builder, so none exists at first.
 */
#include "online/PanelChat.h"
#include "online/PiezasOnline.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "shell/AudioManager.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

#include <string>

using engine::Color;
using engine::Image;
using engine::Node;
using engine::Vec2;
namespace E = EstiloMesa;
using PiezasOnline::Caja;

namespace {

// Index 0 gives "chat_frase_0". Panel and bubbles both get their code here, so an index reads the
// same in both.
std::string ClaveFrase(int32_t i) { return "chat_frase_" + std::to_string(i); }

// English of the phrases, shown until the text table answers.
const char* const kFrasesIngles[Ctrl_Chat::kNumFrases] = {"Hello!",       "Good luck!", "So close!",
                                                          "Well played!", "Bingo!",     "See you!"};

// A bubble contains all the phrases on the same spot, and the controller picks the one to show.
// The list must keep index order, since the position in it is the phrase's number.
Ctrl_ChatBurbuja& Burbuja(Node& padre) {
    Node& b = Caja(padre, "Burbuja", {0, 0}, {430, 104}, E::kCasilla, 52);
    auto& c = b.AddComponent<Ctrl_ChatBurbuja>();
    // The bubble is 430 wide with a radius of 52, so the centre of its round left end is at -215 +
    // 52 = -163, which is where the portrait goes.
    Node& marco = UI::Hijo(b, "Marco", {-163, 0}, {88, 88});
    UI::Forma(marco, Image::Shape::Circle, E::kOro);
    Node& foto = UI::Hijo(marco, "Foto", {0, 0}, {80, 80});
    c.imgUsuario = &UI::Forma(foto, Image::Shape::Circle, E::kPanelBorde);
    Node& nivel = UI::Hijo(marco, "Nivel", {30, 30}, {40, 40});
    UI::Forma(nivel, Image::Shape::Circle, E::kOroOscuro);
    c.txtNivelUsuario = &UI::Texto(nivel, "1", 20, E::kNumero, true);
    for (int32_t i = 0; i < Ctrl_Chat::kNumFrases; ++i) {
        Node& frase = UI::Hijo(b, "Frase" + std::to_string(i), {48, 0}, {310, 90});
        UI::TextoTraducido(frase, ClaveFrase(i), 32, E::kNumero, true, kFrasesIngles[i]).wrap = true;
        c.lGoOpcionesChat.push_back(&frase);
    }
    // Stays hidden until a phrase is chosen; otherwise the phrases would show on top of one
    // another.
    b.SetActive(false);
    return c;
}

} // namespace

Ctrl_Chat& ConstruirChat(Node& padre, Ctrl_Chat::Pantalla pantalla, Vec2 posBoton, Vec2 posBurbujas, float tamBoton) {
    Node& raiz = padre.AddChild("Chat");
    raiz.size = padre.size;
    auto& chat = raiz.AddComponent<Ctrl_Chat>();
    chat.pantalla = pantalla;
    // Without an AudioManager the sound field keeps its default value.
    if (AudioManager::Instance)
        chat.audioChatAparece = AudioManager::Instance->audioAddPlayer;

    Node& boton = UI::Hijo(raiz, "BotonChat", posBoton, {tamBoton, tamBoton});
    UI::Forma(boton, Image::Shape::Circle, E::kOroOscuro, 0, true);
    // The face is 10 smaller than the button and 3 higher, so 2 of the darker edge shows above it
    // and 8 below, which makes it look raised.
    Node& cara = UI::Hijo(boton, "Cara", {0, -3}, {tamBoton - 10, tamBoton - 10});
    UI::Forma(cara, Image::Shape::Circle, E::kVerde);
    UI::Texto(cara, "\u2022\u2022\u2022", 30, E::kTexto, true);
    chat.grupoBotonChat = &boton.AddComponent<engine::CanvasGroup>();
    Ctrl_Chat* pc = &chat;
    chat.botonChat = &UI::AlPulsar(boton, [pc] { pc->ClickBotonChat(); });

    // The phrase panel: a veil that closes it and a card of phrase buttons.
    Node& panel = UI::Hijo(raiz, "BotonesChat", {0, 0}, raiz.size);
    UI::Forma(panel, Image::Shape::Rect, E::kVelo, 0, true);
    UI::AlPulsar(panel, [pc] { pc->MostrarBotonesChat(false); });
    Node& tarjeta = Caja(panel, "Tarjeta", {0, 150}, {600, 480}, E::kPanelBorde, 36);
    tarjeta.GetComponent<Image>()->raycastTarget = true;
    Caja(tarjeta, "Fondo", {0, 0}, {590, 470}, E::kPanel, 32);
    for (int32_t i = 0; i < Ctrl_Chat::kNumFrases; ++i) {
        const float x = i % 2 == 0 ? -140.0f : 140.0f;
        // Even indices go left, odd ones right, with rows 150 apart: phrase 0 lands at (-140,
        // -150), phrase 3 at (140, 0) and phrase 5 at (140, 150). A fourth row would be at y 300,
        // outside the card, whose lower edge is at 240.
        const int32_t fila = i / 2; // two phrases a row
        const float y = -150.0f + static_cast<float>(fila) * 150.0f;
        Node& f = Caja(tarjeta, "Frase" + std::to_string(i), {x, y}, {260, 120}, E::kCasilla, 30);
        f.GetComponent<Image>()->raycastTarget = true;
        Node& t = UI::Hijo(f, "Texto", {0, 0}, {240, 110});
        UI::TextoTraducido(t, ClaveFrase(i), 30, E::kNumero, true, kFrasesIngles[i]).wrap = true;
        // The index is copied, so each button keeps its own number after the loop moves on.
        UI::AlPulsar(f, [pc, i] { pc->ClickFraseChat(i); });
    }
    chat.goBotonesChat = &panel;
    panel.SetActive(false);

    // Last, so bubbles show over the phrase panel's veil.
    Node& burbujas = UI::Hijo(raiz, "Burbujas", posBurbujas, {430, 104});
    chat.padreBurbujas = &burbujas;
    chat.pfBurbuja = [](Node& p) -> Ctrl_ChatBurbuja& { return Burbuja(p); };
    return chat;
}
