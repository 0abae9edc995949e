#include "common/thread_pool.h"

#include <exception>
#include <iostream>

namespace varno {

ThreadPool::ThreadPool(std::size_t workers)
{
    m_workers.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { run_worker(); });
    } catch (...) {
        // The workers already started are joined before the error goes on: a joinable thread
        // left to the vector's destructor would end the process.
        stop_workers();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    stop_workers();
}

void ThreadPool::stop_workers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void ThreadPool::submit(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool ThreadPool::runs_current_thread() const
{
    auto const self = std::this_thread::get_id();
    for (auto const& worker : m_workers) {
        if (worker.get_id() == self)
            return true;
    }
    return false;
}

bool ThreadPool::wait_idle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline, [this] { return m_tasks.empty() && m_running == 0; });
}

void ThreadPool::run_worker()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_running;
        }
        try {
            task();
        } catch (std::exception const& e) {
            std::cerr << "thread pool: task failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "thread pool: task failed\n";
        }
        // The task's captures go before the pool counts as idle.
        task = nullptr;
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            idle = m_tasks.empty() && m_running == 0;
        }
        if (idle)
            m_idle.notify_all();
    }
}

ThreadPool& task_pool()
{
    // Leaked on purpose: see the header.
    static ThreadPool* pool = new ThreadPool(4);
    return *pool;
}

ThreadPool& command_lane()
{
    // Leaked on purpose, as task_pool().
    static ThreadPool* lane = new ThreadPool(1);
    return *lane;
}

ThreadPool& long_command_pool()
{
    // Leaked on purpose, as task_pool().
    static ThreadPool* pool = new ThreadPool(3);
    return *pool;
}

namespace {

struct HeldWork {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count { 0 };
};

HeldWork& held_work()
{
    // Leaked on purpose, as the pools: held work may end while the process ends.
    static HeldWork* held = new HeldWork;
    return *held;
}

}

FinishBeforeEnd::FinishBeforeEnd()
{
    std::lock_guard lock(held_work().mutex);
    ++held_work().count;
}

FinishBeforeEnd::~FinishBeforeEnd()
{
    auto& held = held_work();
    {
        std::lock_guard lock(held.mutex);
        --held.count;
    }
    held.ended.notify_all();
}

bool finish_commands(std::chrono::steady_clock::time_point deadline)
{
    // Lane commands start long ones and long ones start nothing: the lane still idle once the
    // long commands are done means both are.
    for (;;) {
        if (!command_lane().wait_idle(deadline) || !long_command_pool().wait_idle(deadline))
            return false;
        if (command_lane().wait_idle(std::chrono::steady_clock::now()))
            break;
    }
    auto& held = held_work();
    std::unique_lock lock(held.mutex);
    return held.ended.wait_until(lock, deadline, [&] { return held.count == 0; });
}

}
