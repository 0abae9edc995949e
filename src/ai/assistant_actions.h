#pragma once

#include "ai/ai_request.h"
#include "ai/jobs.h"

#include <optional>
#include <string>
#include <string_view>

namespace varno::ai {

// The novel's texts an action may need, read from the database by the command body.
struct NovelTexts {
    std::string knowledge;     // format_knowledge_text: the system context of data actions
    std::string chapter_stats; // format_chapter_stats_text; empty when the action reads none
};

// When an action reads the chapter statistics.
enum class StatsUse {
    Never,
    Always,
    WhenAsked, // chat: only with include_stats
};

// The user side of an action's job.
struct ActionTurn {
    std::string user_text;
    std::string history_text;       // chat only
    std::string question;           // chat only
    std::string conversation_tail;  // chat only
    bool continues_conversation { false };
};

// One row of the action table: the state kind decides the system turn and the state file
// (persona: the novel system prompt; data: the same with the knowledge text; trace: the plain
// system prompt with the measure's definition, no novel), `build` the user turn.
struct AssistantAction {
    std::string_view name;
    StateKind kind;
    StatsUse stats;
    ActionTurn (*build)(AiRequest const& request, NovelTexts const& texts);
};

// The row of `name` (exact, case-sensitive), or null for none of the fourteen actions.
AssistantAction const* find_assistant_action(std::string_view name);

bool reads_chapter_stats(AssistantAction const& action, AiRequest const& request);

// The job of a request for its action. `texts` holds what the action reads; `cacheable` false
// (a database read failed) sends the job without a state file. `app` and `state_epoch` are
// left for the caller.
AiJob make_action_job(AssistantAction const& action, AiRequest const& request, NovelTexts texts, bool cacheable);

// "prime_data": the data job without a question.
AiJob make_prime_job(std::int64_t novel_id, std::string const& novel_name, std::string const& lang, std::string knowledge,
    bool cacheable);

}
