/*
 * Workers share one queue under one mutex: spawn() adds at the back and wakes a worker, which
 * takes from the front. Destruction lets the queue run empty before it joins the threads.
 */
#include "webapp/task_pool.h"

#include <iostream>

namespace varno::webapp {

TaskPool::TaskPool(unsigned thread_count)
{
    for (unsigned i = 0; i < thread_count; ++i)
        m_threads.emplace_back([this] { work(); });
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a worker cannot test the condition, miss the change and
        // then sleep through the notification.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void TaskPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Stopping alone does not end a worker: with three tasks still queued, those are run
            // first.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run with the mutex released, so that other workers can take tasks meanwhile and a task
        // can call spawn() itself.
        try {
            task();
        } catch (std::exception const& e) {
            std::cerr << "webapp: task failed: " << e.what() << '\n';
        }
    }
}

}
