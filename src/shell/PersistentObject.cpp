/*
 * Marks its node to survive scene loads, from Start onwards.
 */
#include "shell/PersistentObject.h"

#include "engine/SceneManager.h"

void PersistentObject::Start() { engine::SceneManager::DontDestroyOnLoad(GetNode()); }
