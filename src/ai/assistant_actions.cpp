/*
 * Turns a decoded request into the job the AI worker runs. A constant table pairs each action name
 * with its state kind, its use of chapter statistics and a builder for the user turn;
 * make_action_job calls that builder, then fills in the system side according to the kind. The
 * handler compares kind, language, novel and sys_key to decide whether an evaluated state can be
 * reused, so jobs that mean the same state must carry the same values there.
 */
#include "ai/assistant_actions.h"

#include "ai/job_handler.h"
#include "ai/kv_cache.h"
#include "ai/prompts.h"

#include <array>

namespace varno::ai {

namespace {

// Wraps a one-shot instruction; history, question and tail keep their empty defaults, and the job
// does not continue a conversation.
ActionTurn turn(std::string user_text)
{
    ActionTurn one_shot;
    one_shot.user_text = std::move(user_text);
    return one_shot;
}

// Takes the newest user message as the question, wherever it stands in the list. Without one the
// question is empty, and the turn is still built.
ActionTurn build_chat(AiRequest const& r, NovelTexts const& texts)
{
    auto const& messages = r.messages;
    std::optional<std::size_t> asked;
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (messages[i].role == "user") {
            asked = i;
            break;
        }
    }
    ActionTurn chat;
    chat.question = asked ? messages[*asked].content : std::string();
    // The tail names the exchange just before the question, and run_chat_turn keeps the evaluated
    // conversation only if its own tail is equal. For user A, assistant B, user C, asked is 2 and
    // the key is made from A and B.
    if (asked && *asked >= 2 && messages[*asked - 2].role == "user" && messages[*asked - 1].role == "assistant")
        chat.conversation_tail = exchange_key(messages[*asked - 2].content, messages[*asked - 1].content);
    chat.user_text = chat_user_text(r.lang, chat.question, r.selection, texts.chapter_stats);
    chat.history_text = conversation_history(messages);
    chat.continues_conversation = true;
    return chat;
}

ActionTurn build_suggest(AiRequest const& r, NovelTexts const&) { return turn(suggest_instruction(r.lang, r.prev_paragraph)); }
ActionTurn build_rephrase(AiRequest const& r, NovelTexts const&) { return turn(rephrase_instruction(r.lang, r.text)); }
ActionTurn build_critique(AiRequest const& r, NovelTexts const&) { return turn(critique_instruction(r.lang, r.text)); }

ActionTurn build_critique_chunk(AiRequest const& r, NovelTexts const&)
{
    return turn(critique_chunk_instruction(r.lang, r.criterion_name, r.criterion_desc, r.content));
}

ActionTurn build_critique_condense(AiRequest const& r, NovelTexts const&)
{
    return turn(critique_condense_instruction(r.lang, r.chapter_name, r.criterion_name, r.criterion_desc, r.notes));
}

ActionTurn build_critique_synth_final(AiRequest const& r, NovelTexts const& texts)
{
    return turn(critique_synth_final_instruction(r.lang, r.chapter_name, r.criterion_name, r.criterion_desc,
        r.observations, r.level, texts.chapter_stats));
}

ActionTurn build_suggest_first(AiRequest const& r, NovelTexts const&) { return turn(suggest_first_instruction(r.lang)); }
ActionTurn build_data_struct(AiRequest const& r, NovelTexts const& texts) { return turn(data_struct_instruction(r.lang, texts.chapter_stats)); }
ActionTurn build_data_roadmap(AiRequest const& r, NovelTexts const&) { return turn(data_roadmap_instruction(r.lang)); }
ActionTurn build_data_repr_chunk(AiRequest const& r, NovelTexts const&) { return turn(data_repr_chunk_instruction(r.lang, r.content)); }

ActionTurn build_data_repr_final(AiRequest const& r, NovelTexts const& texts)
{
    return turn(data_repr_final_instruction(r.lang, r.observations, texts.chapter_stats));
}

ActionTurn build_data_repr_condense(AiRequest const& r, NovelTexts const&)
{
    return turn(data_repr_condense_instruction(r.lang, r.chapter_name, r.notes));
}

ActionTurn build_trace_opinion(AiRequest const& r, NovelTexts const&)
{
    return turn(trace_opinion_instruction(r.lang, r.novel_name, r.indicator, r.stats));
}

using enum StateKind;
using enum StatsUse;

// Lookup returns the first row with an equal name, so names must stay distinct. The array size
// must grow with a new row.
constexpr std::array<AssistantAction, 14> actions { {
    { "chat", Persona, WhenAsked, build_chat },
    { "suggest", Persona, Never, build_suggest },
    { "rephrase", Persona, Never, build_rephrase },
    { "critique", Persona, Never, build_critique },
    { "critique_chunk", Persona, Never, build_critique_chunk },
    { "critique_condense", Persona, Never, build_critique_condense },
    { "critique_synth_final", Persona, Always, build_critique_synth_final },
    { "suggest_first", Data, Never, build_suggest_first },
    { "data_struct", Data, Always, build_data_struct },
    { "data_roadmap", Data, Never, build_data_roadmap },
    { "data_repr_chunk", Data, Never, build_data_repr_chunk },
    { "data_repr_final", Data, Always, build_data_repr_final },
    { "data_repr_condense", Data, Never, build_data_repr_condense },
    { "trace_opinion", Trace, Never, build_trace_opinion },
} };

}

