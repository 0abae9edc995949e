#include "ai/worker.h"

#include "ai/context_size.h"
#include "ai/job_handler.h"
#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/model_map_watch.h"
#include "ai/model_path.h"
#include "common/events.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "platform/system_info.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unicode/unistr.h>

#include <llama-cpp.h>
#include <llama.h>

namespace varno::ai {

namespace {

// One llama.cpp backend may be live per process; a second worker is refused.
std::mutex backend_mutex;
std::condition_variable backend_released;
bool backend_live = false;

class BackendGuard {
public:
    static std::optional<BackendGuard> acquire()
    {
        std::lock_guard lock(backend_mutex);
        if (backend_live)
            return std::nullopt;
        backend_live = true;
        return BackendGuard();
    }
    BackendGuard(BackendGuard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, false))
    {
    }
    BackendGuard(BackendGuard const&) = delete;
    ~BackendGuard()
    {
        if (!m_owner)
            return;
        // Notified under the lock: a waiter may end the process as soon as it sees the
        // backend free, and the detached worker must not touch the condition after that.
        std::lock_guard lock(backend_mutex);
        backend_live = false;
        backend_released.notify_all();
    }

private:
    BackendGuard() = default;
    bool m_owner { true };
};

// The last error line llama.cpp logged, for our own failure lines.
std::mutex llama_log_mutex;
std::string llama_last_error;

void on_llama_log(ggml_log_level level, char const* text, void*) noexcept
{
    if (level != GGML_LOG_LEVEL_ERROR || !text)
        return;
    try {
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::lock_guard lock(llama_log_mutex);
        llama_last_error = line;
    } catch (...) {
    }
}

std::string take_llama_error(char const* fallback)
{
    std::lock_guard lock(llama_log_mutex);
    auto text = llama_last_error.empty() ? std::string(fallback) : llama_last_error;
    llama_last_error.clear();
    return text;
}

void emit_model_error(AppHandle& app, char const* code)
{
    app.emit(events::ai_model_error, compact_json(code));
}

std::string one_decimal(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string lower_case(std::string const& text)
{
    std::string lowered;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(lowered);
    return lowered;
}

// llama_backend_init for the life of the worker; llama_backend_free when it ends, however it
// ends. Declared before the model and the context, so they are freed first.
class LlamaBackendScope {
public:
    LlamaBackendScope() { llama_backend_init(); }
    ~LlamaBackendScope() { llama_backend_free(); }
    LlamaBackendScope(LlamaBackendScope const&) = delete;
    LlamaBackendScope& operator=(LlamaBackendScope const&) = delete;
};

// Start, reload and unload take turns in the order they were called.
std::mutex turns_mutex;
std::condition_variable turns_changed;
std::uint64_t next_ticket = 0;
std::uint64_t serving_ticket = 0;

// The job the worker runs, as generation sees it.
class QueuedJobControl final : public JobControl {
public:
    QueuedJobControl(std::uint64_t seq, CancelReach reach, AppHandle& app)
        : m_seq(seq)
        , m_reach(reach)
        , m_app(app)
    {
    }
    bool cancelled() const override { return ai_job_cancelled(m_seq, m_reach); }
    bool send_chunk(std::string payload_json) override
    {
        return emit_ai_chunk(m_seq, m_reach, m_app, std::move(payload_json));
    }

private:
    std::uint64_t m_seq;
    CancelReach m_reach;
    AppHandle& m_app;
};

// Stops the worker, if any, and waits until it has ended its jobs and freed the backend.
void stop_and_wait()
{
    stop_model_worker();
    std::unique_lock lock(backend_mutex);
    backend_released.wait(lock, [] { return !backend_live; });
}

}

LifecycleTurn LifecycleTurn::take()
{
    std::lock_guard lock(turns_mutex);
    return LifecycleTurn(next_ticket++);
}

LifecycleTurn::LifecycleTurn(LifecycleTurn&& other) noexcept
    : m_ticket(std::exchange(other.m_ticket, std::nullopt))
{
}

LifecycleTurn::~LifecycleTurn()
{
    release();
}

void LifecycleTurn::wait()
{
    if (!m_ticket)
        return;
    std::unique_lock lock(turns_mutex);
    turns_changed.wait(lock, [&] { return serving_ticket == *m_ticket; });
}

void LifecycleTurn::release()
{
    if (!m_ticket)
        return;
    std::unique_lock lock(turns_mutex);
    // A turn given up before it came (its thread never ran) still passes in order.
    turns_changed.wait(lock, [&] { return serving_ticket == *m_ticket; });
    ++serving_ticket;
    m_ticket.reset();
    turns_changed.notify_all(); // under the lock, as for the backend above
}

bool wait_for_backend_release(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(backend_mutex);
    return backend_released.wait_for(lock, timeout, [] { return !backend_live; });
}

void spawn_model_worker(std::shared_ptr<AppHandle> app)
{
    start_model_worker(std::move(app), LifecycleTurn::take());
}

void start_model_worker(std::shared_ptr<AppHandle> app, LifecycleTurn turn)
{
    std::thread([app = std::move(app), turn = std::move(turn)]() mutable {
        turn.wait();
        model_worker(std::move(app), std::move(turn));
    }).detach();
}

void model_worker(std::shared_ptr<AppHandle> app, LifecycleTurn turn)
{
    auto model_path = resolve_model_path();
    if (!model_path) {
        std::cerr << "[AI] لا يوجد نموذج GGUF" << std::endl;
        emit_model_error(*app, "load_failed");
        return;
    }
    unsigned const threads = platform::available_processor_count().value_or(4);

    auto total = platform::total_memory_bytes();
    if (!total) {
        std::cerr << "[AI] ❌ تعذّرت قراءة ذاكرة الجهاز" << std::endl;
        emit_model_error(*app, "ram_unreadable");
        return;
    }
    std::uint64_t const total_gib = *total / gib;
    if (total_gib < 7) {
        std::cerr << "[AI] ❌ RAM غير كافية: " << total_gib << "GB (الحدّ الأدنى 7GB)" << std::endl;
        emit_model_error(*app, "insufficient_ram");
        return;
    }
    std::uint64_t const n_ctx = context_size_for_memory(*total);

    std::error_code size_error;
    std::uint64_t model_size = std::filesystem::file_size(*model_path, size_error);
    if (size_error)
        model_size = 0;
    if (model_size > *total || model_size > *total - model_size) { // twice the size, without overflow
        std::cerr << "[AI] ❌ النموذج مرفوض: حجمه " << one_decimal(static_cast<double>(model_size) / gib)
                  << "GB يتجاوز نصف رام الجهاز (" << one_decimal(static_cast<double>(*total) / gib) << "GB)"
                  << std::endl;
        emit_model_error(*app, "ram_exceeded");
        return;
    }

    // The guard comes before anything process-wide is written, so a refused second worker
    // leaves the running one's context sizes alone.
    auto backend = BackendGuard::acquire();
    if (!backend) {
        std::cerr << "[AI] backend FAILED: a llama.cpp backend is already live" << std::endl;
        emit_model_error(*app, "backend_failed");
        return;
    }
    publish_context_size(n_ctx);
    llama_log_set(on_llama_log, nullptr);
    LlamaBackendScope const llama_backend;

    // The identity is read before the load, and the file counts as loaded from now on: a file
    // imported over it during the load is refused, and the states record the weights in use.
    LoadedModel const loaded {
        .path = *model_path,
        .name = model_name_of(*model_path),
        .identity = model_identity_of(*model_path).value_or(ModelIdentity {}),
    };
    set_loaded_model(loaded);

    // Declared before the model: the watch lasts until the model's mapping is gone.
    auto const map_watch = ModelMapWatch::start(*model_path);
    auto path_text = model_path->string();
    llama_model_ptr model(llama_model_load_from_file(path_text.c_str(), llama_model_default_params()));
    if (model && model_map_lost()) {
        model.reset();
        std::cerr << "[AI] model load FAILED: the file shrank while it was being loaded" << std::endl;
        set_loaded_model(std::nullopt);
        emit_model_error(*app, "load_failed");
        return;
    }
    if (!model) {
        std::cerr << "[AI] model load FAILED: " << take_llama_error("the file could not be loaded") << std::endl;
        set_loaded_model(std::nullopt);
        emit_model_error(*app, "load_failed");
        return;
    }

    char architecture[256];
    int length = llama_model_meta_val_str(model.get(), "general.architecture", architecture, sizeof architecture);
    bool readable = length >= 0 && static_cast<std::size_t>(length) < sizeof architecture;
    if (!readable) {
        std::cerr << "[AI] ❌ النموذج مرفوض: تعذّرت قراءة عمارة GGUF" << std::endl;
    } else {
        auto lowered = lower_case(architecture);
        // Recurrent and hybrid memories cannot be cut back to the system state.
        bool cuttable = !llama_model_is_recurrent(model.get()) && !llama_model_is_hybrid(model.get());
        if (lowered.size() < 4 || lowered.compare(0, 4, "qwen") != 0 || !cuttable) {
            std::cerr << "[AI] ❌ النموذج مرفوض: العمارة «" << architecture << "» غير مدعومة (Qwen فقط)" << std::endl;
            readable = false;
        }
    }
    if (!readable) {
        set_loaded_model(std::nullopt);
        emit_model_error(*app, "arch_unsupported");
        return;
    }

    auto params = llama_context_default_params();
    params.n_ctx = static_cast<std::uint32_t>(n_ctx);
    params.n_batch = 2048;
    params.n_threads = static_cast<std::int32_t>(threads);
    params.n_threads_batch = std::min<std::int32_t>(params.n_threads_batch, static_cast<std::int32_t>(threads));
    llama_context_ptr context(llama_init_from_model(model.get(), params));
    if (!context) {
        std::cerr << "[AI] context FAILED: " << take_llama_error("the context could not be created") << std::endl;
        set_loaded_model(std::nullopt);
        emit_model_error(*app, "context_failed");
        return;
    }

    open_job_queue();
    app->emit(events::ai_model_ready, "null");
    std::cout << "[AI] ✅ جاهز — N_CTX=" << n_ctx << " KB_LIMIT=" << n_ctx / 2 << std::endl;
    turn.release();

    SystemStateCache cache;
    LlamaSession session { model.get(), context.get(), false };
    bool map_lost = false;
    while (auto taken = take_ai_job()) {
        if (taken->fate != JobFate::Run) {
            end_ai_job(taken->job, unrun_end(taken->fate));
            continue;
        }
        if (!taken->job.app)
            continue;
        QueuedJobControl control(taken->seq, cancel_reach(taken->job), *taken->job.app);
        session.job = &control;
        auto const end = handle_ai_job(session, loaded, cache, taken->job);
        session.job = nullptr;
        end_ai_job(taken->job, end);
        // The job that found the file shrunk has ended; the queued ones end as in an unload.
        if (model_map_lost() && !map_lost) {
            map_lost = true;
            std::cerr << "[AI] model FAILED: the model file shrank while it was loaded; unloading" << std::endl;
            stop_model_worker();
        }
    }

    set_loaded_model(std::nullopt);
    // Freed before the event, so that whoever hears it finds the memory returned.
    context.reset();
    model.reset();
    if (map_lost)
        emit_model_error(*app, "load_failed");
    else
        app->emit(events::ai_model_unloaded, "null");
}

void unload_model(LifecycleTurn turn)
{
    turn.wait();
    stop_and_wait();
}

void reload_model(std::shared_ptr<AppHandle> app, LifecycleTurn turn)
{
    turn.wait();
    stop_and_wait();
    // The new worker keeps the turn until its model is ready or refused.
    start_model_worker(std::move(app), std::move(turn));
}

}
