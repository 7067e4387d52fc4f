#pragma once
// The exit prompt of the main menu: yes quits, no (or the back key) closes it with a click.

#include "engine/Component.h"

#include <cstdint>

class ExitPrompt : public engine::Component {
public:
    void ClickYes();
    void ClickNo();
    void Close();

    void OnEnable() override;
    void Update() override;

private:
    uint64_t m_frameAbierto = 0;
};
