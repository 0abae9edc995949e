#include "commands/open_text_file.h"

#include "platform/file_dialogs.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace varno::commands {

namespace fs = std::filesystem;

Result<std::optional<ChosenTextFile>> open_text_file()
{
    // GTK's patterns are case-sensitive; ".TXT" is a text file too.
    auto answer = platform::choose_open_path({ .filters = { { "Text", { "*.[tT][xX][tT]" } } } });
    if (!answer)
        return answer.error();
    if (!answer->has_value())
        return std::optional<ChosenTextFile>();
    fs::path const path = **answer;

    // Checked before opening: reading a pipe would wait for a writer that never comes.
    std::error_code error;
    auto const status = fs::status(path, error);
    if (error)
        return Error { error.message() };
    if (fs::is_directory(status))
        return Error { texts::is_directory };
    if (!fs::is_regular_file(status))
        return Error { texts::not_regular_file };
    auto const size = fs::file_size(path, error);
    if (error)
        return Error { error.message() };
    if (size > max_text_file_bytes)
        return Error { texts::too_large };

    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Error { std::error_code(errno, std::generic_category()).message() };
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (stream.gcount() != static_cast<std::streamsize>(bytes.size()))
        return Error { std::make_error_code(std::errc::io_error).message() };
    return std::optional<ChosenTextFile>(ChosenTextFile { .name = path.filename().string(), .text = decode_text_file(bytes) });
}

void ChosenTextFiles::keep(std::string const& slot, ChosenTextFile file)
{
    std::lock_guard lock(m_mutex);
    if (!m_slots.contains(slot) && m_slots.size() >= max_slots) {
        auto oldest = std::min_element(m_slots.begin(), m_slots.end(),
            [](auto const& a, auto const& b) { return a.second.chosen < b.second.chosen; });
        m_slots.erase(oldest);
    }
    m_slots[slot] = Slot { std::make_shared<ChosenTextFile const>(std::move(file)), ++m_choices };
}

std::shared_ptr<ChosenTextFile const> ChosenTextFiles::find(std::string const& slot) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_slots.find(slot);
    return found == m_slots.end() ? nullptr : found->second.file;
}

ChosenTextFiles& chosen_text_files()
{
    static ChosenTextFiles files;
    return files;
}

}
