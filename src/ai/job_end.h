#pragma once

#include <cstdint>

namespace varno::ai {

// The codes of "ai-error" that end a job.
enum class JobError : std::uint8_t {
    NotReady,        // "not_ready": accepted while no worker took jobs, or while it was stopping
    EmptySys,        // "empty_sys": no token for the system state
    EnsureSysFailed, // "ensure_sys_failed": the system state could not be evaluated
    PromptTooLong,   // "prompt_too_long": not even one answer token would fit
    DecodeFailed,    // "decode_failed": the turn could not be evaluated
};

// The payload text of "ai-error" for `error`.
char const* job_error_code(JobError error);

// How an accepted job ended. Every job's body returns exactly one; end_ai_job (jobs.h) turns it
// into the job's one terminal event.
struct JobEnd {
    enum class Kind : std::uint8_t {
        Done,      // "ai-done"
        Failed,    // "ai-error" with the code of `error`
        Primed,    // "data-primed" with `sys_len`
        Cancelled, // an answer: "ai-done"; a priming: "ai-error" "cancelled" (no state was made)
    };
    Kind kind { Kind::Done };
    JobError error { JobError::NotReady }; // Failed: its code
    std::uint64_t sys_len { 0 };           // Primed: the system state's token count

    static JobEnd done() { return { .kind = Kind::Done }; }
    static JobEnd failed(JobError error) { return { .kind = Kind::Failed, .error = error }; }
    static JobEnd primed(std::uint64_t sys_len) { return { .kind = Kind::Primed, .sys_len = sys_len }; }
    static JobEnd cancelled() { return { .kind = Kind::Cancelled }; }

    bool operator==(JobEnd const&) const = default;
};

}
