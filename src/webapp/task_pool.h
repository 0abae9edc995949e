#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varno::webapp {

// A small fixed pool of worker threads for asynchronous commands and start-up tasks. Tasks run
// in the order they were queued, several at a time. The pool lives until the process ends.
class TaskPool {
public:
    explicit TaskPool(unsigned thread_count);
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    void spawn(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}
