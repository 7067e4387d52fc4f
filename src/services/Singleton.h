#pragma once
// Single-instance component base: the first object of the class becomes Instance; a later copy
// neither replaces it nor removes itself.

#include "engine/Component.h"

namespace Brevant {

template <class T>
class Singleton : public engine::Component {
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

template <class T>
T* Singleton<T>::Instance = nullptr;

} // namespace Brevant
