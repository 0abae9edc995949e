/*
 * Checks where total_memory_bytes takes its answer from: an installed query first, then the test
 * variable if it holds a byte count or the word "unreadable", and otherwise the machine.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using varno::platform::total_memory_bytes;

TEST(SystemInfo, MemoryFromTheTestVariable)
{
    struct Case {
        char const* value;
        std::optional<std::uint64_t> expected;
        bool system; // the machine's own answer stands
    };
    Case const cases[] = {
        { "8589934592", 8589934592ULL, false },
        { "0", 0ULL, false },
        { "unreadable", std::nullopt, false },
        { "8GiB", std::nullopt, true },   // not a byte count: ignored
        { "", std::nullopt, true },
    };
    // Read before the loop sets the variable, as the value that ignored settings must fall back
    // to.
    auto const own = total_memory_bytes();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("VARNO_TEST_MEMORY_BYTES", c.value, 1);
        EXPECT_EQ(total_memory_bytes(), c.system ? own : c.expected);
    }
    unsetenv("VARNO_TEST_MEMORY_BYTES");
    EXPECT_EQ(total_memory_bytes(), own);

    // Installed queries (the C++ tests' hook) come first.
    setenv("VARNO_TEST_MEMORY_BYTES", "1024", 1);
    varno::platform::install_system_info_queries(
        { .total_memory = [] { return std::optional<std::uint64_t>(42); }, .processor_count = {} });
    EXPECT_EQ(total_memory_bytes(), 42U);
    // The installed query is global to the process; left in place, it would answer 42 to later
    // tests.
    varno::platform::install_system_info_queries({});
    unsetenv("VARNO_TEST_MEMORY_BYTES");
}
