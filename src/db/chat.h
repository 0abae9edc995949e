#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varno::db {

// Operations on chat.db: each takes the handle's lock for its whole run. Lists fail only when
// their statement cannot be prepared or bound; unreadable rows are left out and a failed step
// ends the list with the rows read so far. Every list is newest first unless said otherwise.

Result<Conversation> insert_conversation(ChatDb& db, std::optional<std::int64_t> novel_id);
// Without a novel id every conversation is listed and the dates are ignored. A from date
// bounds last_edited from "<from> 00:00:00", a to date up to "<to> 23:59:59", both inclusive,
// compared as text.
Result<std::vector<Conversation>> list_conversations_filtered(ChatDb& db, std::optional<std::int64_t> novel_id,
    std::optional<std::string> const& from_date, std::optional<std::string> const& to_date, std::int64_t limit,
    std::int64_t offset);
Result<std::vector<Conversation>> list_recent_conversations(ChatDb& db, std::int64_t novel_id, std::int64_t limit);
// Booleans: true when a row changed; false when none did or the statement failed.
bool update_conversation_title(ChatDb& db, std::int64_t conversation_id, std::string const& title);
bool delete_conversation(ChatDb& db, std::int64_t conversation_id);   // its messages go with it

// Stores the exchange, moves the conversation's last_edited to now and reads the message
// back. An error when the insert (a missing conversation) or the read-back fails.
Result<Message> insert_exchange(ChatDb& db, std::int64_t conversation_id, std::string const& user,
    std::string const& assistant);
Result<std::vector<Message>> list_conversation_messages(ChatDb& db, std::int64_t conversation_id);   // oldest first
// A non-empty filter keeps messages whose conversation title, user or assistant text is
// LIKE %filter%.
Result<std::vector<ChatMessageRow>> list_novel_chat_messages(ChatDb& db, std::int64_t novel_id,
    std::string const& filter, std::int64_t limit, std::int64_t offset);
// Messages whose user or assistant text is LIKE %query%, each flagged with whether its
// lower-cased text holds the lower-cased query.
Result<std::vector<ChatMessageRow>> search_novel_chat_messages(ChatDb& db, std::int64_t novel_id,
    std::string const& query, std::int64_t limit);
bool delete_exchange(ChatDb& db, std::int64_t message_id);
// Rewrites the assistant text of the conversation's newest message only.
bool set_last_assistant_text(ChatDb& db, std::int64_t conversation_id, std::string const& assistant);

// Command bodies ("update_conversation_title", "delete_conversation" and "delete_exchange"
// answer CommandResponse::flag of the operations above).
CommandResponse create_conversation(ChatDb& db, std::optional<std::int64_t> novel_id);
CommandResponse get_conversations(ChatDb& db, std::optional<std::int64_t> novel_id,
    std::optional<std::string> const& from_date, std::optional<std::string> const& to_date,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);            // 50, 0
CommandResponse get_recent_chats_for_context(ChatDb& db, std::int64_t novel_id, std::optional<std::int64_t> limit);   // 3
CommandResponse add_exchange(ChatDb& db, std::int64_t conversation_id, std::string const& user,
    std::string const& assistant);
CommandResponse get_conversation_messages(ChatDb& db, std::int64_t conversation_id);
CommandResponse list_chat_messages(ChatDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);            // "", 50, 0
CommandResponse search_chat_messages(ChatDb& db, std::int64_t novel_id, std::string const& query);   // 50 rows
// The flag answer of set_last_assistant_text.
CommandResponse update_last_assistant_message(ChatDb& db, std::int64_t conversation_id, std::string const& content);

}
