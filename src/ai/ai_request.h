#pragma once

#include "ai/prompt_context.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace varno::ai {

// The object of "ai_infer", decoded once. A key that is missing or of another JSON type takes
// the default below; nothing is refused here (an unknown action is the builder's refusal).
// Which keys an action uses is its builder's business (assistant_actions.h).
struct AiRequest {
    std::string action;
    std::string lang { "ar" };
    std::string novel_name;
    std::int64_t novel_id { 0 }; // an integer beyond the signed 64-bit range counts as 0

    // chat
    bool include_stats { false }; // only the JSON value true sets it
    std::vector<ChatMessage> messages;
    ChatSelection selection;

    // the one-shot actions
    std::string prev_paragraph;
    std::string text;
    std::string criterion_name;
    std::string criterion_desc;
    std::string content;
    std::string chapter_name;
    std::string notes;
    std::string observations;
    std::string level { "novel" };
    std::string indicator { "style" };
    std::string stats;
};

// A value that is not an object decodes as an object without keys.
AiRequest decode_ai_request(nlohmann::json const& value);

}
