#include "shell/SetText.h"

#include "engine/Label.h"
#include "engine/Node.h"
#include "shell/GameManager.h"
#include "shell/GameTextsContainer.h"

void SetText::Awake() {
    textComponent = GetNode().GetComponent<engine::Label>();
    Apply("");
    if (textCode.empty()) {
        text_ = "Missing";
        Apply(text_);
        textChanged = true;
    } else {
        UpdateText();
    }
}

void SetText::Update() {
    // A component without a code keeps showing "Missing" whatever the language.
    if (textCode.empty() && textChanged)
        return;
    if (!textChanged || (GameManager::Instance && GameManager::Instance->language_ != language_))
        UpdateText();
}

void SetText::UpdateText() {
    GameManager* manager = GameManager::Instance;
    // Without the manager or its table the text stays as it is and the next frame tries again.
    if (!manager || !manager->textsContainer_ || !manager->textsContainer_->Loaded())
        return;
    language_ = manager->language_;
    text_ = manager->textsContainer_->texts_.GetText(language_, textCode);
    Apply(text_);
    textChanged = true;
}

void SetText::Apply(const std::string& text) {
    if (textComponent)
        textComponent->text = text;
}
