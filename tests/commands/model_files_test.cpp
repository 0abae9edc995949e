/*
 * Exercises listing, choosing, importing, deleting and loading of model files in a models folder,
 * together with the cached states kept per model. A test lays out files, answers the open dialog
 * through VARNO_TEST_OPEN_PATH, runs a command and compares its refusal text, then looks at the
 * disk to see what moved or stayed. Loading runs on a worker that reports through events, so tests
 * wait for an event before relying on its outcome. While a model is loading or loaded, deletion
 * and replacement must be refused; unloading lifts that.
 */
#include "ai/kv_cache.h"
#include "ai/ai_fixture.h"
#include "commands/model_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace varno;
using namespace varno::commands;
using namespace varno::testing;
using nlohmann::json;

namespace {

// Creates the parent folders first, so tests can name nested paths freely. The stream is a
// temporary that closes at the end of the statement, so the bytes are in the file before the next
// call looks at it.
void write(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The text a model file command rejects with; nullopt when it did not refuse.
template<typename T>
std::optional<std::string> rejection(Result<T, ModelFileError> const& result)
{
    if (result)
        return std::nullopt;
    return model_file_error_text(result.error());
}

// Adds the removal of the dialog answer to the base fixture's teardown, so that one test's chosen
// path cannot answer the dialog in the next.
class ModelFiles : public AiTest {
protected:
    void TearDown() override
    {
        unsetenv("VARNO_TEST_OPEN_PATH");
        AiTest::TearDown();
    }
    std::filesystem::path models() const { return ai::models_dir(); }
};

}

TEST_F(ModelFiles, ListingOrderAndActive)
{
    write(models() / "a.gguf", "aaa");
    write(models() / "B.gguf", "b");
    write(models() / "b.GGUF", "x");
    write(models() / "c.gguf.part", "cc");
    std::filesystem::create_directories(models() / "d.gguf");
    // Upper case sorts before lower case, so B.gguf precedes a.gguf. The .part file is listed but
    // marked as no GGUF, while b.GGUF, whose ending differs in case, and the folder d.gguf are
    // left out.
    EXPECT_EQ(list_models(), json::parse(R"({"active":null,"files":[{"gguf":true,"name":"B.gguf","size":1},
        {"gguf":true,"name":"a.gguf","size":3},{"gguf":false,"name":"c.gguf.part","size":2}],"loaded":false})"));
    ai::set_active_model(std::string("a.gguf"));
    EXPECT_EQ(list_models()["active"], "a.gguf");
    auto outside = m_home.path() / "other" / "x.gguf";
    write(outside, "x");
    // MODEL_PATH wins over the chosen name, and the active entry shows its file name even though
    // the file lies outside the folder. The listing itself still holds the three files.
    setenv("MODEL_PATH", outside.c_str(), 1);
    EXPECT_EQ(list_models()["active"], "x.gguf");
    EXPECT_EQ(list_models()["files"].size(), 3u);
}

TEST_F(ModelFiles, DeleteRemovesFileAndCachedStates)
{
    write(models() / "m.gguf", "m");
    // Cached states sit in a folder named after the model file without its extension, so deleting
    // m.gguf must remove m and leave n alone.
    write(ai::kv_cache_dir() / "m" / "data__1__ar.bin", "s");
    write(ai::kv_cache_dir() / "n" / "data__1__ar.bin", "s");
    for (auto bad : { "", ".", "../m.gguf", "a/b", "a\\b", "a\x01" })
        EXPECT_EQ(rejection(delete_model_file(bad)), "bad_name") << bad;
    // The explicit length keeps the NUL inside the name; built from a plain C string it would end
    // at "m".
    EXPECT_EQ(rejection(delete_model_file(std::string("m\0x", 3))), "bad_name");
    EXPECT_EQ(rejection(delete_model_file("m.gguf")), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(models() / "m.gguf"));
    EXPECT_FALSE(std::filesystem::exists(ai::kv_cache_dir() / "m"));
    EXPECT_TRUE(std::filesystem::exists(ai::kv_cache_dir() / "n" / "data__1__ar.bin"));
    // The name is valid but the file is gone, so the failure comes from the system and its own
    // message is passed on in place of a fixed code.
    auto missing = delete_model_file("m.gguf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ModelFileFailure::System);
    EXPECT_EQ(rejection(missing), missing.error().what);
    EXPECT_FALSE(missing.error().what.empty());
}

TEST_F(ModelFiles, OneNameRuleForListingChoosingImportingDeleting)
{
    // Names that stay one component inside the folder are handled everywhere, dots and all.
    write(models() / "my..model.gguf", "GGUF");
    write(ai::kv_cache_dir() / "my..model" / "data__1__ar.bin", "s");
    auto source = m_home.path() / "downloads" / "your..model.gguf";
    write(source, "GGUF");
    setenv("VARNO_TEST_OPEN_PATH", source.c_str(), 1);
    auto imported = import_model_file();
    ASSERT_TRUE(imported);
    EXPECT_TRUE(*imported);
    ai::set_active_model(std::string("my..model.gguf"));
    EXPECT_EQ(list_models(), json::parse(R"({"active":"my..model.gguf","files":[{"gguf":true,"name":"my..model.gguf",
        "size":4},{"gguf":true,"name":"your..model.gguf","size":4}],"loaded":false})"));
    EXPECT_EQ(rejection(delete_model_file("my..model.gguf")), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ai::kv_cache_dir() / "my..model"));
    EXPECT_EQ(rejection(delete_model_file("your..model.gguf")), std::nullopt);
    EXPECT_EQ(list_models()["files"], json::array());

    // Names outside the rule are listed nowhere, cannot be chosen, deleted or imported.
    for (std::string name : { ".hidden.gguf", "..gguf", "a\\b.gguf", "tab\t.gguf", "bad\xff.gguf" }) {
        SCOPED_TRACE(name);
        write(models() / name, "GGUF");
        EXPECT_EQ(list_models()["files"], json::array());
        // Choosing reports no error here, so the refusal shows in there being no active name
        // afterwards.
        ai::set_active_model(name);
        EXPECT_FALSE(ai::active_model_name());
        EXPECT_EQ(rejection(delete_model_file(name)), "bad_name");
        EXPECT_TRUE(std::filesystem::exists(models() / name));
        auto outside = m_home.path() / "downloads" / name;
        write(outside, "GGUF");
        setenv("VARNO_TEST_OPEN_PATH", outside.c_str(), 1);
        auto refused = import_model_file();
        ASSERT_FALSE(refused);
        // Import refuses the same names as deletion, but with the code for an unusable file, since
        // the user picked a file and typed no name.
        EXPECT_EQ(rejection(refused), "bad_file");
        std::filesystem::remove(models() / name);
    }
}

