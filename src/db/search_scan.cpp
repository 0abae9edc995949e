#include "db/search_scan.h"

#include "db/cipher.h"
#include "db/search_form.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace varno::db {

namespace {

struct Row {
    std::size_t place {};
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    std::size_t order {};
    std::size_t offset {};   // into Batch::bytes
    std::size_t size {};
};

// Stored texts back to back, and what the matching found among them. Kept for the next search
// with their capacity, so filling one again neither allocates nor faults pages in.
struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<Row> rows;
    std::vector<ScanHit> found;

    void clear()
    {
        bytes.clear();
        rows.clear();
        found.clear();
    }
};

// A batch is handed over when it holds this many rows or bytes.
constexpr std::size_t batch_rows = 128;
constexpr std::size_t batch_bytes = 160 * 1024;
// A batch grown past this by one long paragraph gives its memory back before it is kept.
constexpr std::size_t kept_capacity = 4 * 1024 * 1024;

std::size_t matching_thread_count()
{
    unsigned const cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

// Every scan may have this many batches filled or being matched; the reader waits beyond it.
std::size_t batches_per_scan() { return 2 * matching_thread_count() + 2; }

// The batches no scan is using.
class BatchStore {
public:
    std::unique_ptr<Batch> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_batches.empty())
            return std::make_unique<Batch>();
        auto batch = std::move(m_batches.back());
        m_batches.pop_back();
        return batch;
    }

    void give_back(std::vector<std::unique_ptr<Batch>>& batches)
    {
        std::lock_guard lock(m_mutex);
        for (auto& batch : batches) {
            batch->clear();
            if (batch->bytes.capacity() > kept_capacity)
                batch->bytes = {};
            m_batches.push_back(std::move(batch));
        }
        batches.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Batch>> m_batches;
};

BatchStore& batch_store()
{
    static BatchStore store;
    return store;
}

// Deciphers and matches one batch on the calling thread, into batch.found. The text buffers are
// the thread's own and keep their capacity from one paragraph (and one search) to the next.
void match_batch(ScanMatcher const& matcher, Batch& batch)
{
    thread_local std::string plain;
    thread_local std::string form;
    for (Row const& row : batch.rows) {
        Deciphered const deciphered = decipher_into({ batch.bytes.data() + row.offset, row.size }, plain);
        if (!matcher.may_match(plain))
            continue;
        form.clear();
        append_search_form(plain, form);
        if (!matcher.matches(form))
            continue;
        batch.found.push_back(ScanHit { .place = row.place, .paragraph_id = row.paragraph_id,
            .paragraph_number = row.paragraph_number, .order = row.order, .text = plain,
            .authentic = deciphered == Deciphered::Authentic });
    }
}

}

struct ParagraphScan::State {
    explicit State(ScanMatcher const& matcher)
        : matcher(matcher)
    {
    }

    ScanMatcher const& matcher;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Batch>> idle;   // this scan's batches not being filled or matched
    std::size_t owned = 0;                      // batches taken from the store
    std::size_t in_flight = 0;
    std::vector<ScanHit> found;
    bool failed = false;

    std::unique_ptr<Batch> filling;
    std::size_t next_order = 0;

    // Called on a matching thread (or the reader's) once the batch is matched.
    void batch_done(Batch* batch, bool ok)
    {
        std::lock_guard lock(mutex);
        if (!ok)
            failed = true;
        for (auto& hit : batch->found)
            found.push_back(std::move(hit));
        batch->clear();
        idle.emplace_back(batch);
        --in_flight;
        returned.notify_all();
    }

    void match_here(Batch* batch)
    {
        bool ok = true;
        try {
            match_batch(matcher, *batch);
        } catch (std::exception const&) {
            ok = false;
        }
        batch_done(batch, ok);
    }
};

namespace {

// The threads that match for every search of the process: started on the first search and
// kept (the object is leaked on purpose, so that no thread is joined at exit).
class MatchWorkers {
public:
    MatchWorkers()
    {
        for (std::size_t i = 0; i < matching_thread_count(); ++i) {
            try {
                std::thread(&MatchWorkers::run, this).detach();
                ++m_threads;
            } catch (std::system_error const&) {
                break;   // the threads started (or the reader alone) do the matching
            }
        }
    }

