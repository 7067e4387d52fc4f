#pragma once
// Creates the framework's long-lived objects once per run: each template becomes an object of
// the persistent scene unless an object of that name, marked UniqueNamedObject, already exists.

#include "engine/Component.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Node;
}

namespace Brevant {

/// Marks an object the instancer made (or one a scene holds) as the single one of its name.
class UniqueNamedObject : public engine::Component {};

class UniqueNamedObjectInstancer : public engine::Component {
public:
    struct Template {
        std::string name;
        /// Adds the object's components to the new node.
        std::function<void(engine::Node&)> build;
    };
    std::vector<Template> templates;

    void Start() override;
};

} // namespace Brevant