TEST_F(ModelFiles, LoadedModelCannotBeDeleted)
{
    std::filesystem::create_directories(models());
    ASSERT_TRUE(write_tiny_gguf(models() / "tiny.gguf"));
    ai::set_active_model(std::string("tiny.gguf"));
    ai::spawn_model_worker(m_app);
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    EXPECT_EQ(list_models()["loaded"], true);
    EXPECT_EQ(rejection(delete_model_file("tiny.gguf")), "unload_first");
    // The loaded check comes before the file is looked for, so even a name that does not exist
    // gets this answer.
    EXPECT_EQ(rejection(delete_model_file("absent.gguf")), "unload_first");
    EXPECT_TRUE(std::filesystem::exists(models() / "tiny.gguf"));

    auto source = m_home.path() / "downloads" / "tiny.gguf";
    // The content starts with GGUF, so the refusal is due to the loaded model and not to the
    // file's format. At 18 bytes it is also far below the 1000 tested later, so a replacement
    // would show.
    write(source, "GGUF other weights");
    setenv("VARNO_TEST_OPEN_PATH", source.c_str(), 1);
    auto imported = import_model_file();
    ASSERT_FALSE(imported);
    EXPECT_EQ(rejection(imported), "unload_first");
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_GT(std::filesystem::file_size(models() / "tiny.gguf"), 1000u); // the loaded file is untouched

    ai::unload_model();
    EXPECT_EQ(rejection(delete_model_file("tiny.gguf")), std::nullopt);
}

