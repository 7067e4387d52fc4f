/*
 * Collects the names of marked objects in the active and persistent scenes, builds the templates
 * whose names are absent, and then removes its own node.
 */
#include "services/UniqueNamedObjectInstancer.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"

#include <set>

namespace Brevant {

namespace {
void Collect(const engine::Node& node, std::set<std::string>& names) {
    // An object about to be destroyed does not hold its name, but its children are still searched.
    if (node.GetComponent<UniqueNamedObject>() && !node.IsPendingDestroy())
        names.insert(node.Name());
    for (const auto& child : node.Children())
        Collect(*child, names);
}
} // namespace

void UniqueNamedObjectInstancer::Start() {
    engine::SceneManager& scenes = engine::Engine::Get().Scenes();
    std::set<std::string> existing;
    Collect(scenes.ActiveScene().Root(), existing);
    Collect(scenes.PersistentScene().Root(), existing);
    for (const Template& t : templates) {
        if (existing.count(t.name))
            continue;
        engine::Node& node = scenes.PersistentScene().Root().AddChild(t.name);
        node.AddComponent<UniqueNamedObject>();
        if (t.build)
            t.build(node);
        // Added at once, so a second template with the same name is skipped.
        existing.insert(t.name);
        engine::Log().info("[UniqueNamedObjectInstancer] created {}", t.name);
    }
    GetNode().Destroy();
}

} // namespace Brevant