    // False when there is no matching thread: the caller matches the batch itself.
    bool submit(ParagraphScan::State* scan, Batch* batch)
    {
        if (m_threads == 0)
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.emplace_back(scan, batch);
        }
        m_ready.notify_one();
        return true;
    }

    // Takes back one batch of `scan` that no thread has started, for the caller to match.
    Batch* take_back(ParagraphScan::State* scan)
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_queue.begin(), m_queue.end(), [&](auto const& work) { return work.first == scan; });
        if (found == m_queue.end())
            return nullptr;
        Batch* batch = found->second;
        m_queue.erase(found);
        return batch;
    }

private:
    void run()
    {
        for (;;) {
            std::pair<ParagraphScan::State*, Batch*> work;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty(); });
                work = m_queue.front();
                m_queue.pop_front();
            }
            work.first->match_here(work.second);
        }
    }

    std::size_t m_threads = 0;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<ParagraphScan::State*, Batch*>> m_queue;
};

MatchWorkers& match_workers()
{
    static MatchWorkers* workers = new MatchWorkers();
    return *workers;
}

// The reader matches batches of its own scan that wait in the queue rather than wait for a
// matching thread: on a busy machine the threads may not run for a while.
bool match_one_waiting(ParagraphScan::State& state)
{
    Batch* batch = match_workers().take_back(&state);
    if (!batch)
        return false;
    state.match_here(batch);
    return true;
}

void hand_over(ParagraphScan::State& state, std::unique_ptr<Batch> batch)
{
    Batch* raw = batch.release();
    {
        std::lock_guard lock(state.mutex);
        ++state.in_flight;
    }
    bool submitted = false;
    try {
        submitted = match_workers().submit(&state, raw);
    } catch (std::exception const&) {
        submitted = false;
    }
    if (!submitted)
        state.match_here(raw);
}

}

ParagraphScan::ParagraphScan(ScanMatcher const& matcher)
    : m_state(std::make_unique<State>(matcher))
{
}

ParagraphScan::~ParagraphScan()
{
    State& state = *m_state;
    {
        std::unique_lock lock(state.mutex);
        state.returned.wait(lock, [&] { return state.in_flight == 0; });
    }
    if (state.filling)
        state.idle.push_back(std::move(state.filling));
    batch_store().give_back(state.idle);
}

void ParagraphScan::add(std::size_t place, std::int64_t paragraph_id, std::int64_t paragraph_number,
    std::span<std::uint8_t const> stored)
{
    State& state = *m_state;
    if (!state.filling) {
        std::unique_lock lock(state.mutex);
        if (state.idle.empty() && state.owned < batches_per_scan()) {
            lock.unlock();
            auto batch = batch_store().take();
            lock.lock();
            ++state.owned;
            state.idle.push_back(std::move(batch));
        }
        while (state.idle.empty()) {
            lock.unlock();
            bool const matched = match_one_waiting(state);
            lock.lock();
            if (!matched)
                state.returned.wait(lock, [&] { return !state.idle.empty(); });
        }
        state.filling = std::move(state.idle.back());
        state.idle.pop_back();
    }
    Batch& batch = *state.filling;
    std::size_t const offset = batch.bytes.size();
    batch.bytes.insert(batch.bytes.end(), stored.begin(), stored.end());
    batch.rows.push_back(Row { .place = place, .paragraph_id = paragraph_id, .paragraph_number = paragraph_number,
        .order = state.next_order++, .offset = offset, .size = stored.size() });
    if (batch.rows.size() >= batch_rows || batch.bytes.size() >= batch_bytes)
        hand_over(state, std::move(state.filling));
}

Result<std::vector<ScanHit>> ParagraphScan::finish()
{
    State& state = *m_state;
    if (state.filling && !state.filling->rows.empty())
        hand_over(state, std::move(state.filling));
    while (match_one_waiting(state)) {
    }
    std::unique_lock lock(state.mutex);
    state.returned.wait(lock, [&] { return state.in_flight == 0; });
    if (state.failed)
        return Error { "matching failed" };
    return std::move(state.found);
}

}
