#pragma once

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace varno::webapp {

// Managed state: one value per type for the life of the application. Registering a type a
// second time keeps the first value. Safe to use from any thread.
class StateMap {
public:
    template<typename T>
    bool manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        return m_states.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template<typename T>
    bool manage(T value)
    {
        return manage<T>(std::make_shared<T>(std::move(value)));
    }

    // The registered value, or null.
    template<typename T>
    std::shared_ptr<T> try_get() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
};

}
