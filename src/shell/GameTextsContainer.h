#pragma once
// Holds the text table loaded from the "Texts" resource.

#include "engine/Component.h"
#include "shell/LanguageCode.h"
#include "shell/Texts.h"

#include <string>

class GameTextsContainer : public engine::Component {
public:
    /// Asset path of the "Texts" resource.
    static constexpr const char* kResource = "Texts.csv";

    Texts texts_;
    LanguageCode language_ = LanguageCode::EN;

    /// Loads the table as soon as the container exists, so the first scene's controllers
    /// can already translate.
    void Awake() override;
    void Start() override;

    bool Loaded() const { return m_loaded; }
    /// Reads the resource text (without a leading UTF-8 byte order mark); false when missing.
    static bool ReadResource(std::string& out);

private:
    bool m_loaded = false;
};
