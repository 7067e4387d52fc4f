/*
 * Holds the text of a single-line field and edits it at its end. Insert and Backspace go through
 * SetText, which applies the length limit and emits onChanged only when the text really changes.
 * Lengths count UTF-8 sequences, not bytes, so a cut does not split a well-formed character. Focus
 * is not stored here: the engine's input object holds the focused field, and these methods compare
 * or set it.
 */
#include "engine/TextInput.h"

#include "engine/Engine.h"
#include "engine/Node.h"

namespace engine {

namespace {
// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so 0xC3 starts a
    // two-byte sequence.
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

std::size_t NextBoundary(std::string_view text, std::size_t i) {
    std::size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
    // Needs i < text.size(). A cut-off or malformed sequence advances by one byte, so C3 A9 is one
    // step but C3 41 is two. Each call moves forward, which ends the callers' loops.
    if (i + n > text.size())
        return i + 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return i + 1;
    return i + n;
}
} // namespace

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = NextBoundary(text, i))
        ++count;
    return count;
}

std::string Utf8Prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n)
        i = NextBoundary(text, i);
    return std::string(text.substr(0, i));
}

bool TextInput::IsFocused() const {
    Engine* engine = Engine::TryGet();
    return engine && engine->GetInput().FocusedTextInput() == this;
}

void TextInput::Focus() {
    if (Engine* engine = Engine::TryGet(); engine && AcceptsPointer())
        engine->GetInput().SetFocus(this);
}

void TextInput::Unfocus() {
    // Only the focused field clears the focus, so disabling or destroying another field leaves it
    // alone. IsFocused also proves that an engine exists, which Engine::Get relies on.
    if (IsFocused())
        Engine::Get().GetInput().SetFocus(nullptr);
}

void TextInput::SetText(std::string value) {
    // A maxLength of 0 or less means no limit.
    if (maxLength > 0 && Utf8Length(value) > static_cast<std::size_t>(maxLength))
        value = Utf8Prefix(value, static_cast<std::size_t>(maxLength));
    if (value == text)
        return;
    text = std::move(value);
    onChanged.Emit(text);
}

void TextInput::Insert(const std::string& utf8) {
    std::string clean;
    for (char ch : utf8)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F)
            clean += ch; // a single-line field: no control characters
    if (clean.empty())
        return;
    std::string next = text + clean;
    if (maxLength > 0 && Utf8Length(next) > static_cast<std::size_t>(maxLength))
        next = Utf8Prefix(next, static_cast<std::size_t>(maxLength));
    SetText(std::move(next));
}

void TextInput::Backspace() {
    if (text.empty())
        return;
    std::size_t count = Utf8Length(text);
    // Text that is not empty counts at least 1, so count - 1 cannot wrap around.
    SetText(Utf8Prefix(text, count - 1));
}

void TextInput::Submit() {
    // Copied first, so the submitted value stays the same even if a listener changes text.
    std::string value = text;
    Unfocus();
    onSubmit.Emit(value);
}

void TextInput::OnPointerClick(Vec2) { Focus(); }

void TextInput::OnDisable() { Unfocus(); }

void TextInput::OnDestroy() { Unfocus(); }

} // namespace engine
