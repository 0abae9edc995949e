#include "ai/jobs.h"

#include "common/events.h"

#include <thread>

namespace varno::ai {

class JobChannel {
public:
    explicit JobChannel(std::size_t capacity)
        : capacity(capacity)
    {
    }

    std::size_t const capacity;
    mutable std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<AiJob> queue;
    std::size_t senders { 0 };
    bool receiver_alive { true };
};

JobSender::JobSender(std::shared_ptr<JobChannel> channel)
    : m_channel(std::move(channel))
{
    std::lock_guard lock(m_channel->mutex);
    ++m_channel->senders;
}

JobSender& JobSender::operator=(JobSender&& other) noexcept
{
    if (this != &other) {
        release();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

JobSender::~JobSender()
{
    release();
}

void JobSender::release()
{
    if (!m_channel)
        return;
    {
        std::lock_guard lock(m_channel->mutex);
        --m_channel->senders;
    }
    m_channel->not_empty.notify_all();
    m_channel.reset();
}

bool JobSender::send(AiJob& job)
{
    if (!m_channel)
        return false;
    std::unique_lock lock(m_channel->mutex);
    m_channel->not_full.wait(lock, [&] {
        return !m_channel->receiver_alive || m_channel->queue.size() < m_channel->capacity;
    });
    if (!m_channel->receiver_alive)
        return false;
    m_channel->queue.push_back(std::move(job));
    lock.unlock();
    m_channel->not_empty.notify_one();
    return true;
}

JobReceiver::JobReceiver(std::shared_ptr<JobChannel> channel)
    : m_channel(std::move(channel))
{
}

JobReceiver::~JobReceiver()
{
    if (!m_channel)
        return;
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->receiver_alive = false;
        m_channel->queue.clear();
    }
    m_channel->not_full.notify_all();
}

std::optional<AiJob> JobReceiver::receive()
{
    std::unique_lock lock(m_channel->mutex);
    m_channel->not_empty.wait(lock, [&] { return !m_channel->queue.empty() || m_channel->senders == 0; });
    if (m_channel->queue.empty())
        return std::nullopt;
    AiJob job = std::move(m_channel->queue.front());
    m_channel->queue.pop_front();
    lock.unlock();
    m_channel->not_full.notify_one();
    return job;
}

std::size_t JobReceiver::queued() const
{
    std::lock_guard lock(m_channel->mutex);
    return m_channel->queue.size();
}

std::pair<JobSender, JobReceiver> make_job_channel(std::size_t capacity)
{
    auto channel = std::make_shared<JobChannel>(capacity);
    return { JobSender(channel), JobReceiver(channel) };
}

namespace {

std::mutex job_sender_mutex;
std::optional<JobSender> job_sender;

// Submitted jobs wait here, in order, until the channel has room; one thread moves them on.
struct SubmitQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable drained;
    std::deque<AiJob> jobs;
    std::size_t in_flight { 0 }; // submitted and not yet handed to the channel (or dropped)
    bool started { false };
};

SubmitQueue& submit_queue()
{
    static SubmitQueue* queue = new SubmitQueue; // lives for the process, as its thread does
    return *queue;
}

void forward_jobs()
{
    auto& queue = submit_queue();
    for (;;) {
        AiJob job;
        {
            std::unique_lock lock(queue.mutex);
            queue.ready.wait(lock, [&] { return !queue.jobs.empty(); });
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        {
            std::lock_guard lock(job_sender_mutex);
            if (job_sender)
                job_sender->send(job); // a worker that has gone drops the job
        }
        {
            std::lock_guard lock(queue.mutex);
            --queue.in_flight;
        }
        queue.drained.notify_all();
    }
}

}

void publish_job_sender(JobSender sender)
{
    std::lock_guard lock(job_sender_mutex);
    job_sender = std::move(sender);
}

void submit_ai_job(AiJob job)
{
    if (model_ready_flag.load(std::memory_order_relaxed) == 0) {
        if (job.app)
            job.app->emit(events::ai_error, "\"not_ready\"");
        return;
    }
    auto& queue = submit_queue();
    {
        std::lock_guard lock(queue.mutex);
        queue.jobs.push_back(std::move(job));
        ++queue.in_flight;
        if (!queue.started) {
            queue.started = true;
            std::thread(forward_jobs).detach();
        }
    }
    queue.ready.notify_one();
}

void stop_model_worker()
{
    // New jobs are refused from here on; the ones already submitted reach the channel first,
    // as they would have had the caller sent them itself.
    model_ready_flag.store(0, std::memory_order_relaxed);
    {
        auto& queue = submit_queue();
        std::unique_lock lock(queue.mutex);
        queue.drained.wait(lock, [&] { return queue.in_flight == 0; });
    }
    {
        std::lock_guard lock(job_sender_mutex);
        job_sender.reset();
    }
}

}
