#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace varno::platform {

// With VARNO_STARTUP_TRACE set, writes "startup <mark> <microseconds>" to stderr, the time read
// from CLOCK_MONOTONIC so that another process (the start-up benchmark) can compare it.
inline void startup_trace(char const* mark)
{
    static bool const enabled = std::getenv("VARNO_STARTUP_TRACE") != nullptr;
    if (!enabled)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "startup %s %lld\n", mark, micros);
    std::fflush(stderr);
}

}
