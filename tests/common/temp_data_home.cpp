/*
 * Creates the folder first and changes the environment last, so a failed creation throws with the
 * variable untouched.
 */
#include "temp_data_home.h"

#include <cstdlib>
#include <stdexcept>

namespace varno::testing {

TempDataHome::TempDataHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // The value is copied because setenv may invalidate the pointer. The flag tells a variable set
    // to "" from one that was unset.
    if (char const* previous = std::getenv("XDG_DATA_HOME")) {
        m_previous = previous;
        m_had_previous = true;
    }
    setenv("XDG_DATA_HOME", m_path.c_str(), 1);
}

TempDataHome::~TempDataHome()
{
    if (m_had_previous)
        setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}
