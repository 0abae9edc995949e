#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace varno::platform {

// Total physical memory in bytes (sysinfo), or nullopt when it cannot be read. Test hook: when
// VARNO_TEST_MEMORY_BYTES is set, its value answers instead (a decimal byte count; "unreadable"
// answers nullopt), so the end-to-end tests can run the memory checks of another machine.
std::optional<std::uint64_t> total_memory_bytes();

// Processors available to this process (sched_getaffinity), or nullopt when unknown.
std::optional<unsigned> available_processor_count();

// Replaces the answers of the two queries above; an empty function restores the system's.
// For tests: memory thresholds and thread counts are checked without the machine's own values.
struct SystemInfoQueries {
    std::function<std::optional<std::uint64_t>()> total_memory;
    std::function<std::optional<unsigned>()> processor_count;
};
void install_system_info_queries(SystemInfoQueries queries);

}
