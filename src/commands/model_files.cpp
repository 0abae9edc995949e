/*
 * Lists, deletes and imports files in the models folder, and drops a model's cached states once
 * its file is gone or replaced. Deleting and importing follow one order: the name is checked, the
 * loaded model's file is refused, the file changes, and only then are the states removed, so a
 * refusal leaves them usable. Filesystem failures arrive as error codes and become ModelFileError
 * values, which model_file_error_text turns into the command's text.
 */
#include "commands/model_files.h"

#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/model_path.h"
#include "platform/file_dialogs.h"

#include <algorithm>
#include <random>
#include <system_error>

namespace varno::commands {

namespace {

namespace fs = std::filesystem;

// Removes the model's folder of cached states; failures are ignored.
void remove_cached_states(std::string const& file_name)
{
    // Only the last extension is dropped: "a.gguf" gives the folder "a", while a partial
    // "a.gguf.part" gives "a.gguf" and so leaves the states of "a" alone.
    auto stem = fs::path(file_name).stem().string();
    // The stem needs its own check because the removal is recursive: the name "...gguf" has the
    // stem "..", which would lead to the cache folder's parent.
    if (!ai::is_valid_model_name(stem))
        return;
    std::error_code ignored;
    fs::remove_all(ai::kv_cache_dir() / stem, ignored);
}

// Whether `path` is the file of the model a worker holds (from its load until it has freed it).
bool is_loaded_model_file(fs::path const& path)
{
    auto model = ai::loaded_model();
    if (!model)
        return false;
    std::error_code error;
    // Compares the files themselves and not the spelling of the paths, so a link to the loaded
    // file matches too. A target that does not exist counts as not loaded.
    bool const same = fs::equivalent(path, model->path, error);
    return !error && same;
}

std::string temporary_name(std::string const& file_name)
{
    // The random number keeps two imports of one name apart, and the ".importing" extension keeps
    // an unfinished copy out of list_models.
    std::random_device random;
    return "." + file_name + "." + std::to_string(random()) + ".importing";
}

ModelFileError refused(ModelFileFailure kind)
{
    return { .kind = kind };
}

ModelFileError system_failure(std::string text)
{
    return { .kind = ModelFileFailure::System, .what = std::move(text) };
}

}

std::string model_file_error_text(ModelFileError const& error)
{
    switch (error.kind) {
    case ModelFileFailure::BadName:
        return "bad_name";
    case ModelFileFailure::BadFile:
        return "bad_file";
    case ModelFileFailure::UnloadFirst:
        return "unload_first";
    case ModelFileFailure::System:
        break;
    }
    return error.what;
}

nlohmann::json list_models()
{
    struct Entry {
        std::string name;
        std::uintmax_t size;
        bool gguf;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(ai::models_dir(), error);
    // A folder that cannot be opened gives an empty list, and an error midway ends the loop with
    // the entries found so far.
    for (auto end = fs::directory_iterator(); !error && it != end; it.increment(error)) {
        // Kept apart from `error`, which the loop condition tests, so one unreadable entry is
        // skipped without ending the listing.
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error) || entry_error)
            continue;
        auto name = it->path().filename().string();
        auto extension = it->path().extension().string();
        if (!ai::is_valid_model_name(name) || (extension != ".gguf" && extension != ".part"))
            continue;
        std::error_code size_error;
        auto size = it->file_size(size_error);
        entries.push_back({ name, size_error ? 0 : size, extension == ".gguf" });
    }
    // Directory order is unspecified. The comparison is by bytes, so "B.gguf" comes before
    // "a.gguf".
    std::stable_sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) { return a.name < b.name; });

    nlohmann::json files = nlohmann::json::array();
    for (auto const& entry : entries)
        files.push_back({ { "gguf", entry.gguf }, { "name", entry.name }, { "size", entry.size } });
    nlohmann::json active = nullptr;
    if (auto path = ai::resolve_model_path())
        active = path->filename().string();
    return { { "active", active }, { "files", files }, { "loaded", ai::model_ready_flag.load(std::memory_order_relaxed) == 1 } };
}

Result<Done, ModelFileError> delete_model_file(std::string const& name)
{
    if (!ai::is_valid_model_name(name))
        return refused(ModelFileFailure::BadName);
    // Read before the deletion is tried, so a failure below is judged by the state at the start.
    bool const loaded = ai::model_ready_flag.load(std::memory_order_relaxed) == 1;
    auto const target = ai::models_dir() / name;
    // Unlike some systems, ours lets the open file of the loaded model be deleted; refuse it
    // as a failed deletion would be.
    if (is_loaded_model_file(target))
        return refused(ModelFileFailure::UnloadFirst);
    std::error_code error;
    if (fs::exists(target, error) && !ai::is_regular_model_file(target))
        return refused(ModelFileFailure::BadFile);
    // Removing a missing file returns false without setting an error, which is why the message
    // below supplies its own "no such file" text.
    if (!fs::remove(target, error) || error) {
        if (loaded)
            return refused(ModelFileFailure::UnloadFirst);
        return system_failure(
            error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    remove_cached_states(name);
    return Done {};
}

Result<bool, ModelFileError> import_model_file()
{
    auto const dir = ai::models_dir();
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        return system_failure(error.message());

    auto answer = platform::choose_open_path({ .filters = { { "GGUF", { "*.gguf" } } } });
    if (!answer)
        return system_failure(answer.error().what);
    // Two levels: the outer result holds the dialog's failure, the inner optional is empty when
    // the user dismissed it.
    if (!answer->has_value())
        return false;
    fs::path const source = **answer;
    auto const file_name = source.filename().string();
    std::error_code source_error;
    if (!ai::is_valid_model_name(file_name)
        || (fs::exists(source, source_error) && !ai::is_regular_model_file(source)))
        return refused(ModelFileFailure::BadFile);

    auto const target = dir / file_name;
    if (is_loaded_model_file(target))
        return refused(ModelFileFailure::UnloadFirst); // the chosen file stays where it is
    // Must be asked before the rename, after which the target exists in either case.
    bool const replaces = fs::exists(target, error);
    // A rename cannot cross filesystems, so a file from another disk takes the copy below.
    fs::rename(source, target, error);
    if (error) {
        auto const temporary = dir / temporary_name(file_name);
        std::error_code copy_error;
        // The copy lands in the models folder itself, so the rename that follows stays on one
        // filesystem and swaps in a whole file.
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, copy_error);
        if (!copy_error)
            fs::rename(temporary, target, copy_error);
        if (copy_error) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return system_failure(copy_error.message());
        }
        // The model is already in place here, so a source that cannot be deleted does not fail the
        // import.
        std::error_code ignored;
        fs::remove(source, ignored);
    }
    if (replaces)
        remove_cached_states(file_name); // states of the replaced file do not fit the new one
    return true;
}

}
