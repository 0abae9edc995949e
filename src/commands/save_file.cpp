/*
 * Saves bytes in the order create, write, sync, close, rename, so the target's name changes hands
 * only once the new content is complete. Between creation and rename the new file belongs to a
 * TemporaryFile, whose destructor cleans up on an early return. save_with_dialog gets a path first
 * and passes it to the same write routine.
 */
#include "commands/save_file.h"

#include "common/thread_pool.h"
#include "common/utf8.h"
#include "platform/file_dialogs.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno::commands {

namespace {

Error system_error(int error_number)
{
    return Error { std::system_category().message(error_number) };
}

// Closes and removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int descriptor, std::string path)
        : m_descriptor(descriptor)
        , m_path(std::move(path))
    {
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_kept)
            ::unlink(m_path.c_str());
    }

    int descriptor() const { return m_descriptor; }
    std::string const& path() const { return m_path; }
    // The member becomes -1 even when closing fails, so the destructor does not close a number the
    // system may have reused since.
    int close()
    {
        int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result;
    }
    void keep() { m_kept = true; }

private:
    int m_descriptor;
    std::string m_path;
    bool m_kept = false;
};

// Returns 0 or the errno of the failed write. One call may accept fewer bytes than offered, so the
// view shrinks by that count and the loop offers the rest; an interrupted call is repeated.
int write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// Creates a new file beside `path` with the usual permissions (0666 less the umask).
int create_temporary_beside(std::filesystem::path const& path, std::string& temporary_path)
{
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        // The suffix, such as ".0000002a.tmp", has 13 characters and fits the buffer with its NUL.
        // With the leading dot and 200 bytes of name the total is at most 214.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        // A shortened name keeps the temporary within the file-name limit of 255 bytes.
        temporary_path = (folder / ("." + path.filename().string().substr(0, 200) + suffix)).string();
        // O_EXCL turns a name already in use into EEXIST instead of opening that file; only this
        // error leads to another random number.
        int descriptor = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

}

Result<Done> write_file_replacing(std::filesystem::path const& path, std::string_view bytes)
{
    // A file the author asked for is written whole even when the window closes meanwhile.
    FinishBeforeEnd const held;
    std::string temporary_path;
    int descriptor = create_temporary_beside(path, temporary_path);
    if (descriptor < 0)
        return system_error(errno);
    TemporaryFile temporary(descriptor, std::move(temporary_path));

    // The Error is built from the number before the destructor's close and unlink can change
    // errno.
    if (int error = write_all(temporary.descriptor(), bytes))
        return system_error(error);
    // Without this, a crash soon after the rename could leave the final name on a file whose data
    // never reached the disk.
    if (::fsync(temporary.descriptor()) != 0)
        return system_error(errno);
    if (temporary.close() != 0)
        return system_error(errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return system_error(errno);
    temporary.keep();
    return Done {};
}

Result<std::optional<std::string>> save_with_dialog(std::string const& filename, SaveFilter const& filter,
    std::string_view bytes)
{
    platform::SaveDialogRequest request {
        .proposed_name = filename,
        .filters = { platform::FileFilter { .name = filter.name, .patterns = { "*." + filter.extension } } },
    };
    auto answer = platform::choose_save_path(request);
    if (!answer)
        return answer.error();
    // A dialog that worked but gave no path is a dismissal, not an error.
    if (!*answer)
        return std::optional<std::string>();
    auto const& path = **answer;
    auto written = write_file_replacing(path, bytes);
    if (!written)
        return written.error();
    return std::optional<std::string>(decode_utf8_lossy(path.string()));
}

}
