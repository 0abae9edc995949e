#pragma once

#include "db/records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno::ai {

// What the page selected for a chat question.
struct SelectedData {
    std::string section;
    std::string title;
    std::string content;
};
struct SelectedCritique {
    std::string label;
    std::string text;
};
struct SelectedParagraph {
    std::string chapter_name;
    std::int64_t paragraph_number { 0 };
    std::string text;
};
struct SelectedConversation {
    std::string user_message;
    std::string assistant_message;
};
struct ChatMessage {
    std::string role;
    std::string content;
};

struct ChatSelection {
    std::vector<SelectedData> data;
    std::vector<SelectedCritique> critiques;
    std::vector<SelectedParagraph> paragraphs;
    std::vector<SelectedConversation> conversations;
};

// The novel's knowledge base as the system context of data jobs (English only for "en").
std::string format_knowledge_text(std::vector<db::KnowledgeEntry> const& entries, std::string_view lang);

// The chapter list with counts (English only for "en"); never empty.
std::string format_chapter_stats_text(std::vector<db::Chapter> const& chapters, std::string_view lang);

// The chosen context sections followed by the question (Arabic only for "ar").
std::string chat_user_text(std::string_view lang, std::string_view question, ChatSelection const& selection,
    std::string_view statistics);

// The last three complete user/assistant exchanges before the final message, as chat turns.
std::string conversation_history(std::vector<ChatMessage> const& messages);

}
