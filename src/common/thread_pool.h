#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varno {

// A fixed set of worker threads running submitted tasks in submission order (several at once).
// A task that throws is caught and logged on stderr; the worker goes on.
class ThreadPool {
public:
    // Throws std::system_error when a worker cannot be started.
    explicit ThreadPool(std::size_t workers);
    // Runs the tasks still queued, then joins the workers.
    ~ThreadPool();
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    // Any thread. The task runs later on one of the workers.
    void submit(std::function<void()> task);

    // Whether the calling thread is one of this pool's workers.
    bool runs_current_thread() const;

    // Waits until no task is queued or running, or until `deadline`; whether the pool is idle.
    // Not from one of its own workers.
    bool wait_idle(std::chrono::steady_clock::time_point deadline);

private:
    void run_worker();
    void stop_workers();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_running { 0 };
    bool m_stopping { false };
    std::vector<std::thread> m_workers;
};

// The pool of the asynchronous commands (file exports, model download, reload, unload and
// import). Created on first use and never destroyed, so that a running task never holds up the
// end of the process.
ThreadPool& task_pool();

// One worker running the commands that touch a database or a file one after the other, in the
// order of the calls: a command waiting there for novels.db, which a long command may hold, keeps
// the commands after it waiting as the window's thread once did, and the window free. The long
// commands start from it too, so that each starts after the commands called before it. Never
// destroyed.
ThreadPool& command_lane();

// The pool of the commands that read or write a whole novel (search, analyses, import, export
// data, the chapter list), so that the window's thread never waits for them. Apart from
// task_pool(), so that a long download or dialog never holds them up. Never destroyed.
ThreadPool& long_command_pool();

// Held, on any thread, while work runs that the end of the process must wait for although it is
// not a command of the lane: a file being written once its dialog has answered.
class FinishBeforeEnd {
public:
    FinishBeforeEnd();
    ~FinishBeforeEnd();
    FinishBeforeEnd(FinishBeforeEnd const&) = delete;
    FinishBeforeEnd& operator=(FinishBeforeEnd const&) = delete;
};

// At the end of the process: waits until the command lane and the long commands have run every
// command already called, so that a write the page sent before the window closed is not lost,
// and until no FinishBeforeEnd is held, or until `deadline`; whether all of it ended. The rest of
// the task pool (downloads, dialogs) is not waited for.
bool finish_commands(std::chrono::steady_clock::time_point deadline);

}
