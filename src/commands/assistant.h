#pragma once

#include "common/app_handle.h"
#include "db/connection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varno {

// "ai_infer": builds the job of the request's action and hands it to the model worker. The
// answer comes as events. An error text ("unknown action: …") when the action is none of ours;
// nothing is sent then. Reads the database before handing the job over; never waits for the
// worker.
std::optional<std::string> ai_infer(std::shared_ptr<AppHandle> app, db::NovelsDb& db, nlohmann::json const& request);

// "prime_data": the data job without a question; the worker answers "data-primed".
void prime_data(std::shared_ptr<AppHandle> app, db::NovelsDb& db, std::int64_t novel_id, std::string const& novel_name,
    std::string const& lang);

}
