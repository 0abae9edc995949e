#pragma once

#include "common/app_handle.h"

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace varno {

// What a command receives without the page sending it: the application handle and the managed
// states by type (NovelsDb, ChatDb, SplashCloser). The web-view application owns one and fills it
// once, before the first call:
//
//     CommandState state;
//     state.set_app(app_handle);                                  // std::shared_ptr<AppHandle>
//     state.manage(std::make_shared<NovelsDb>(std::move(*novels)));
//     state.manage(std::make_shared<ChatDb>(std::move(*chat)));
//
// Thread: filled on one thread before any dispatch, read-only afterwards (task rows read it from
// pool workers). It must outlive every call dispatched with it.
class CommandState {
public:
    // Not owned: the application usually owns this state, so the state only observes it.
    void set_app(std::shared_ptr<AppHandle> const& app) { m_app = app; }
    // The application while its owner keeps it; null when none was set or it is gone.
    std::shared_ptr<AppHandle> app() const { return m_app.lock(); }

    // Registers (or replaces) the state of type T.
    template<typename T>
    void manage(std::shared_ptr<T> state)
    {
        std::type_index type(typeid(T));
        for (auto& entry : m_states) {
            if (entry.first == type) {
                entry.second = std::move(state);
                return;
            }
        }
        m_states.emplace_back(type, std::move(state));
    }

    // The state of type T, or null when none was registered. Allocation-free.
    template<typename T>
    T* get() const
    {
        std::type_index type(typeid(T));
        for (auto const& entry : m_states) {
            if (entry.first == type)
                return static_cast<T*>(entry.second.get());
        }
        return nullptr;
    }

private:
    std::weak_ptr<AppHandle> m_app;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_states;
};

}
