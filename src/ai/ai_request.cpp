/*
 * Turns the JSON of an AI request into an AiRequest without reporting bad input. Each field is
 * read by a small helper that checks the JSON type first, so a missing or wrongly typed value
 * falls back to a default instead of throwing. decode_ai_request therefore succeeds even for a
 * value that is not an object, and code that needs a field must check it afterwards.
 */
#include "ai/ai_request.h"

#include <limits>

namespace varno::ai {

namespace {

using nlohmann::json;

// The pointer refers into object, so it is valid just while that value lives unchanged. A JSON
// null that is present gives a non-null pointer; the callers' type checks then reject it.
json const* member(json const& object, char const* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Leaves into untouched when the key is missing or is not a string, so the field keeps the value
// it had before.
void read_text(json const& object, char const* key, std::string& into)
{
    if (auto const* value = member(object, key); value && value->is_string())
        into = value->get<std::string>();
}

std::string text_of(json const& object, char const* key)
{
    std::string text;
    read_text(object, key, text);
    return text;
}

std::int64_t integer_of(json const& object, char const* key)
{
    auto const* value = member(object, key);
    if (!value)
        return 0;
    // Unsigned has to be tested first, because is_number_integer is true for unsigned values too.
    // 9223372036854775808 is one above the signed maximum and gives 0 instead of wrapping to a
    // negative number. Fractions such as 3.0 and strings such as "7" also give 0.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(number);
    }
    return value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

// Keeps one item per array element, in order. An element of the wrong type is not dropped: [5]
// under "messages" yields one message with empty role and content.
template<typename Item, typename Read>
std::vector<Item> list_of(json const& object, char const* key, Read read)
{
    std::vector<Item> items;
    auto const* value = member(object, key);
    if (!value || !value->is_array())
        return items;
    items.reserve(value->size());
    for (auto const& element : *value)
        items.push_back(read(element));
    return items;
}

}

AiRequest decode_ai_request(nlohmann::json const& value)
{
    AiRequest request;
    read_text(value, "action", request.action);
    read_text(value, "lang", request.lang);
    read_text(value, "novel_name", request.novel_name);
    request.novel_id = integer_of(value, "novel_id");

    auto const* include_stats = member(value, "include_stats");
    // Just a JSON true counts; 1 and "true" are read as false.
    request.include_stats = include_stats && include_stats->is_boolean() && include_stats->get<bool>();
    request.messages = list_of<ChatMessage>(value, "messages", [](json const& e) {
        return ChatMessage { text_of(e, "role"), text_of(e, "content") };
    });
    request.selection.data = list_of<SelectedData>(value, "selected_data", [](json const& e) {
        return SelectedData { text_of(e, "section"), text_of(e, "title"), text_of(e, "content") };
    });
    request.selection.critiques = list_of<SelectedCritique>(value, "selected_critiques", [](json const& e) {
        return SelectedCritique { text_of(e, "label"), text_of(e, "text") };
    });
    request.selection.paragraphs = list_of<SelectedParagraph>(value, "selected_paragraphs", [](json const& e) {
        return SelectedParagraph { text_of(e, "chapter_name"), integer_of(e, "paragraph_number"), text_of(e, "text") };
    });
    request.selection.conversations = list_of<SelectedConversation>(value, "selected_conversations", [](json const& e) {
        return SelectedConversation { text_of(e, "user_message"), text_of(e, "assistant_message") };
    });

    read_text(value, "prev_paragraph", request.prev_paragraph);
    read_text(value, "text", request.text);
    read_text(value, "criterion_name", request.criterion_name);
    read_text(value, "criterion_desc", request.criterion_desc);
    read_text(value, "content", request.content);
    read_text(value, "chapter_name", request.chapter_name);
    read_text(value, "notes", request.notes);
    read_text(value, "observations", request.observations);
    read_text(value, "level", request.level);
    read_text(value, "indicator", request.indicator);
    read_text(value, "stats", request.stats);
    return request;
}

}
