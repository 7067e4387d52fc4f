/*
 * Runs the quit confirmation: enabling the node stamps the current frame, and closing only
 * deactivates the node, so the same prompt can be shown again.
 */
#include "menu/ExitPrompt.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "shell/AudioManager.h"

void ExitPrompt::OnEnable() { m_frameAbierto = engine::Time::frameCount(); }

void ExitPrompt::Update() {
    // The press that opened the prompt must not close it in the same frame.
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        Close();
}

void ExitPrompt::ClickYes() {
    engine::Log().info("ExitPrompt: quitting");
    if (engine::Engine* eng = engine::Engine::TryGet())
        eng->RequestQuit();
}

void ExitPrompt::ClickNo() { Close(); }

void ExitPrompt::Close() {
    // The click sound needs a live audio manager; the prompt closes either way.
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick(1.0f);
    GetNode().SetActive(false);
}