AssistantAction const* find_assistant_action(std::string_view name)
{
    for (auto const& action : actions) {
        if (action.name == name)
            return &action;
    }
    return nullptr;
}

// The request's flag matters only to a WhenAsked row: critique_synth_final gets the statistics
// even with include_stats false, and suggest goes without them even with it true.
bool reads_chapter_stats(AssistantAction const& action, AiRequest const& request)
{
    return action.stats == Always || (action.stats == WhenAsked && request.include_stats);
}

AiJob make_action_job(AssistantAction const& action, AiRequest const& request, NovelTexts texts, bool cacheable)
{
    // The builder must run before the switch, where the Data case moves the knowledge text out of
    // texts.
    auto turn = action.build(request, texts);
    AiJob job;
    job.lang = request.lang;
    job.kind = action.kind;
    switch (action.kind) {
    case Persona:
        job.novel_id = request.novel_id;
        job.system_text = novel_system_prompt(request.lang, request.novel_name);
        job.kv_file = persona_kv_file_name(request.novel_id, request.lang);
        break;
    case Data:
        job.novel_id = request.novel_id;
        job.system_text = novel_system_prompt(request.lang, request.novel_name);
        job.system_context = std::move(texts.knowledge);
        job.kv_file = data_kv_file_name(request.novel_id, request.lang);
        break;
    case Trace:
        // A trace state belongs to a measure and not to a novel, so the indicator goes into
        // sys_key; without it two indicators in one language would look like the same cached
        // state.
        job.sys_key = request.indicator;
        job.system_text = plain_system_prompt(request.lang);
        job.system_context = measure_definition(request.lang, request.indicator);
        job.kv_file = trace_kv_file_name(request.indicator, request.lang);
        break;
    }
    // Without a file name ensure_sys neither loads nor saves, so a state made from incomplete
    // texts is not written to disk.
    if (!cacheable)
        job.kv_file.reset();
    job.user_text = std::move(turn.user_text);
    job.history_text = std::move(turn.history_text);
    job.question = std::move(turn.question);
    job.conversation_tail = std::move(turn.conversation_tail);
    job.continue_conversation = turn.continues_conversation ? 1 : 0;
    return job;
}

// Sets the same key fields and system texts as the Data case above, so a data action for the same
// novel and language can reuse the state. No user text is set, which run_one_shot_turn answers
// with a Primed end.
AiJob make_prime_job(std::int64_t novel_id, std::string const& novel_name, std::string const& lang, std::string knowledge,
    bool cacheable)
{
    AiJob job;
    job.novel_id = novel_id;
    job.lang = lang;
    job.kind = Data;
    job.system_text = novel_system_prompt(lang, novel_name);
    job.system_context = std::move(knowledge);
    if (cacheable)
        job.kv_file = data_kv_file_name(novel_id, lang);
    return job;
}

}
