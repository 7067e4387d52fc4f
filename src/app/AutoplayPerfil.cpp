/*
 * Drives the menu's profile or ranking panel unattended, then asks the engine to quit. Update
 * moves through waiting for sign-in, opening the panel and, for the profile, filling it in and
 * saving, with at most one step per reaction interval. Taps go through Autoplay's static helpers,
 * so a button that can't be tapped yet is simply tried again on a later step.
 */
#include "app/AutoplayPerfil.h"

#include "app/Autoplay.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/TextInput.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "menu/Ctrl_Perfil.h"
#include "menu/Ctrl_Ranking.h"
#include "shell/GameManager.h"

namespace {
constexpr double kReaccion = 0.5;
}

AutoplayPerfil& AutoplayPerfil::Crear(engine::Node& parent, AutoplayPerfilConfig config) {
    engine::Node& nodo = parent.AddChild("AutoplayPerfil");
    engine::SceneManager::DontDestroyOnLoad(nodo);
    return nodo.AddComponent<AutoplayPerfil>(std::move(config));
}

bool AutoplayPerfil::Tocar(std::string_view nombre) { return Autoplay::TocarBoton(nombre); }

void AutoplayPerfil::Terminar(const char* motivo) {
    // Keeps the end from being traced, and the quit requested, more than once.
    if (m_fase == eFase::Fin)
        return;
    m_fase = eFase::Fin;
    Autoplay::TerminarPrograma(motivo);
}

void AutoplayPerfil::Update() {
    const double ahora = engine::Time::realtimeSinceStartup();
    if (m_fase == eFase::Fin)
        return;
    // Measured on the engine's clock since startup, not from this driver's creation, and checked
    // before the pacing below so that a wait can't delay it.
    if (ahora > m_config.limite) {
        Terminar("time limit");
        return;
    }
    if (ahora < m_espera)
        return;
    // Set before the step runs, so a failed tap waits as well: a step at 10.0 s allows the next
    // from 10.5 s.
    m_espera = ahora + kReaccion;
    GameManager* gm = GameManager::Instance;
    const bool enMenu = engine::Engine::Get().Scenes().ActiveScene().Name() == "Menu";
    switch (m_fase) {
    case eFase::Esperando: {
        if (!gm || !gm->userLoggedIn || !enMenu)
            return;
        // The first run opens the profile by itself once signed in.
        if (m_config.panel == AutoplayPerfilConfig::Panel::Perfil && Ctrl_Perfil::Instance &&
            Ctrl_Perfil::Instance->GetNode().IsActiveInHierarchy()) {
            m_fase = eFase::Panel;
            return;
        }
        // Must come after the open-profile check: this list includes ClickGuardarPerfil, which
        // would save the profile before the name is filled in.
        for (const char* cerrar : Autoplay::kBotonesCerrarMenu)
            if (Tocar(cerrar))
                return;
        const char* boton =
            m_config.panel == AutoplayPerfilConfig::Panel::Perfil ? "Principal/Perfil" : "Principal/Ranking";
        if (Tocar(boton))
            m_fase = eFase::Panel;
        return;
    }
    case eFase::Panel:
        if (m_config.panel == AutoplayPerfilConfig::Panel::Ranking) {
            if (Ctrl_Ranking::Instance && Ctrl_Ranking::Instance->cargado)
                Terminar("ranking shown");
            return;
        }
        if (!Ctrl_Perfil::Instance || !Ctrl_Perfil::Instance->GetNode().IsActiveInHierarchy())
            return;
        if (Ctrl_Perfil::Instance->inputNombre)
            Ctrl_Perfil::Instance->inputNombre->SetText(m_config.nombre);
        if (!m_config.foto.empty()) {
            // The file stands in for the chooser; the cropper's default square is taken.
            if (!Ctrl_Perfil::Instance->SeleccionarArchivo(m_config.foto)) {
                Terminar("the photo could not be read");
                return;
            }
            m_fase = eFase::Guardando;
            return;
        }
        m_fase = eFase::Guardando;
        return;
    case eFase::Guardando:
        // The cropper is answered before saving; without a photo this tap finds no button and
        // falls through.
        if (Tocar("AceptarRecorte"))
            return;
        if (!m_guardado) {
            if (Tocar("ClickGuardarPerfil"))
                m_guardado = true;
            return;
        }
        // Reached at least one interval after the save tap; an image still marked as changed once
        // uploading stops is reported as not uploaded.
        if (!Ctrl_Perfil::Instance || !Ctrl_Perfil::Instance->subiendo) {
            if (Ctrl_Perfil::Instance && Ctrl_Perfil::Instance->imagenCambiada)
                Terminar("profile saved, photo not uploaded");
            else
                Terminar("profile saved");
        }
        return;
    case eFase::Fin: return;
    }
}
