#pragma once

#include <filesystem>
#include <string>

namespace varno::testing {

// Points XDG_DATA_HOME at a fresh temporary folder for the lifetime of the object and
// removes the folder afterwards; the previous value is restored.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    TempDataHome(TempDataHome const&) = delete;
    TempDataHome& operator=(TempDataHome const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_had_previous { false };
};

}
