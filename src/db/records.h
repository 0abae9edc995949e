#pragma once

#include "db/statement.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace varno::db {

// The records that database operations return. Field names are the JSON keys; to_json writes
// every field (absent optionals as null) into nlohmann's default object, which keeps the
// keys in byte order.

struct Novel {
    std::int64_t id {};
    std::string title;
    std::string type;
    std::string language;
    std::string created_at;
    std::string last_edited;
    std::optional<std::int64_t> chapter_count;
    std::optional<std::int64_t> word_count;   // the number of the novel's paragraphs
};

struct Chapter {
    std::int64_t id {};
    std::int64_t novel_id {};
    std::int64_t chapter_number {};
    std::optional<std::string> title;
    std::string created_at;
    std::string last_edited;
    std::optional<std::int64_t> paragraph_count;
    std::optional<std::int64_t> word_count;   // sum of (code points of each text) / 5
};

struct Paragraph {
    std::int64_t id {};
    std::int64_t chapter_id {};
    std::int64_t paragraph_number {};
    std::string text;   // deciphered
    std::string created_at;
    std::string last_edited;
};

struct ParagraphVersion {
    std::int64_t id {};
    std::int64_t paragraph_id {};
    std::string old_text;   // deciphered
    std::string created_at;
};

struct Critique {
    std::int64_t id {};
    std::int64_t novel_id {};
    std::optional<std::int64_t> chapter_id;
    std::optional<std::int64_t> para_id;
    std::string ctype;
    std::string label;
    std::string text;
    std::int64_t skipped {};   // 0 or 1, written as an integer
    std::string created_at;
};

struct CritiqueForReview {
    std::int64_t id {};
    std::string ctype;
    std::optional<std::int64_t> chapter_id;
    std::optional<std::int64_t> para_id;
    std::string label;
    std::string text;
    std::int64_t skipped {};
    std::string created_at;
    std::optional<std::string> chapter_title;
    std::optional<std::int64_t> chapter_number;
    std::optional<std::int64_t> paragraph_number;
};

struct KnowledgeEntry {
    std::int64_t id {};
    std::optional<std::int64_t> novel_id;
    std::string section;
    std::string title;
    std::string content;
    std::string lang;
    std::string created_at;
};

struct Conversation {
    std::int64_t id {};
    std::optional<std::int64_t> novel_id;
    std::optional<std::string> title;
    std::string created_at;
    std::string last_edited;
};

struct Message {
    std::int64_t id {};
    std::int64_t conversation_id {};
    std::string user;
    std::string assistant;
    std::string created_at;
};

// Assembled by the text search from a row and its matches; there is no row mapper.
struct SearchHit {
    std::int64_t novel_id {};
    std::string novel_title;
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::string chapter_title;
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    std::int64_t occurrences {};
    std::string text;
    std::string snippet;
};

// One paragraph of a novel, its text deciphered.
struct NovelParagraphRow {
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    std::string text;
};

// One paragraph of a chapter, its text deciphered.
struct ChapterParagraphRow {
    std::int64_t id {};
    std::int64_t paragraph_number {};
    std::string text;
};

// One message of a novel's conversations as the novel-wide list and the message search give
// it. The match flags are set by the search only (the list writes no such keys).
struct ChatMessageRow {
    std::int64_t message_id {};
    std::int64_t conversation_id {};
    std::string conversation_title;   // "" when the conversation has none
    std::string user_message;
    std::string assistant_message;
    std::string created_at;
    std::optional<bool> user_match;
    std::optional<bool> assistant_match;
};
// ADL hooks: nlohmann::json(record) and nlohmann::json(std::vector<record>) use these.
void to_json(nlohmann::json& json, Novel const& record);
void to_json(nlohmann::json& json, Chapter const& record);
void to_json(nlohmann::json& json, Paragraph const& record);
void to_json(nlohmann::json& json, ParagraphVersion const& record);
void to_json(nlohmann::json& json, Critique const& record);
void to_json(nlohmann::json& json, CritiqueForReview const& record);
void to_json(nlohmann::json& json, KnowledgeEntry const& record);
void to_json(nlohmann::json& json, Conversation const& record);
void to_json(nlohmann::json& json, Message const& record);
void to_json(nlohmann::json& json, SearchHit const& record);
void to_json(nlohmann::json& json, ChatMessageRow const& record);   // match keys only when set

// Row mappers. Columns are read by position in the record's declared order (the counts of
// Novel and Chapter at 6 and 7, null when absent or not integers). A required column that is
// NULL or of another storage class makes the row unreadable (nullopt: a list leaves it out);
// created_at / last_edited that are not text read as ""; other fallbacks as documented on
// each. Enciphered columns must be blobs and are deciphered.
std::optional<Novel> read_novel(Statement const& row);            // type "user", language "ar"
std::optional<Chapter> read_chapter(Statement const& row);        // title: NULL gives null
std::optional<Paragraph> read_paragraph(Statement const& row);
std::optional<ParagraphVersion> read_paragraph_version(Statement const& row);
std::optional<Critique> read_critique(Statement const& row);      // skipped: 0
std::optional<CritiqueForReview> read_critique_for_review(Statement const& row);   // place: null
std::optional<KnowledgeEntry> read_knowledge_entry(Statement const& row);          // lang: "ar"
std::optional<Conversation> read_conversation(Statement const& row);
std::optional<Message> read_message(Statement const& row);
std::optional<ChatMessageRow> read_chat_message_row(Statement const& row);   // no match flags

// Column helpers for mappers elsewhere (search, analysis): a time column, "" unless text;
// an optional column, nullopt when unreadable (NULL gives an engaged empty optional).
std::string read_time(Statement const& row, int column);
std::optional<std::optional<std::int64_t>> read_optional_int64(Statement const& row, int column);
std::optional<std::optional<std::string>> read_optional_text(Statement const& row, int column);

}
