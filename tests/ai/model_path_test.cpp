/*
 * Checks how the active model's name and the MODEL_PATH variable together decide which model file
 * is used, and which strings count as plain file names. The fixture puts three tiny files in the
 * models directory for its tests, and clears the variable and the active name before and after, so
 * that neither choice carries over from one test to the next. The last test passes strings
 * straight to the name check and needs no fixture.
 */
#include "ai/model_path.h"
#include "common/temp_data_home.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using namespace varno;

namespace {

void touch(std::filesystem::path const& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class ModelPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("MODEL_PATH");
        ai::set_active_model(std::nullopt);
        for (auto name : { "a.gguf", "b.GGUF", "c.gguf.part" })
            touch(ai::models_dir() / name);
    }
    void TearDown() override
    {
        unsetenv("MODEL_PATH");
        ai::set_active_model(std::nullopt);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so both run while the
    // temporary home exists.
    varno::testing::TempDataHome m_home;
};

}

TEST_F(ModelPath, OnlyTheActiveLowerCaseGgufIsFound)
{
    EXPECT_FALSE(ai::resolve_model_path()); // files exist, but no active name
    EXPECT_EQ(ai::current_model_name(), "default");
    // The first two files exist, so it is their endings that rule them out; the third has the
    // right ending but no file.
    for (auto name : { "b.GGUF", "c.gguf.part", "missing.gguf" }) {
        ai::set_active_model(std::string(name));
        EXPECT_FALSE(ai::resolve_model_path()) << name;
    }
    ai::set_active_model(std::string("a.gguf"));
    ASSERT_TRUE(ai::resolve_model_path());
    EXPECT_EQ(*ai::resolve_model_path(), ai::models_dir() / "a.gguf");
    EXPECT_EQ(ai::current_model_name(), "a");
}

TEST_F(ModelPath, UnsafeNamesClearTheChoice)
{
    // "..gguf" has no separator but still contains "..", which is enough to refuse it.
    for (std::optional<std::string> name : { std::optional<std::string>(), std::optional<std::string>(""),
             std::optional<std::string>("..\\a.gguf"), std::optional<std::string>("x/a.gguf"),
             std::optional<std::string>(".."), std::optional<std::string>("..gguf") }) {
        // A valid choice is made first, so an empty result proves that the refused name cleared it
        // rather than left it standing.
        ai::set_active_model(std::string("a.gguf"));
        ai::set_active_model(name);
        EXPECT_FALSE(ai::active_model_name().has_value()) << name.value_or("(none)");
    }
}

TEST_F(ModelPath, ModelPathVariableWinsWhenItExists)
{
    // Neither the models directory nor the .gguf ending is required of a file named by the
    // variable.
    auto outside = m_home.path() / "elsewhere" / "m.bin";
    touch(outside);
    ai::set_active_model(std::string("a.gguf"));
    setenv("MODEL_PATH", outside.c_str(), 1);
    EXPECT_EQ(ai::resolve_model_path(), outside);
    EXPECT_EQ(ai::current_model_name(), "m");
    // A variable naming no existing file is passed over, and the active model is used again.
    setenv("MODEL_PATH", (m_home.path() / "nothing.gguf").c_str(), 1);
    EXPECT_EQ(ai::resolve_model_path(), ai::models_dir() / "a.gguf");
}

TEST(SafeFileName, RefusesPathsAndControls)
{
    for (char const* bad : { "", ".", "..", "a/b", "a\\b", "a..b", "a\nb", "\x7f" })
        EXPECT_FALSE(ai::is_safe_file_name(bad)) << bad;
    // The explicit length keeps the zero byte inside the string; the bare literal would end there
    // and test just "a".
    EXPECT_FALSE(ai::is_safe_file_name(std::string("a\0b", 3)));
    for (char const* good : { "a.gguf", "qwen2.5-3b.gguf", "نموذج.gguf" })
        EXPECT_TRUE(ai::is_safe_file_name(good)) << good;
}
