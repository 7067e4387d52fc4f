/*
 * Links a component to the engine that runs it: enabling and routines are passed on through
 * Engine::TryGet, so once the engine is gone these calls have no effect or return an empty result.
 * Type lookups are answered from a cache shared by all components of one class.
 */
#include "engine/Component.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"

namespace engine {

Component::~Component() {
    // Safety net for components freed without passing through the engine's destroy step.
    if (!m_destroyed && m_serial != 0) {
        if (Engine* engine = Engine::TryGet()) {
            engine->Routines().StopAll(*this);
            engine->UnregisterComponent(*this);
        }
    }
}

void Component::SetEnabled(bool value) {
    enabled = value;
    if (Engine* engine = Engine::TryGet())
        engine->RefreshActivity(*this);
}

void* Component::Cast(const detail::ComponentType* want, void* (*probe)(Component*)) {
    if (!m_type)
        return probe(this);
    for (const auto& kind : m_type->kinds)
        if (kind.type == want)
            return kind.is ? reinterpret_cast<char*>(this) + kind.offset : nullptr;
    // Within objects of one most-derived class every base sits at the same offset.
    void* found = probe(this);
    // A miss is remembered too, under its own flag, because offset 0 is also a valid answer for a
    // base at the start of the object. A part found 48 bytes in is stored as 48 and later reached
    // by adding 48 to this.
    m_type->kinds.push_back(
        {want, found != nullptr, found ? static_cast<char*>(found) - reinterpret_cast<char*>(this) : 0});
    return found;
}

bool Component::IsActiveAndEnabled() const {
    if (!enabled || m_destroyed || m_failed || !m_node || m_node->IsPendingDestroy())
        return false;
    Scene* scene = m_node->GetScene();
    return scene && scene->IsLive() && m_node->IsActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
    Engine* engine = Engine::TryGet();
    if (!engine) {
        Log().error("StartRoutine with no engine");
        return {};
    }
    // The enabled flag is not tested, so a disabled component can still start routines as long as
    // its node is active.
    if (m_destroyed || !m_node || m_node->IsPendingDestroy() || !m_node->IsActiveInHierarchy()) {
        Log().warn("A routine cannot start on '{}': the node is inactive or being destroyed",
                   m_node ? m_node->Name() : "");
        return {};
    }
    return engine->Routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) {
    if (Engine* engine = Engine::TryGet())
        engine->Routines().Stop(handle);
}

void Component::StopAllRoutines() {
    if (Engine* engine = Engine::TryGet())
        engine->Routines().StopAll(*this);
}

bool Component::IsRoutineRunning(RoutineHandle handle) const {
    Engine* engine = Engine::TryGet();
    return engine && handle && engine->Routines().IsRunning(handle);
}

} // namespace engine
