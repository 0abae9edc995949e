/*
 * Translates between SQLite rows, record structs and JSON. The read functions build a record from
 * a row by column position and return nothing when a column they require is unreadable; the
 * to_json functions then turn a record into an object under fixed keys. Paragraph texts and their
 * old versions are deciphered on the way in, so records and JSON hold plain text. A change to a
 * query's column order has to be matched in its read function.
 */
#include "db/records.h"

#include "db/cipher.h"

namespace varno::db {

namespace {

// Tests whether a value is present, not what it is: a count of 0 is written as 0 and only an empty
// optional becomes null.
template<typename T>
nlohmann::json or_null(std::optional<T> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A column that does not give a blob yields nothing, which makes the calling mapper reject the
// row.
std::optional<std::string> read_deciphered(Statement const& row, int column)
{
    auto stored = row.blob(column);
    if (!stored)
        return std::nullopt;
    return decrypt_text(*stored);
}

}

// A time that cannot be read never costs the row; it becomes an empty string.
std::string read_time(Statement const& row, int column)
{
    return row.text(column).value_or(std::string());
}

// The outer optional says whether the column was readable, the inner one whether it held a value.
// NULL gives an outer optional holding an empty inner one, 42 gives both, and a text value gives
// an empty outer one.
std::optional<std::optional<std::int64_t>> read_optional_int64(Statement const& row, int column)
{
    // NULL must be caught first, because int64 also gives nothing for NULL and the row would then
    // count as unreadable. The typed empty optional matters too: a plain nullopt would empty the
    // outer level instead of the inner one.
    if (row.is_null(column))
        return std::optional<std::int64_t> {};
    auto value = row.int64(column);
    if (!value)
        return std::nullopt;
    return std::optional<std::int64_t> { *value };
}

// Same two levels as read_optional_int64, with the string moved out instead of copied.
std::optional<std::optional<std::string>> read_optional_text(Statement const& row, int column)
{
    if (row.is_null(column))
        return std::optional<std::string> {};
    auto value = row.text(column);
    if (!value)
        return std::nullopt;
    return std::optional<std::string> { std::move(*value) };
}

void to_json(nlohmann::json& json, Novel const& r)
{
    // Replaces whatever the target held, so no old key survives; on a target holding an array or a
    // number the keyed writes below would throw. The other to_json functions start the same way.
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["title"] = r.title;
    json["type"] = r.type;
    json["language"] = r.language;
    json["created_at"] = r.created_at;
    json["last_edited"] = r.last_edited;
    json["chapter_count"] = or_null(r.chapter_count);
    json["word_count"] = or_null(r.word_count);
}

// A missing title is written as null, which keeps it apart from a title that is an empty string.
void to_json(nlohmann::json& json, Chapter const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["novel_id"] = r.novel_id;
    json["chapter_number"] = r.chapter_number;
    json["title"] = or_null(r.title);
    json["created_at"] = r.created_at;
    json["last_edited"] = r.last_edited;
    json["paragraph_count"] = or_null(r.paragraph_count);
    json["word_count"] = or_null(r.word_count);
}

void to_json(nlohmann::json& json, Paragraph const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["chapter_id"] = r.chapter_id;
    json["paragraph_number"] = r.paragraph_number;
    json["text"] = r.text;
    json["created_at"] = r.created_at;
    json["last_edited"] = r.last_edited;
}

void to_json(nlohmann::json& json, ParagraphVersion const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["paragraph_id"] = r.paragraph_id;
    json["old_text"] = r.old_text;
    json["created_at"] = r.created_at;
}

void to_json(nlohmann::json& json, Critique const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["novel_id"] = r.novel_id;
    json["chapter_id"] = or_null(r.chapter_id);
    json["para_id"] = or_null(r.para_id);
    json["ctype"] = r.ctype;
    json["label"] = r.label;
    json["text"] = r.text;
    json["skipped"] = r.skipped;
    json["created_at"] = r.created_at;
}

// Carries no novel_id, unlike Critique, but adds the chapter's title and number and the
// paragraph's number, each null when absent.
void to_json(nlohmann::json& json, CritiqueForReview const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["ctype"] = r.ctype;
    json["chapter_id"] = or_null(r.chapter_id);
    json["para_id"] = or_null(r.para_id);
    json["label"] = r.label;
    json["text"] = r.text;
    json["skipped"] = r.skipped;
    json["created_at"] = r.created_at;
    json["chapter_title"] = or_null(r.chapter_title);
    json["chapter_number"] = or_null(r.chapter_number);
    json["paragraph_number"] = or_null(r.paragraph_number);
}

void to_json(nlohmann::json& json, KnowledgeEntry const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["novel_id"] = or_null(r.novel_id);
    json["section"] = r.section;
    json["title"] = r.title;
    json["content"] = r.content;
    json["lang"] = r.lang;
    json["created_at"] = r.created_at;
}

void to_json(nlohmann::json& json, Conversation const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["novel_id"] = or_null(r.novel_id);
    json["title"] = or_null(r.title);
    json["created_at"] = r.created_at;
    json["last_edited"] = r.last_edited;
}

void to_json(nlohmann::json& json, Message const& r)
{
    json = nlohmann::json::object();
    json["id"] = r.id;
    json["conversation_id"] = r.conversation_id;
    json["user"] = r.user;
    json["assistant"] = r.assistant;
    json["created_at"] = r.created_at;
}

// Every field is plain, so no key is ever null here; chapter_title in particular is always a
// string, unlike the title of a Chapter.
void to_json(nlohmann::json& json, SearchHit const& r)
{
    json = nlohmann::json::object();
    json["novel_id"] = r.novel_id;
    json["novel_title"] = r.novel_title;
    json["chapter_id"] = r.chapter_id;
    json["chapter_number"] = r.chapter_number;
    json["chapter_title"] = r.chapter_title;
    json["paragraph_id"] = r.paragraph_id;
    json["paragraph_number"] = r.paragraph_number;
    json["occurrences"] = r.occurrences;
    json["text"] = r.text;
    json["snippet"] = r.snippet;
}

// Only id and title are required. The counts stay optional, so a SELECT without columns 6 and 7
// can share this mapper and gives a novel whose counts are null.
std::optional<Novel> read_novel(Statement const& row)
{
    auto id = row.int64(0);
    auto title = row.text(1);
    if (!id || !title)
        return std::nullopt;
    return Novel {
        .id = *id,
        .title = std::move(*title),
        .type = row.text(2).value_or("user"),
        .language = row.text(3).value_or("ar"),
        .created_at = read_time(row, 4),
        .last_edited = read_time(row, 5),
        .chapter_count = row.int64(6),
        .word_count = row.int64(7),
    };
}

std::optional<Chapter> read_chapter(Statement const& row)
{
    auto id = row.int64(0);
    auto novel_id = row.int64(1);
    auto chapter_number = row.int64(2);
    auto title = read_optional_text(row, 3);
    // Tests only the outer level of title: a NULL title passes and is stored as an empty optional,
    // while a title of another type rejects the row.
    if (!id || !novel_id || !chapter_number || !title)
        return std::nullopt;
    return Chapter {
        .id = *id,
        .novel_id = *novel_id,
        .chapter_number = *chapter_number,
        .title = std::move(*title),
        .created_at = read_time(row, 4),
        .last_edited = read_time(row, 5),
        .paragraph_count = row.int64(6),
        .word_count = row.int64(7),
    };
}

// The text must be a blob at column 3; a row holding it as plain SQL text is left out and not
// shown undeciphered.
std::optional<Paragraph> read_paragraph(Statement const& row)
{
    auto id = row.int64(0);
    auto chapter_id = row.int64(1);
    auto paragraph_number = row.int64(2);
    auto text = read_deciphered(row, 3);
    if (!id || !chapter_id || !paragraph_number || !text)
        return std::nullopt;
    return Paragraph {
        .id = *id,
        .chapter_id = *chapter_id,
        .paragraph_number = *paragraph_number,
        .text = std::move(*text),
        .created_at = read_time(row, 4),
        .last_edited = read_time(row, 5),
    };
}

// There is no last_edited in this record, so created_at sits at column 3, right after the text.
std::optional<ParagraphVersion> read_paragraph_version(Statement const& row)
{
    auto id = row.int64(0);
    auto paragraph_id = row.int64(1);
    auto old_text = read_deciphered(row, 2);
    if (!id || !paragraph_id || !old_text)
        return std::nullopt;
    return ParagraphVersion {
        .id = *id,
        .paragraph_id = *paragraph_id,
        .old_text = std::move(*old_text),
        .created_at = read_time(row, 3),
    };
}

// The label and text are read as ordinary text columns, not deciphered. A skipped value that is
// not an integer reads as 0, so the critique counts as not skipped.
std::optional<Critique> read_critique(Statement const& row)
{
    auto id = row.int64(0);
    auto novel_id = row.int64(1);
    auto chapter_id = read_optional_int64(row, 2);
    auto para_id = read_optional_int64(row, 3);
    auto ctype = row.text(4);
    auto label = row.text(5);
    auto text = row.text(6);
    // For chapter_id and para_id this rejects only unreadable values; a critique with NULL in
    // either one is kept.
    if (!id || !novel_id || !chapter_id || !para_id || !ctype || !label || !text)
        return std::nullopt;
    return Critique {
        .id = *id,
        .novel_id = *novel_id,
        .chapter_id = *chapter_id,
        .para_id = *para_id,
        .ctype = std::move(*ctype),
        .label = std::move(*label),
        .text = std::move(*text),
        .skipped = row.int64(7).value_or(0),
        .created_at = read_time(row, 8),
    };
}

std::optional<CritiqueForReview> read_critique_for_review(Statement const& row)
{
    auto id = row.int64(0);
    auto ctype = row.text(1);
    auto chapter_id = read_optional_int64(row, 2);
    auto para_id = read_optional_int64(row, 3);
    auto label = row.text(4);
    auto text = row.text(5);
    if (!id || !ctype || !chapter_id || !para_id || !label || !text)
        return std::nullopt;
    // The last three columns use one-level reads: NULL and a wrong type both become an empty
    // optional, and neither drops the row. chapter_id and para_id are stricter, since a wrong type
    // there has already rejected the row above.
    return CritiqueForReview {
        .id = *id,
        .ctype = std::move(*ctype),
        .chapter_id = *chapter_id,
        .para_id = *para_id,
        .label = std::move(*label),
        .text = std::move(*text),
        .skipped = row.int64(6).value_or(0),
        .created_at = read_time(row, 7),
        .chapter_title = row.text(8),
        .chapter_number = row.int64(9),
        .paragraph_number = row.int64(10),
    };
}

// An entry may have a NULL novel_id and is still returned; section, title and content must all be
// text.
std::optional<KnowledgeEntry> read_knowledge_entry(Statement const& row)
{
    auto id = row.int64(0);
    auto novel_id = read_optional_int64(row, 1);
    auto section = row.text(2);
    auto title = row.text(3);
    auto content = row.text(4);
    if (!id || !novel_id || !section || !title || !content)
        return std::nullopt;
    return KnowledgeEntry {
        .id = *id,
        .novel_id = *novel_id,
        .section = std::move(*section),
        .title = std::move(*title),
        .content = std::move(*content),
        .lang = row.text(5).value_or("ar"),
        .created_at = read_time(row, 6),
    };
}

// Both novel_id and title may be NULL, but a value of the wrong type in either drops the
// conversation.
std::optional<Conversation> read_conversation(Statement const& row)
{
    auto id = row.int64(0);
    auto novel_id = read_optional_int64(row, 1);
    auto title = read_optional_text(row, 2);
    if (!id || !novel_id || !title)
        return std::nullopt;
    return Conversation {
        .id = *id,
        .novel_id = *novel_id,
        .title = std::move(*title),
        .created_at = read_time(row, 3),
        .last_edited = read_time(row, 4),
    };
}

// Both sides of the exchange are required: a row with a NULL user or assistant column is
// unreadable here, whereas read_chat_message_row keeps it.
std::optional<Message> read_message(Statement const& row)
{
    auto id = row.int64(0);
    auto conversation_id = row.int64(1);
    auto user = row.text(2);
    auto assistant = row.text(3);
    if (!id || !conversation_id || !user || !assistant)
        return std::nullopt;
    return Message {
        .id = *id,
        .conversation_id = *conversation_id,
        .user = std::move(*user),
        .assistant = std::move(*assistant),
        .created_at = read_time(row, 4),
    };
}

void to_json(nlohmann::json& json, ChatMessageRow const& row)
{
    json = nlohmann::json::object();
    json["message_id"] = row.message_id;
    json["conversation_id"] = row.conversation_id;
    json["conversation_title"] = row.conversation_title;
    json["user_message"] = row.user_message;
    json["assistant_message"] = row.assistant_message;
    json["created_at"] = row.created_at;
    // Checks that the flag is set, not that it is true: a flag set to false is still written as
    // false, and only an unset one leaves the key out.
    if (row.user_match)
        json["user_match"] = *row.user_match;
    if (row.assistant_match)
        json["assistant_match"] = *row.assistant_match;
}

// Only the two ids are required. A missing title or message text becomes an empty string, so a
// message with just one side filled still appears.
std::optional<ChatMessageRow> read_chat_message_row(Statement const& row)
{
    auto message_id = row.int64(0);
    auto conversation_id = row.int64(1);
    if (!message_id || !conversation_id)
        return std::nullopt;
    // The match flags start unset; code that looks for matches has to fill them in afterwards, or
    // the JSON carries no match keys.
    return ChatMessageRow {
        .message_id = *message_id,
        .conversation_id = *conversation_id,
        .conversation_title = row.text(2).value_or(std::string()),
        .user_message = row.text(3).value_or(std::string()),
        .assistant_message = row.text(4).value_or(std::string()),
        .created_at = read_time(row, 5),
        .user_match = std::nullopt,
        .assistant_match = std::nullopt,
    };
}

}
