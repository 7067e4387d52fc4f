#pragma once
// TextInput: an editable line of UTF-8 text. Focus by tap; typed text arrives from the
// platform's text input events.

#include "engine/Component.h"
#include "engine/Input.h"
#include "engine/Signal.h"
#include "engine/Types.h"

#include <string>

namespace engine {

class TextInput : public Component, public PointerHandler {
public:
    std::string text;
    std::string placeholder;
    /// The most characters (code points) it holds; 0 for no limit.
    int maxLength = 0;
    bool interactable = true;
    float fontSize = 32.0f;
    Color color = Color::Black();
    Color placeholderColor{0.5f, 0.5f, 0.5f, 1.0f};
    TextAlign align = TextAlign::Left;

    Signal<const std::string&> onChanged;
    Signal<const std::string&> onSubmit;

    bool IsFocused() const;
    void Focus();
    void Unfocus();

    /// Sets the text (cut to maxLength) and emits onChanged when it changed.
    void SetText(std::string value);
    /// Inserts typed text at the end, as far as maxLength allows.
    void Insert(const std::string& utf8);
    /// Removes the last code point.
    void Backspace();
    void Submit();

    bool AcceptsPointer() const override { return interactable && enabled; }
    void OnPointerClick(Vec2 world) override;
    void OnDisable() override;
    void OnDestroy() override;
};

/// Number of code points in a UTF-8 string (invalid bytes count as one each).
std::size_t Utf8Length(std::string_view text);
/// The first `count` code points of a UTF-8 string.
std::string Utf8Prefix(std::string_view text, std::size_t count);

} // namespace engine
