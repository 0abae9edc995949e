#include "ai/model_map_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <utility>

namespace varno::ai {

namespace {

// Written before `watching` is set and read by the handler only while it is; lock-free atomics,
// so the handler may read them.
std::atomic<bool> watching { false };
std::atomic<std::uint64_t> watched_major { 0 };
std::atomic<std::uint64_t> watched_minor { 0 };
std::atomic<std::uint64_t> watched_inode { 0 };
std::atomic<bool> lost { false };

std::uintptr_t page_size = 4096;
struct sigaction previous_action {};

// The watched file's real path, as /proc/self/maps names a mapping of it. Written only while
// nothing is watched.
char watched_path[PATH_MAX + 1];
std::size_t watched_path_length = 0;

// One line of /proc/self/maps: "start-end perms offset major:minor inode   path".
struct Mapping {
    std::uintptr_t start { 0 };
    std::uintptr_t end { 0 };
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t inode { 0 };
    char const* path { nullptr };
    std::size_t path_length { 0 };
};

// Reads a number in `base` at `at`, moving past it; false when there is no digit.
bool read_number(char const*& at, char const* end, unsigned base, std::uint64_t& value)
{
    value = 0;
    char const* begin = at;
    for (; at < end; ++at) {
        unsigned digit;
        if (*at >= '0' && *at <= '9')
            digit = static_cast<unsigned>(*at - '0');
        else if (base == 16 && *at >= 'a' && *at <= 'f')
            digit = static_cast<unsigned>(*at - 'a' + 10);
        else
            break;
        value = value * base + digit;
    }
    return at != begin;
}

bool skip(char const*& at, char const* end, char expected)
{
    if (at == end || *at != expected)
        return false;
    ++at;
    return true;
}

bool parse_mapping(char const* at, char const* end, Mapping& mapping)
{
    std::uint64_t start, stop, offset, major, minor, inode;
    if (!read_number(at, end, 16, start) || !skip(at, end, '-') || !read_number(at, end, 16, stop)
        || !skip(at, end, ' '))
        return false;
    while (at < end && *at != ' ') // permissions
        ++at;
    if (!skip(at, end, ' ') || !read_number(at, end, 16, offset) || !skip(at, end, ' ')
        || !read_number(at, end, 16, major) || !skip(at, end, ':') || !read_number(at, end, 16, minor)
        || !skip(at, end, ' ') || !read_number(at, end, 10, inode))
        return false;
    while (at < end && *at == ' ')
        ++at;
    mapping = { static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(stop), major, minor, inode, at,
        static_cast<std::size_t>(end - at) };
    return true;
}

// The device numbers of some file systems (btrfs subvolumes) differ between stat and
// /proc/self/maps; the path and the inode then tell.
bool is_watched_file(Mapping const& mapping)
{
    if (mapping.inode != watched_inode.load())
        return false;
    if (mapping.major == watched_major.load() && mapping.minor == watched_minor.load())
        return true;
    if (mapping.path_length != watched_path_length)
        return false;
    for (std::size_t i = 0; i < watched_path_length; ++i) {
        if (mapping.path[i] != watched_path[i])
            return false;
    }
    return true;
}

// The mapping that holds `address`, from /proc/self/maps, when it maps the watched file. Only
// what a signal handler may call: open, read and close, and no allocation.
bool find_watched_mapping(std::uintptr_t address, Mapping& found)
{
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    char line[160 + PATH_MAX]; // a longer line (a path with escapes) is cut and cannot match
    std::size_t line_length = 0;
    bool matched = false;
    bool done = false;
    while (!done) {
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count && !done; ++i) {
            if (chunk[i] != '\n') {
                if (line_length < sizeof line)
                    line[line_length++] = chunk[i];
                continue;
            }
            Mapping mapping;
            if (parse_mapping(line, line + line_length, mapping) && address >= mapping.start && address < mapping.end) {
                matched = is_watched_file(mapping);
                found = mapping;
                done = true; // the one mapping that holds the address
            }
            line_length = 0;
        }
    }
    ::close(fd);
    return matched;
}

// The ranges covered with zeros since the watch started. A thread that faulted in a range just
// before another thread covered it finds the range here and reads again.
constexpr std::size_t covered_capacity = 1024;
std::atomic<std::uintptr_t> covered_start[covered_capacity];
std::atomic<std::uintptr_t> covered_end[covered_capacity];
std::atomic<std::size_t> covered_count { 0 };
// One handler at a time looks up, covers and records.
std::atomic_flag handler_busy = ATOMIC_FLAG_INIT;

bool is_covered(std::uintptr_t address)
{
    auto const count = std::min(covered_count.load(), covered_capacity);
    for (std::size_t i = 0; i < count; ++i) {
        if (address >= covered_start[i].load() && address < covered_end[i].load())
            return true;
    }
    return false;
}

// Maps zero pages over the rest of the watched mapping, from the page of `address` on: every
// page after a page past the file's end is past it too. Only that mapping: the holes llama.cpp
// unmapped between its mappings may hold other memory by now.
bool cover_lost_pages(void* address)
{
    auto const at = reinterpret_cast<std::uintptr_t>(address);
    while (handler_busy.test_and_set(std::memory_order_acquire)) {
    }
    bool covered = is_covered(at);
    Mapping mapping;
    if (!covered && find_watched_mapping(at, mapping)) {
        auto const page = at & ~(page_size - 1);
        covered = ::mmap(reinterpret_cast<void*>(page), mapping.end - page, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED;
        if (covered) {
            lost.store(true);
            if (auto const slot = covered_count.load(); slot < covered_capacity) {
                covered_start[slot].store(page);
                covered_end[slot].store(mapping.end);
                covered_count.store(slot + 1);
            }
        }
    }
    handler_busy.clear(std::memory_order_release);
    return covered;
}

void on_bus_error(int signal, siginfo_t* info, void* context) noexcept
{
    int const saved_errno = errno;
    bool const covered = info && info->si_code == BUS_ADRERR && watching.load() && cover_lost_pages(info->si_addr);
    errno = saved_errno;
    if (covered)
        return; // the read is made again, and finds zeros
    if (previous_action.sa_flags & SA_SIGINFO) {
        if (previous_action.sa_sigaction) {
            previous_action.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
        return;
    }
    // The usual outcome: with the default action back, the faulting read is made again on return
    // and its fault ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

bool install_handler()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        if (::sigaction(SIGBUS, nullptr, &previous_action) != 0)
            return;
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, nullptr) == 0;
    });
    return installed;
}

}

std::optional<ModelMapWatch> ModelMapWatch::start(std::filesystem::path const& path)
{
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    watching.store(false);
    lost.store(false);
    covered_count.store(0);
    struct stat file;
    std::error_code error;
    auto const real_path = std::filesystem::canonical(path, error).string();
    if (error || real_path.size() > PATH_MAX || ::stat(real_path.c_str(), &file) != 0 || !install_handler())
        return std::nullopt;
    std::memcpy(watched_path, real_path.data(), real_path.size());
    watched_path_length = real_path.size();
    watched_major.store(major(file.st_dev));
    watched_minor.store(minor(file.st_dev));
    watched_inode.store(file.st_ino);
    watching.store(true);
    return ModelMapWatch();
}

ModelMapWatch::ModelMapWatch(ModelMapWatch&& other) noexcept
    : m_owner(std::exchange(other.m_owner, false))
{
}

ModelMapWatch::~ModelMapWatch()
{
    if (!m_owner)
        return;
    watching.store(false);
    lost.store(false);
}

bool model_map_lost()
{
    return lost.load();
}

}
