/*
 * Reports total memory and the number of processors this process may use. Each query prefers an
 * installed function, copied under the mutex and called outside it. Without one, memory tries the
 * environment and then the kernel, while the processor count goes straight to the kernel.
 */
#include "platform/system_info.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <sched.h>
#include <sys/sysinfo.h>

namespace varno::platform {

namespace {

std::mutex queries_mutex;
SystemInfoQueries installed_queries;

std::optional<std::uint64_t> system_total_memory()
{
    struct sysinfo info { };
    if (sysinfo(&info) != 0)
        return std::nullopt;
    // totalram counts units of mem_unit bytes: 4194304 units of 4096 give 17179869184 bytes.
    // Widening first keeps the product from overflowing where the field is 32 bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

// The answer VARNO_TEST_MEMORY_BYTES gives: none when unset or not a byte count.
std::optional<std::optional<std::uint64_t>> memory_from_environment()
{
    char const* value = std::getenv("VARNO_TEST_MEMORY_BYTES");
    if (!value)
        return std::nullopt;
    std::string_view const text(value);
    if (text == "unreadable")
        return std::optional<std::uint64_t>();
    std::uint64_t bytes = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // The whole text must be a number: "8g" stops the parse at the g and counts as no answer, so
    // the kernel is asked.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::optional<std::uint64_t>(bytes);
}

std::optional<unsigned> system_processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::nullopt;
    // Counts the affinity mask, so a process pinned to 2 of 8 processors gets 2.
    int count = CPU_COUNT(&set);
    if (count <= 0)
        return std::nullopt;
    return static_cast<unsigned>(count);
}

}

void install_system_info_queries(SystemInfoQueries queries)
{
    std::lock_guard lock(queries_mutex);
    installed_queries = std::move(queries);
}

std::optional<std::uint64_t> total_memory_bytes()
{
    std::function<std::optional<std::uint64_t>()> query;
    {
        std::lock_guard lock(queries_mutex);
        query = installed_queries.total_memory;
    }
    if (query)
        return query();
    if (auto injected = memory_from_environment())
        return *injected;
    return system_total_memory();
}

std::optional<unsigned> available_processor_count()
{
    std::function<std::optional<unsigned>()> query;
    {
        std::lock_guard lock(queries_mutex);
        query = installed_queries.processor_count;
    }
    return query ? query() : system_processor_count();
}

}
