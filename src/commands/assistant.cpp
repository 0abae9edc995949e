#include "commands/assistant.h"

#include "ai/job_handler.h"
#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/prompts.h"
#include "commands/prompt_context.h"
#include "db/chapters.h"
#include "db/knowledge.h"

#include <iostream>
#include <limits>

namespace varno {

namespace {

using nlohmann::json;

// Reading an AiRequest: a key that is missing or of another type takes its default.
std::string text_of(json const& object, char const* key, std::string fallback = "")
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::int64_t integer_of(json const& object, char const* key)
{
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(value);
    }
    return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool flag_of(json const& object, char const* key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

template<typename Item, typename Read>
std::vector<Item> list_of(json const& object, char const* key, Read read)
{
    std::vector<Item> items;
    if (!object.is_object())
        return items;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return items;
    for (auto const& element : *it)
        items.push_back(read(element));
    return items;
}

std::vector<ChatMessage> messages_of(json const& request)
{
    return list_of<ChatMessage>(request, "messages", [](json const& e) {
        return ChatMessage { text_of(e, "role"), text_of(e, "content") };
    });
}

ChatSelection selection_of(json const& request)
{
    ChatSelection selection;
    selection.data = list_of<SelectedData>(request, "selected_data", [](json const& e) {
        return SelectedData { text_of(e, "section"), text_of(e, "title"), text_of(e, "content") };
    });
    selection.critiques = list_of<SelectedCritique>(request, "selected_critiques", [](json const& e) {
        return SelectedCritique { text_of(e, "label"), text_of(e, "text") };
    });
    selection.paragraphs = list_of<SelectedParagraph>(request, "selected_paragraphs", [](json const& e) {
        return SelectedParagraph { text_of(e, "chapter_name"), integer_of(e, "paragraph_number"), text_of(e, "text") };
    });
    selection.conversations = list_of<SelectedConversation>(request, "selected_conversations", [](json const& e) {
        return SelectedConversation { text_of(e, "user_message"), text_of(e, "assistant_message") };
    });
    return selection;
}

// The database texts of a request; `complete` is false when a read failed, so that a state
// built from a partial text is not cached in a file.
struct NovelTexts {
    std::string text;
    bool complete { true };
};

NovelTexts knowledge_text(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto entries = db::list_knowledge_by_novel(db, novel_id);
    if (!entries) {
        std::cerr << "[AI] knowledge read failed: " << entries.error().what << std::endl;
        return { format_knowledge_text({}, lang), false };
    }
    return { format_knowledge_text(*entries, lang), true };
}

NovelTexts chapter_stats_text(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto chapters = db::list_chapters_with_counts(db, novel_id);
    if (!chapters) {
        std::cerr << "[AI] chapter read failed: " << chapters.error().what << std::endl;
        return { format_chapter_stats_text({}, lang), false };
    }
    return { format_chapter_stats_text(*chapters, lang), true };
}

enum class Action {
    Chat, Suggest, Rephrase, Critique, CritiqueChunk, CritiqueCondense, CritiqueSynthFinal,
    SuggestFirst, DataStruct, DataRoadmap, DataReprChunk, DataReprFinal, DataReprCondense, TraceOpinion,
};

std::optional<Action> action_named(std::string const& name)
{
    static constexpr std::pair<std::string_view, Action> actions[] = {
        { "chat", Action::Chat }, { "suggest", Action::Suggest }, { "rephrase", Action::Rephrase },
        { "critique", Action::Critique }, { "critique_chunk", Action::CritiqueChunk },
        { "critique_condense", Action::CritiqueCondense }, { "critique_synth_final", Action::CritiqueSynthFinal },
        { "suggest_first", Action::SuggestFirst }, { "data_struct", Action::DataStruct },
        { "data_roadmap", Action::DataRoadmap }, { "data_repr_chunk", Action::DataReprChunk },
        { "data_repr_final", Action::DataReprFinal }, { "data_repr_condense", Action::DataReprCondense },
        { "trace_opinion", Action::TraceOpinion },
    };
    for (auto const& [action_name, action] : actions) {
        if (action_name == name)
            return action;
    }
    return std::nullopt;
}

bool is_data_action(Action action)
{
    switch (action) {
    case Action::SuggestFirst:
    case Action::DataStruct:
    case Action::DataRoadmap:
    case Action::DataReprChunk:
    case Action::DataReprFinal:
    case Action::DataReprCondense:
        return true;
    default:
        return false;
    }
}

}

std::optional<std::string> ai_infer(std::shared_ptr<AppHandle> app, db::NovelsDb& db, json const& request)
{
    auto const action_text = text_of(request, "action");
    auto const lang = text_of(request, "lang", "ar");
    auto const novel_name = text_of(request, "novel_name");
    auto const novel_id = integer_of(request, "novel_id");
    auto const system_prompt = ai::novel_system_prompt(lang, novel_name);

    auto action = action_named(action_text);
    if (!action)
        return "unknown action: " + action_text;

    ai::AiJob job;
    job.state_epoch = ai::state_epoch(); // before any text of the state is read
    job.novel_id = novel_id;
    job.app = std::move(app);
    job.lang = lang;
    job.system_text = system_prompt;
    job.kind = ai::StateKind::Persona;
    job.kv_file = ai::persona_kv_file_name(novel_id, lang);
    bool complete = true;

    if (is_data_action(*action)) {
        auto knowledge = knowledge_text(db, novel_id, lang);
        complete = knowledge.complete;
        job.kind = ai::StateKind::Data;
        job.system_context = std::move(knowledge.text);
        job.kv_file = ai::data_kv_file_name(novel_id, lang);
    }
    auto stats = [&] {
        auto texts = chapter_stats_text(db, novel_id, lang);
        complete = complete && texts.complete;
        return texts.text;
    };

    switch (*action) {
    case Action::Chat: {
        auto messages = messages_of(request);
        std::string statistics = flag_of(request, "include_stats") ? stats() : std::string();
        std::optional<std::size_t> asked;
        for (std::size_t i = messages.size(); i-- > 0;) {
            if (messages[i].role == "user") {
                asked = i;
                break;
            }
        }
        job.question = asked ? messages[*asked].content : std::string();
        if (asked && *asked >= 2 && messages[*asked - 2].role == "user" && messages[*asked - 1].role == "assistant")
            job.conversation_tail = ai::exchange_key(messages[*asked - 2].content, messages[*asked - 1].content);
        job.user_text = chat_user_text(lang, job.question, selection_of(request), statistics);
        job.history_text = conversation_history(messages);
        job.continue_conversation = 1;
        break;
    }
    case Action::Suggest:
        job.user_text = ai::suggest_instruction(lang, text_of(request, "prev_paragraph"));
        break;
    case Action::Rephrase:
        job.user_text = ai::rephrase_instruction(lang, text_of(request, "text"));
        break;
    case Action::Critique:
        job.user_text = ai::critique_instruction(lang, text_of(request, "text"));
        break;
    case Action::CritiqueChunk:
        job.user_text = ai::critique_chunk_instruction(lang, text_of(request, "criterion_name"),
            text_of(request, "criterion_desc"), text_of(request, "content"));
        break;
    case Action::CritiqueCondense:
        job.user_text = ai::critique_condense_instruction(lang, text_of(request, "chapter_name"),
            text_of(request, "criterion_name"), text_of(request, "criterion_desc"), text_of(request, "notes"));
        break;
    case Action::CritiqueSynthFinal:
        job.user_text = ai::critique_synth_final_instruction(lang, text_of(request, "chapter_name"),
            text_of(request, "criterion_name"), text_of(request, "criterion_desc"), text_of(request, "observations"),
            text_of(request, "level", "novel"), stats());
        break;
    case Action::SuggestFirst:
        job.user_text = ai::suggest_first_instruction(lang);
        break;
    case Action::DataStruct:
        job.user_text = ai::data_struct_instruction(lang, stats());
        break;
    case Action::DataRoadmap:
        job.user_text = ai::data_roadmap_instruction(lang);
        break;
    case Action::DataReprChunk:
        job.user_text = ai::data_repr_chunk_instruction(lang, text_of(request, "content"));
        break;
    case Action::DataReprFinal:
        job.user_text = ai::data_repr_final_instruction(lang, text_of(request, "observations"), stats());
        break;
    case Action::DataReprCondense:
        job.user_text = ai::data_repr_condense_instruction(lang, text_of(request, "chapter_name"), text_of(request, "notes"));
        break;
    case Action::TraceOpinion: {
        auto indicator = text_of(request, "indicator", "style");
        job.novel_id.reset();
        job.kind = ai::StateKind::Trace;
        job.sys_key = indicator;
        job.system_text = ai::plain_system_prompt(lang);
        job.system_context = ai::measure_definition(lang, indicator);
        job.user_text = ai::trace_opinion_instruction(lang, novel_name, indicator, text_of(request, "stats"));
        job.kv_file = ai::trace_kv_file_name(indicator, lang);
        break;
    }
    }
    if (!complete)
        job.kv_file.reset();
    ai::submit_ai_job(std::move(job));
    return std::nullopt;
}

void prime_data(std::shared_ptr<AppHandle> app, db::NovelsDb& db, std::int64_t novel_id, std::string const& novel_name,
    std::string const& lang)
{
    ai::AiJob job;
    job.state_epoch = ai::state_epoch(); // before any text of the state is read
    auto knowledge = knowledge_text(db, novel_id, lang);
    job.novel_id = novel_id;
    job.app = std::move(app);
    job.lang = lang;
    job.kind = ai::StateKind::Data;
    job.system_text = ai::novel_system_prompt(lang, novel_name);
    job.system_context = std::move(knowledge.text);
    if (knowledge.complete)
        job.kv_file = ai::data_kv_file_name(novel_id, lang);
    ai::submit_ai_job(std::move(job));
}

}
