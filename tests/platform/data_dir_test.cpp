#include "common/scoped_env.h"
#include "common/temp_data_home.h"
#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <cstdlib>

using varno::platform::app_data_dir;

TEST(DataDir, FollowsXdgDataHomeThenHome)
{
    varno::testing::ScopedEnv const keep_home("HOME");   // later tests see the real HOME again
    varno::testing::TempDataHome home;
    EXPECT_EQ(app_data_dir(), home.path() / "VarnoNovels");

    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/author", 1);
    EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/author/.local/share/VarnoNovels"));

    setenv("XDG_DATA_HOME", "relative/path", 1);   // not absolute: ignored
    EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/author/.local/share/VarnoNovels"));

    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(app_data_dir(), std::filesystem::path("./VarnoNovels"));
}

// The whole dependency chain links: llama.cpp's static libraries and the CPU back end.
TEST(Dependencies, LlamaBackendInitialises)
{
    llama_backend_init();
    EXPECT_GT(llama_max_devices(), 0u);
    llama_backend_free();
}
