#pragma once
// Fills the object's text with the translation of its text code, following language changes.

#include "engine/Component.h"
#include "shell/LanguageCode.h"

#include <string>

namespace engine {
class Label;
}

class SetText : public engine::Component {
public:
    SetText() = default;
    explicit SetText(std::string code) : textCode(std::move(code)) {}

    std::string textCode;
    bool textChanged = false;
    /// The object's text component (the engine has one kind of text: Label).
    engine::Label* textComponent = nullptr;

    const std::string& GetRawText() const { return text_; }

    void Awake() override;
    void Update() override;

private:
    void UpdateText();
    void Apply(const std::string& text);

    std::string text_;
    LanguageCode language_ = LanguageCode::EN;
};
