#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace varno::testing {

// Keeps an environment variable as it was: whatever the test sets or unsets, the destructor
// puts back the value it had (or unsets it when it had none).
class ScopedEnv {
public:
    explicit ScopedEnv(char const* name)
        : m_name(name)
    {
        if (char const* value = std::getenv(name))
            m_previous = value;
    }
    ~ScopedEnv()
    {
        if (m_previous)
            setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}