TEST_F(ModelFiles, AModelBeingLoadedCountsAsLoaded)
{
    // A lease holds the load in opening the file: anyone else's open waits until the lease is
    // given up (or the system breaks it, after 45 s by default).
    std::filesystem::create_directories(models());
    auto const model = models() / "tiny.gguf";
    ASSERT_TRUE(write_tiny_gguf(model));
    // SIGIO would end the process by default, so it is ignored before the lease is taken.
    auto const previous_handler = std::signal(SIGIO, SIG_IGN); // the holder is told of the waiting open
    int holder = ::open(model.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // A write lease conflicts with any other open, even for reading, and is granted only while
    // nobody else has the file open. It must therefore be in place before the worker starts.
    if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
        ::close(holder);
        std::signal(SIGIO, previous_handler);
        GTEST_SKIP() << "no file leases here: " << std::strerror(errno);
    }
    ai::set_active_model(std::string("tiny.gguf"));
    ai::spawn_model_worker(m_app);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<ai::LoadedModel> loading;
    // The worker publishes the loaded model some time after it starts, so this polls. The
    // 30-second deadline stays below the time after which the system would break the lease.
    while (!(loading = ai::loaded_model()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Still in the load: the file is the loaded model's.
    bool const still_loading = m_app->events().empty();
    // Results are stored and checked later. An ASSERT at this point would return with the lease
    // still held, the worker stuck in its open and SIGIO still ignored.
    auto const deleted = delete_model_file("tiny.gguf");
    auto source = m_home.path() / "downloads" / "tiny.gguf";
    write(source, "GGUF other weights");
    setenv("VARNO_TEST_OPEN_PATH", source.c_str(), 1);
    auto const imported = import_model_file();
    ::fcntl(holder, F_SETLEASE, F_UNLCK);
    ::close(holder);
    std::signal(SIGIO, previous_handler);

    ASSERT_TRUE(loading) << "the file did not count as loaded during its load";
    EXPECT_TRUE(still_loading);
    EXPECT_EQ(loading->path, model);
    EXPECT_EQ(loading->name, "tiny");
    EXPECT_EQ(rejection(deleted), "unload_first");
    ASSERT_FALSE(imported);
    EXPECT_EQ(rejection(imported), "unload_first");
    // With the lease given up, the waiting open proceeds and the load has to finish normally,
    // which also shows that the refused commands left the file intact.
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
}

TEST_F(ModelFiles, OnlyRegularFilesAreModels)
{
    // Opening a FIFO waits for a writer; a folder or a link to either is no model file either.
    std::filesystem::create_directories(models());
    auto const pipe = m_home.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The make function is called for the models folder and again for the downloads folder, so
    // both deletion and import meet the same kind of object.
    struct Case {
        char const* name;
        std::function<void(std::filesystem::path const&)> make;
    };
    Case const cases[] = {
        { "fifo.gguf", [](auto const& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); } },
        { "folder.gguf", [](auto const& path) { std::filesystem::create_directory(path); } },
        { "link.gguf", [&](auto const& path) { std::filesystem::create_symlink(pipe, path); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = models() / c.name;
        c.make(path);
        ai::set_active_model(std::string(c.name));
        EXPECT_EQ(list_models(), json::parse(R"({"active":null,"files":[],"loaded":false})"));
        // The environment path must pass the same regular-file test as a name chosen from the
        // folder.
        setenv("MODEL_PATH", path.c_str(), 1);
        EXPECT_FALSE(ai::resolve_model_path());
        unsetenv("MODEL_PATH");
        EXPECT_EQ(rejection(delete_model_file(c.name)), "bad_file");
        // symlink_status looks at the link itself; a plain exists would follow it to the pipe and
        // could not tell whether the link had been removed.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));

        auto const source = m_home.path() / "downloads" / c.name;
        std::filesystem::create_directories(source.parent_path());
        c.make(source);
        setenv("VARNO_TEST_OPEN_PATH", source.c_str(), 1);
        // Clears the target name, so that the check after the import can show that nothing was
        // moved in.
        std::filesystem::remove(path);
        auto imported = import_model_file();
        ASSERT_FALSE(imported);
        EXPECT_EQ(rejection(imported), "bad_file");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(source)));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        // Put back because the load after the loop needs fifo.gguf in the models folder.
        c.make(path);
    }

    // Chosen and loaded, the FIFO is refused at once, and the life cycle answers.
    ai::set_active_model(std::string("fifo.gguf"));
    ai::spawn_model_worker(m_app);
    ASSERT_TRUE(m_app->wait_for("ai-model-error"));
    // Payloads are JSON, so the quotation marks belong to the expected text.
    EXPECT_EQ(m_app->events().back().payload, "\"load_failed\"");
    ai::reload_model(m_app);
    ASSERT_TRUE(m_app->wait_for("ai-model-error", 2));
    ai::unload_model();
    EXPECT_FALSE(ai::loaded_model());
}

TEST_F(ModelFiles, ImportMovesReplacesAndRefuses)
{
    auto source = m_home.path() / "downloads" / "new.gguf";
    write(source, "GGUF new");
    write(models() / "new.gguf", "GGUF old");
    // These states were computed with the old model of the same name, so the replacement must
    // discard them.
    write(ai::kv_cache_dir() / "new" / "persona__1__ar.bin", "s");
    setenv("VARNO_TEST_OPEN_PATH", source.c_str(), 1);
    auto imported = import_model_file();
    ASSERT_TRUE(imported);
    EXPECT_TRUE(*imported);
    EXPECT_FALSE(std::filesystem::exists(source));
    std::ifstream in(models() / "new.gguf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "GGUF new");
    EXPECT_FALSE(std::filesystem::exists(ai::kv_cache_dir() / "new"));

    // A dismissed dialog is a success holding false, distinct from both an import and an error.
    setenv("VARNO_TEST_OPEN_PATH", "cancel", 1);
    imported = import_model_file();
    ASSERT_TRUE(imported);
    EXPECT_FALSE(*imported);

    // The root is a folder and has no file name to import under, so it is refused by rule and not
    // by a system error.
    setenv("VARNO_TEST_OPEN_PATH", "/", 1);
    imported = import_model_file();
    ASSERT_FALSE(imported);
    EXPECT_EQ(rejection(imported), "bad_file");

    setenv("VARNO_TEST_OPEN_PATH", (m_home.path() / "missing.gguf").c_str(), 1);
    imported = import_model_file();
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().kind, ModelFileFailure::System);
    EXPECT_FALSE(rejection(imported).value_or("").empty());
    for (auto const& entry : std::filesystem::directory_iterator(models()))
        EXPECT_EQ(entry.path().filename(), "new.gguf"); // no temporary left behind
}
