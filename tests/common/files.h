/*
 * Small helpers for tests that touch the system: running a shell command, reading and writing
 * whole files, finding files of the source tree, and holding an environment variable or a
 * temporary folder for a scope. The two scope classes undo their effect in the destructor.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace varno::testing {

struct CommandOutput {
    // Stays -1 when the pipe could not be opened.
    int status = -1;
    std::string output; // stdout and stderr
};

inline CommandOutput run_command(std::string const& command)
{
    CommandOutput result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    // This is the wait status, not the exit code: on Linux a command that exits with 1 gives 256,
    // so decode it with WEXITSTATUS.
    result.status = ::pclose(pipe);
    return result;
}

inline std::string read_bytes(std::filesystem::path const& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(std::filesystem::path const& path, std::string const& bytes)
{
    // Opening for output truncates, so the old content is replaced whole.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string source_path(std::string const& relative)
{
    return std::string(VARNO_SOURCE_DIR) + "/" + relative;
}

// Answers the save dialog with `answer` (a path or "cancel") for the test's lifetime.
class SaveAnswerScope {
public:
    explicit SaveAnswerScope(std::string const& answer) { ::setenv("VARNO_TEST_SAVE_PATH", answer.c_str(), 1); }
    // Unsets the variable rather than restoring an earlier value, so nested scopes do not work.
    ~SaveAnswerScope() { ::unsetenv("VARNO_TEST_SAVE_PATH"); }
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the chosen name over the X's, hence the mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "varno-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}
