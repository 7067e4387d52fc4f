#pragma once
// Single-instance component base: the first object of the class becomes Instance; a later copy
// neither replaces it nor removes itself.

#include "engine/Component.h"

namespace Brevant {

template <class T>
class Singleton : public engine::Component {
public:
    static T* Instance;

    Singleton() {
        if (!Instance)
            Instance = static_cast<T*>(this);
    }
    ~Singleton() override {
        if (Instance == static_cast<T*>(this))
            Instance = nullptr;
    }
};

template <class T>
T* Singleton<T>::Instance = nullptr;

} // namespace Brevant
