/*
 * Loads the text table in Awake and copies the manager's language in Start. That copy does not
 * follow later changes; GameManager::ObtTraduccion passes its own language instead.
 */
#include "shell/GameTextsContainer.h"

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "shell/GameManager.h"

bool GameTextsContainer::ReadResource(std::string& out) {
    if (!engine::ReadWholeFile(engine::Assets::Path(kResource), out))
        return false;
    // Left in, the mark would become part of the table's first cell.
    if (out.size() >= 3 && static_cast<unsigned char>(out[0]) == 0xEF && static_cast<unsigned char>(out[1]) == 0xBB &&
        static_cast<unsigned char>(out[2]) == 0xBF)
        out.erase(0, 3);
    return true;
}

void GameTextsContainer::Awake() {
    std::string csv;
    if (!ReadResource(csv)) {
        engine::Log().error("Texts resource {} is missing; texts show their codes",
                            engine::Assets::Path(kResource).string());
    }
    // After a failed read this still builds a table, from empty text.
    texts_ = Texts(csv);
    m_loaded = true;
}

void GameTextsContainer::Start() {
    if (GameManager::Instance)
        language_ = GameManager::Instance->language_;
}
