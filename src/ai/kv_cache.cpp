/*
 * Keeps saved model states on disk, one folder per model, and decides whether a saved state may
 * still be used. The state is staged beside its final name, then install_state_file moves it into
 * place with a small JSON record, which matching_state_tokens later compares with what the caller
 * expects. Invalidations take rising numbers: a job carries the number that was current when its
 * texts were read, and a higher one for the same kind and novel makes its state stale. One mutex
 * guards the loaded model and another the invalidation numbers; no function here holds both.
 */
#include "ai/kv_cache.h"

#include "ai/model_path.h"
#include "common/json_text.h"
#include "platform/data_dir.h"

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace varno::ai {

namespace {

namespace fs = std::filesystem;

std::mutex loaded_model_mutex;
// Guarded by loaded_model_mutex; readers get a copy, so a later set_loaded_model cannot change
// what they hold.
std::optional<LoadedModel> loaded;

// Invalidation numbers by (kind, novel). Installing a state file checks them under the same
// lock, so a file either lands before an invalidation (which then deletes it) or not at all.
std::mutex invalidations_mutex;
// The first invalidation gets number 1, so a job stamped with epoch 0 counts as older than it.
std::uint64_t invalidation_count = 0;
std::map<std::pair<std::uint8_t, std::int64_t>, std::uint64_t> last_invalidation;

constexpr char const* record_suffix = ".meta";
constexpr char const* staging_suffix = ".staging";

// Joins the parts with double underscores: "data", "12" and "en" give "data__12__en.bin". Both
// kinds of slash are refused in key and language, whatever the platform's own separator is, before
// the whole name is checked.
std::optional<std::string> state_file_name(std::string_view prefix, std::string_view key, std::string_view lang)
{
    auto name = std::string(prefix) + "__" + std::string(key) + "__" + std::string(lang) + ".bin";
    if (lang.find('/') != std::string_view::npos || lang.find('\\') != std::string_view::npos
        || key.find('/') != std::string_view::npos || key.find('\\') != std::string_view::npos
        || !is_safe_file_name(name))
        return std::nullopt;
    return name;
}

// Appends to the full name, keeping ".bin": "data__12__en.bin" has its record in
// "data__12__en.bin.meta".
fs::path record_path_of(fs::path const& state_file)
{
    return fs::path(state_file) += record_suffix;
}

// Missing files are no error here. If only the record survives, matching_state_tokens still
// refuses it, because it cannot read the state file's size.
void remove_state_file(fs::path const& state_file)
{
    std::error_code ignored;
    fs::remove(state_file, ignored);
    fs::remove(record_path_of(state_file), ignored);
}

void mark_invalidated(StateKind kind, std::int64_t novel_id)
{
    std::lock_guard lock(invalidations_mutex);
    last_invalidation[{ static_cast<std::uint8_t>(kind), novel_id }] = ++invalidation_count;
}

// Calls `visit` with every model folder under "kv_cache".
template<typename Visit>
void for_each_model_dir(Visit visit)
{
    std::error_code error;
    fs::directory_iterator it(kv_cache_dir(), error);
    if (error)
        return;
    for (auto end = fs::directory_iterator(); it != end; it.increment(error)) {
        if (error)
            return;
        std::error_code ignored;
        if (it->is_directory(ignored))
            visit(it->path());
    }
}

void invalidate(std::string_view prefix, StateKind kind, std::int64_t novel_id)
{
    // The number must be taken before the files are deleted. An install that held the lock earlier
    // has its file in place for the loop below to delete; a later one sees the new number and
    // refuses. Deleting first would let an install slip in between and survive.
    mark_invalidated(kind, novel_id);
    for_each_model_dir([&](fs::path const& dir) {
        for (char const* lang : { "ar", "en" }) {
            if (auto name = state_file_name(prefix, std::to_string(novel_id), lang))
                remove_state_file(dir / *name);
        }
    });
}

// The JSON object sorts its keys, so equal records give equal text, which matching_state_tokens
// relies on when it compares them as strings.
std::string record_text(StateRecord const& record, std::uint64_t state_size)
{
    nlohmann::json json = {
        { "kind", static_cast<int>(record.kind) }, { "key", record.key }, { "lang", record.lang },
        { "model_mtime_ns", record.model.mtime_ns }, { "model_size", record.model.size },
        { "state_size", state_size }, { "tokens", record.tokens },
    };
    return compact_json(json);
}

}

std::filesystem::path kv_cache_dir()
{
    auto dir = platform::app_data_dir() / "kv_cache";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::filesystem::path kv_model_dir(std::string const& model_name)
{
    auto dir = kv_cache_dir() / model_name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::optional<ModelIdentity> model_identity_of(std::filesystem::path const& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    auto mtime = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // Counted from the file clock's own epoch, so the number serves to compare two readings for
    // equality and not as a calendar date.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    return ModelIdentity { .size = size, .mtime_ns = static_cast<std::int64_t>(ns) };
}

void set_loaded_model(std::optional<LoadedModel> model)
{
    std::lock_guard lock(loaded_model_mutex);
    loaded = std::move(model);
}

std::optional<LoadedModel> loaded_model()
{
    std::lock_guard lock(loaded_model_mutex);
    return loaded;
}

std::string state_model_name()
{
    if (auto model = loaded_model())
        return model->name;
    return current_model_name();
}

std::optional<std::string> data_kv_file_name(std::int64_t novel_id, std::string_view lang)
{
    return state_file_name("data", std::to_string(novel_id), lang);
}

std::optional<std::string> persona_kv_file_name(std::int64_t novel_id, std::string_view lang)
{
    return state_file_name("persona", std::to_string(novel_id), lang);
}

std::optional<std::string> trace_kv_file_name(std::string_view indicator, std::string_view lang)
{
    return state_file_name("trace", indicator, lang);
}

bool data_kv_exists(std::int64_t novel_id, std::string_view lang)
{
    auto dir = kv_model_dir(state_model_name());
    auto name = data_kv_file_name(novel_id, lang);
    if (!name)
        return false;
    std::error_code error;
    if (!std::filesystem::exists(dir / *name, error) || error)
        return false;
    // With a model at hand, a state that the worker would not use does not count.
    std::optional<ModelIdentity> identity;
    // The loaded model's identity comes first, because the file at its path may have been replaced
    // since the load.
    if (auto model = loaded_model())
        identity = model->identity;
    else if (auto path = resolve_model_path())
        identity = model_identity_of(*path);
    // Without an identity there is nothing to compare the record with, so the file's existence
    // decides.
    if (!identity)
        return true;
    StateRecord const expected { StateKind::Data, std::to_string(novel_id), std::string(lang), *identity, 0 };
    return matching_state_tokens(dir / *name, expected).has_value();
}

void invalidate_data_kv(std::int64_t novel_id)
{
    invalidate("data", StateKind::Data, novel_id);
}

void invalidate_persona_kv(std::int64_t novel_id)
{
    invalidate("persona", StateKind::Persona, novel_id);
}

void forget_novel_states(std::int64_t novel_id)
{
    mark_invalidated(StateKind::Persona, novel_id);
    mark_invalidated(StateKind::Data, novel_id);
    auto const id = std::to_string(novel_id);
    // The closing underscores keep ids apart: the prefix for novel 1, "data__1__", does not match
    // "data__12__en.bin".
    std::string const prefixes[] = { "persona__" + id + "__", "data__" + id + "__" };
    for_each_model_dir([&](fs::path const& dir) {
        std::error_code error;
        fs::directory_iterator it(dir, error);
        for (auto end = fs::directory_iterator(); !error && it != end; it.increment(error)) {
            auto name = it->path().filename().string();
            for (auto const& prefix : prefixes) {
                if (name.starts_with(prefix)) {
                    std::error_code ignored;
                    fs::remove(it->path(), ignored); // state, record or a staged leftover
                }
            }
        }
    });
}

std::uint64_t state_epoch()
{
    std::lock_guard lock(invalidations_mutex);
    return invalidation_count;
}

bool state_invalidated_since(StateKind kind, std::optional<std::int64_t> novel_id, std::uint64_t epoch)
{
    if (!novel_id || kind == StateKind::Trace)
        return false;
    std::lock_guard lock(invalidations_mutex);
    auto it = last_invalidation.find({ static_cast<std::uint8_t>(kind), *novel_id });
    // Strictly greater: with epoch 5, invalidation 5 came before the texts were read and does no
    // harm, while invalidation 6 makes the state stale.
    return it != last_invalidation.end() && it->second > epoch;
}

StateRecord state_record_for(AiJob const& job, ModelIdentity const& model, std::uint64_t tokens)
{
    return StateRecord {
        .kind = job.kind,
        .key = job.kind == StateKind::Trace ? job.sys_key : std::to_string(job.novel_id.value_or(0)),
        .lang = job.lang,
        .model = model,
        .tokens = tokens,
    };
}

// Builds the record text that should be there and compares it with the stored one, leaving the
// token count out of the comparison and returning it instead. A missing record, malformed JSON or
// an unreadable state file gives nullopt without throwing.
std::optional<std::uint64_t> matching_state_tokens(std::filesystem::path const& state_file, StateRecord const& expected)
{
    std::ifstream in(record_path_of(state_file), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions =*/false);
    std::error_code error;
    auto state_size = fs::file_size(state_file, error);
    if (error || !json.is_object())
        return std::nullopt;
    // Uses the size the state file has now, so a file cut short or replaced by one of another size
    // fails the match.
    auto const expected_text = record_text({ expected.kind, expected.key, expected.lang, expected.model, 0 }, state_size);
    auto tokens = json.find("tokens");
    if (tokens == json.end() || !tokens->is_number_unsigned())
        return std::nullopt;
    auto const count = tokens->get<std::uint64_t>();
    // Both sides carry 0 tokens now, so every other field must agree, and an extra field in the
    // stored record also fails.
    json["tokens"] = 0;
    if (compact_json(json) != expected_text)
        return std::nullopt;
    return count;
}

std::filesystem::path staging_path_of(std::filesystem::path const& state_file)
{
    return fs::path(state_file) += staging_suffix;
}

bool install_state_file(std::filesystem::path const& state_file, StateRecord const& record,
    std::optional<std::int64_t> novel_id, std::uint64_t epoch)
{
    auto const staged = staging_path_of(state_file);
    auto const record_path = record_path_of(state_file);
    auto const staged_record = fs::path(record_path) += staging_suffix;
    std::error_code error;
    auto const state_size = fs::file_size(staged, error);
    if (!error) {
        std::ofstream out(staged_record, std::ios::binary | std::ios::trunc);
        out << record_text(record, state_size);
        out.close();
        // Checked after the close, since buffered output may fail only when it is flushed, for
        // example on a full disk.
        if (!out)
            error = std::make_error_code(std::errc::io_error);
    }
    // Held from the check through both renames, so no invalidation can take its number in between.
    std::lock_guard lock(invalidations_mutex);
    // Repeats the lookup of state_invalidated_since, which would lock the same non-recursive mutex
    // again.
    bool const stale = novel_id && record.kind != StateKind::Trace && [&] {
        auto it = last_invalidation.find({ static_cast<std::uint8_t>(record.kind), *novel_id });
        return it != last_invalidation.end() && it->second > epoch;
    }();
    if (!error && !stale) {
        fs::rename(staged, state_file, error);
        if (!error)
            fs::rename(staged_record, record_path, error);
    }
    if (error || stale) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        fs::remove(staged_record, ignored);
        // The first rename may have succeeded before the second failed, which would leave a new
        // state without its own record. A stale state alone moved nothing, and the invalidation
        // deletes what was already in place.
        if (error)
            remove_state_file(state_file);
        return false;
    }
    return true;
}

}
