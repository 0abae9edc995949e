/*
 * Maps each way a job can fail to its fixed code text; a value outside the enumerators falls
 * through to "decode_failed".
 */
#include "ai/job_end.h"

namespace varno::ai {

char const* job_error_code(JobError error)
{
    switch (error) {
    case JobError::NotReady:
        return "not_ready";
    case JobError::EmptySys:
        return "empty_sys";
    case JobError::EnsureSysFailed:
        return "ensure_sys_failed";
    case JobError::PromptTooLong:
        return "prompt_too_long";
    case JobError::DecodeFailed:
        return "decode_failed";
    }
    return "decode_failed";
}

}
