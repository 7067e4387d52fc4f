#pragma once
// Single-instance component base: the first object of the class becomes Instance; a later copy
// neither replaces it nor removes itself. `Base` is the component class it extends.

#include "engine/Component.h"

namespace Brevant {

template <class T, class Base = engine::Component>
class Singleton : public Base {
public:
    static T* Instance;

    // While this base is being built or destroyed the object is not a T yet (or any more), so a
    // static_cast to T* would be undefined; T derives from this base alone, at the same address.
    Singleton() {
        if (!Instance)
            Instance = reinterpret_cast<T*>(this);
    }
    ~Singleton() override {
        if (reinterpret_cast<Singleton*>(Instance) == this)
            Instance = nullptr;
    }
};

template <class T, class Base>
T* Singleton<T, Base>::Instance = nullptr;

} // namespace Brevant
