#pragma once

#include "common/app_handle.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varno::testing {

// Records every emitted event; tests wait for the ones they expect.
class RecordingApp final : public AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;
        std::thread::id thread;
    };

    void emit(std::string_view event, std::string payload_json) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_hold == event) {
                m_held = m_hold;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_hold != event; });
                m_held.reset();
            }
            m_events.push_back({ std::string(event), std::move(payload_json), std::this_thread::get_id() });
        }
        m_changed.notify_all();
    }

    // Holds every emitter of `event` on its own thread, before the event is recorded, until the
    // hold names another event or none; an emitter held on an earlier event goes on. A test acts
    // while, say, the worker waits between two jobs.
    void hold(std::optional<std::string> event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_hold = std::move(event);
        }
        m_changed.notify_all();
    }

    // Waits until an emitter is held on `event`; false after `timeout`.
    bool wait_until_held(std::string_view event, std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_held == event; });
    }
    void app_ready() override { }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::size_t count(std::string_view name) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (auto const& event : m_events)
            n += event.name == name;
        return n;
    }

    // Waits until `name` has been emitted `times` times in all; false after `timeout`.
    bool wait_for(std::string_view name, std::size_t times = 1, std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (auto const& event : m_events)
                n += event.name == name;
            return n >= times;
        });
    }

    // Names in order, without the "ai-chunk" events.
    std::vector<std::string> names_without_chunks() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        for (auto const& event : m_events) {
            if (event.name != "ai-chunk")
                names.push_back(event.name);
        }
        return names;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::optional<std::string> m_hold;
    std::optional<std::string> m_held;
};

}
