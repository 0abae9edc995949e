/*
 * Lets the user choose a text file, reads it whole within a size limit, and separately keeps
 * chosen files in a bounded table of slots. open_text_file stores nothing itself; a file enters
 * the table through keep and is looked up with find. Both lock the same mutex, and files are
 * shared as const, so a reader can go on using one after its slot is replaced or evicted.
 */
#include "commands/open_text_file.h"

#include "platform/file_dialogs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno::commands {

namespace fs = std::filesystem;

// Dismissing the dialog is no error: it gives a successful result holding an empty optional.
Result<std::optional<ChosenTextFile>> open_text_file()
{
    // GTK's patterns are case-sensitive; ".TXT" is a text file too.
    auto answer = platform::choose_open_path({ .filters = { { "Text", { "*.[tT][xX][tT]" } } } });
    if (!answer)
        return answer.error();
    if (!answer->has_value())
        return std::optional<ChosenTextFile>();
    fs::path const path = **answer;

    // The path is checked before it is opened, so that a device is never opened; the file is
    // then opened without waiting and checked again through its descriptor, so that a path
    // swapped for a pipe after the check is refused instead of waiting for a writer.
    auto refusal = [](struct stat const& status) -> std::optional<Error> {
        if (S_ISDIR(status.st_mode))
            return Error { texts::is_directory };
        if (!S_ISREG(status.st_mode))
            return Error { texts::not_regular_file };
        // A file of exactly max_text_file_bytes is still accepted. The size is tested last because
        // it is meaningful only for a regular file.
        if (static_cast<std::uintmax_t>(status.st_size) > max_text_file_bytes)
            return Error { texts::too_large };
        return std::nullopt;
    };
    // Reads errno when called, so it must come straight after the call that failed.
    auto system_error = [] { return Error { std::error_code(errno, std::generic_category()).message() }; };
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return system_error();
    if (auto refused = refusal(status))
        return *refused;
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return system_error();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer { descriptor };
    if (::fstat(descriptor, &status) != 0)
        return system_error();
    if (auto refused = refusal(status))
        return *refused;
    // Waiting is restored once the descriptor is known to be a regular file, since the read loop
    // below has no retry for a read that would block.
    int const flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return system_error();

    // The size just checked fixes the buffer, so a file that grows meanwhile is cut there and
    // cannot exceed the limit.
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    // A read may return less than asked: of 10 bytes, 6 may come first, and the next call asks for
    // 4 at offset 6.
    while (done < bytes.size()) {
        auto const got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_error();
        // The end came before the promised size, so the file shrank while being read; it is
        // refused rather than padded with zeros.
        if (got == 0)
            return Error { std::make_error_code(std::errc::io_error).message() };
        done += static_cast<std::size_t>(got);
    }
    return std::optional<ChosenTextFile>(ChosenTextFile { .name = path.filename().string(), .text = decode_text_file(bytes) });
}

void ChosenTextFiles::keep(std::string const& slot, ChosenTextFile file)
{
    std::lock_guard lock(m_mutex);
    // Only a new slot can push another out; choosing again for an existing slot replaces its file.
    if (!m_slots.contains(slot) && m_slots.size() >= max_slots) {
        auto oldest = std::min_element(m_slots.begin(), m_slots.end(),
            [](auto const& a, auto const& b) { return a.second.chosen < b.second.chosen; });
        m_slots.erase(oldest);
    }
    // The counter rises with each choice, so with slots numbered 3, 7 and 5 the one with 3 is
    // evicted first. Looking a file up does not renew its number.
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
