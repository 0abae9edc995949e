#pragma once

#include "common/app_handle.h"
#include "common/result.h"
#include "db/connection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace varno::commands {

// Why "ai_infer" refused a request.
enum class AiInferFailure : std::uint8_t {
    UnknownAction, // the action is none of ours; `what` is the rejection "unknown action: …"
};

// "ai_infer": builds the job of the request's action and hands it to the model worker. The
// answer comes as events. Refused, with nothing sent, when the action is none of ours. Reads
// the database before handing the job over; never waits for the worker.
Result<Done, KindError<AiInferFailure>> ai_infer(std::shared_ptr<AppHandle> app, db::NovelsDb& db,
    nlohmann::json const& request);

// "prime_data": the data job without a question; the worker answers "data-primed".
void prime_data(std::shared_ptr<AppHandle> app, db::NovelsDb& db, std::int64_t novel_id, std::string const& novel_name,
    std::string const& lang);

}
