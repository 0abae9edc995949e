/*
 * Stores and lists chat conversations and their messages, where one message row holds both the
 * user's text and the assistant's reply. The operations lock the handle's mutex, run their SQL and
 * return a Result or a bool; the command bodies at the end fill in default arguments and turn that
 * into a CommandResponse. Conversations are ordered by last_edited, which insert_exchange moves
 * forward, so adding an exchange brings its conversation to the front of the lists.
 */
#include "db/chat.h"

#include "db/list_response.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/search_form.h"
#include "db/statement.h"
#include "db/texts.h"

#include <mutex>

// These are macros so that a WHERE or ORDER BY literal written after them joins into one string at
// compile time. The tails begin with a blank for that reason. The column lists have to stay in
// step with the row readers they are passed with.
#define SELECT_CONVERSATIONS "SELECT id, novel_id, title, created_at, last_edited FROM conversations"
#define SELECT_MESSAGES "SELECT id, conversation_id, user, assistant, created_at FROM messages"
// The inner join leaves out messages whose conversation does not exist, and COALESCE turns a
// missing title into ''.
#define SELECT_CHAT_ROWS                                                                                          \
    "SELECT m.id, m.conversation_id, COALESCE(c.title, ''), m.user, m.assistant, m.created_at"                  \
    " FROM messages m JOIN conversations c ON c.id = m.conversation_id"

namespace varno::db {

Result<Conversation> insert_conversation(ChatDb& db, std::optional<std::int64_t> novel_id)
{
    std::lock_guard lock(db.mutex());
    // Only novel_id is given; the other columns take the table's defaults, which is why the row is
    // read back rather than built from the arguments.
    auto inserted = execute(db.connection(), "INSERT INTO conversations (novel_id) VALUES (?1)", novel_id);
    if (!inserted)
        return Error { "insert_conversation: " + inserted.error().what };
    return read_back(db.connection(), read_conversation, SELECT_CONVERSATIONS " WHERE id = ?1");
}

Result<std::vector<Conversation>> list_conversations_filtered(ChatDb& db, std::optional<std::int64_t> novel_id,
    std::optional<std::string> const& from_date, std::optional<std::string> const& to_date, std::int64_t limit,
    std::int64_t offset)
{
    constexpr char const* operation = "list_conversations_filtered";
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    // Without a novel the list runs over all conversations; the date bounds apply only to the
    // queries for one novel.
    if (!novel_id) {
        return list_rows(connection, operation, read_conversation,
            SELECT_CONVERSATIONS " ORDER BY last_edited DESC LIMIT ?1 OFFSET ?2", limit, offset);
    }
    // The bounds are compared as text with times of the form "YYYY-MM-DD HH:MM:SS", so a day is
    // widened to its first and last second. A bare day as upper bound would shut out that whole
    // day, since a longer string sorts after its own prefix. The times come from datetime('now'),
    // so days are UTC days.
    std::optional<std::string> const from = from_date ? std::optional(*from_date + " 00:00:00") : std::nullopt;
    std::optional<std::string> const to = to_date ? std::optional(*to_date + " 23:59:59") : std::nullopt;
    // Each combination of bounds has its own query, and the arguments follow the parameter
    // numbers: LIMIT is ?4 with both bounds, ?3 with one and ?2 with none. A new condition shifts
    // the numbers after it.
    if (from && to) {
        return list_rows(connection, operation, read_conversation,
            SELECT_CONVERSATIONS " WHERE novel_id = ?1 AND last_edited >= ?2 AND last_edited <= ?3"
                                 " ORDER BY last_edited DESC LIMIT ?4 OFFSET ?5",
            *novel_id, *from, *to, limit, offset);
    }
    if (from) {
        return list_rows(connection, operation, read_conversation,
            SELECT_CONVERSATIONS " WHERE novel_id = ?1 AND last_edited >= ?2 ORDER BY last_edited DESC LIMIT ?3 OFFSET ?4",
            *novel_id, *from, limit, offset);
    }
    if (to) {
        return list_rows(connection, operation, read_conversation,
            SELECT_CONVERSATIONS " WHERE novel_id = ?1 AND last_edited <= ?2 ORDER BY last_edited DESC LIMIT ?3 OFFSET ?4",
            *novel_id, *to, limit, offset);
    }
    return list_rows(connection, operation, read_conversation,
        SELECT_CONVERSATIONS " WHERE novel_id = ?1 ORDER BY last_edited DESC LIMIT ?2 OFFSET ?3", *novel_id, limit,
        offset);
}

// The newest conversations of one novel, without paging. SQLite reads a negative LIMIT as no
// limit, so the caller has to pass the size it wants.
Result<std::vector<Conversation>> list_recent_conversations(ChatDb& db, std::int64_t novel_id, std::int64_t limit)
{
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), "list_recent_conversations", read_conversation,
        SELECT_CONVERSATIONS " WHERE novel_id = ?1 ORDER BY last_edited DESC LIMIT ?2", novel_id, limit);
}

// Leaves last_edited alone, unlike update_chapter_title, so renaming a conversation does not move
// it in the lists.
bool update_conversation_title(ChatDb& db, std::int64_t conversation_id, std::string const& title)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "UPDATE conversations SET title = ?1 WHERE id = ?2", title,
        conversation_id);
}

bool delete_conversation(ChatDb& db, std::int64_t conversation_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM conversations WHERE id = ?1", conversation_id);
}

// Three steps under one lock: insert the row, touch the conversation, read the row back. An error
// from the read-back arrives after the insert has run, so it does not mean that the exchange was
// not stored.
Result<Message> insert_exchange(ChatDb& db, std::int64_t conversation_id, std::string const& user,
    std::string const& assistant)
{
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    auto inserted = execute(connection, "INSERT INTO messages (conversation_id, user, assistant) VALUES (?1, ?2, ?3)",
        conversation_id, user, assistant);
    if (!inserted)
        return Error { "insert_exchange: " + inserted.error().what };
    // Belongs to the connection, not to this call, so it is read under the same lock as the
    // insert, before any other insert can replace it.
    std::int64_t const message_id = last_insert_id(connection);
    // A failed touch leaves the conversation's order as it was; the exchange still stands.
    auto touched = execute(connection, "UPDATE conversations SET last_edited = datetime('now') WHERE id = ?1",
        conversation_id);
    if (!touched)
        log_failure("insert_exchange: touch", touched.error());
    // Fetches created_at, which the insert left to the database.
    auto statement = prepare_bound(connection, "insert_exchange: read-back", SELECT_MESSAGES " WHERE id = ?1", message_id);
    if (!statement)
        return statement.error();
    if (statement->step() != Step::Row)
        return Error { "insert_exchange: read-back: no row" };
    auto message = read_message(*statement);
    if (!message)
        return Error { "insert_exchange: read-back: unreadable row" };
    return std::move(*message);
}

// Oldest first and without a limit, the reverse of the novel-wide lists below, which start with
// the newest.
Result<std::vector<Message>> list_conversation_messages(ChatDb& db, std::int64_t conversation_id)
{
    std::lock_guard lock(db.mutex());
    return list_rows(db.connection(), "list_conversation_messages", read_message,
        SELECT_MESSAGES " WHERE conversation_id = ?1 ORDER BY created_at", conversation_id);
}

Result<std::vector<ChatMessageRow>> list_novel_chat_messages(ChatDb& db, std::int64_t novel_id,
    std::string const& filter, std::int64_t limit, std::int64_t offset)
{
    std::lock_guard lock(db.mutex());
    // An empty filter makes the ?2 = '' test true and lets all rows of the novel through.
    // Otherwise the one pattern in ?3 serves all three columns; a NULL title gives NULL, which
    // does not stop a match in the other two. SQLite's LIKE ignores case for ASCII letters only.
    return list_rows(db.connection(), "list_novel_chat_messages", read_chat_message_row,
        SELECT_CHAT_ROWS " WHERE c.novel_id = ?1"
                         " AND (?2 = '' OR c.title LIKE ?3 OR m.user LIKE ?3 OR m.assistant LIKE ?3)"
                         " ORDER BY m.created_at DESC LIMIT ?4 OFFSET ?5",
        novel_id, filter, "%" + filter + "%", limit, offset);
}

Result<std::vector<ChatMessageRow>> search_novel_chat_messages(ChatDb& db, std::int64_t novel_id,
    std::string const& query, std::int64_t limit)
{
    // Lowered once, before the lock is taken, because it depends on the argument alone and is used
    // for each row below.
    std::string const lowered_query = lower_case(query);
    std::lock_guard lock(db.mutex());
    auto rows = list_rows(db.connection(), "search_novel_chat_messages", read_chat_message_row,
        SELECT_CHAT_ROWS " WHERE c.novel_id = ?1 AND (m.user LIKE ?2 OR m.assistant LIKE ?2)"
                         " ORDER BY m.created_at DESC LIMIT ?3",
        novel_id, "%" + query + "%", limit);
    if (!rows)
        return rows;
    // SQL tells only that one of the two texts matched, so the sides are tested again here. For
    // the query "Sea", the user text "the sea" and the reply "Sky", user_match is true and
    // assistant_match is false; both can be true.
    for (auto& row : *rows) {
        row.user_match = lower_case(row.user_message).find(lowered_query) != std::string::npos;
        row.assistant_match = lower_case(row.assistant_message).find(lowered_query) != std::string::npos;
    }
    return rows;
}

// One row is the whole exchange, so question and reply go together. The conversation's last_edited
// stays as it was.
bool delete_exchange(ChatDb& db, std::int64_t message_id)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(), "DELETE FROM messages WHERE id = ?1", message_id);
}

// The subquery picks one message of the conversation by created_at. For a conversation without
// messages it yields NULL, which equals no id, so nothing changes and the result is false.
bool set_last_assistant_text(ChatDb& db, std::int64_t conversation_id, std::string const& assistant)
{
    std::lock_guard lock(db.mutex());
    return execute_changed_row(db.connection(),
        "UPDATE messages SET assistant = ?1 WHERE id = ("
        "SELECT id FROM messages WHERE conversation_id = ?2 ORDER BY created_at DESC LIMIT 1)",
        assistant, conversation_id);
}

CommandResponse create_conversation(ChatDb& db, std::optional<std::int64_t> novel_id)
{
    auto conversation = insert_conversation(db, novel_id);
    if (!conversation) {
        log_failure("create_conversation", conversation.error());
        return CommandResponse::failure(texts::create_conversation_failed);
    }
    return CommandResponse::ok(*conversation);
}

// A missing limit means 50 rows and a missing offset means the start of the list.
CommandResponse get_conversations(ChatDb& db, std::optional<std::int64_t> novel_id,
    std::optional<std::string> const& from_date, std::optional<std::string> const& to_date,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    return list_response("get_conversations",
        list_conversations_filtered(db, novel_id, from_date, to_date, limit.value_or(50), offset.value_or(0)));
}

CommandResponse get_recent_chats_for_context(ChatDb& db, std::int64_t novel_id, std::optional<std::int64_t> limit)
{
    return list_response("get_recent_chats_for_context", list_recent_conversations(db, novel_id, limit.value_or(3)));
}

CommandResponse add_exchange(ChatDb& db, std::int64_t conversation_id, std::string const& user,
    std::string const& assistant)
{
    auto message = insert_exchange(db, conversation_id, user, assistant);
    // The logged error names the step that failed; the caller sees only the fixed text.
    if (!message) {
        log_failure("add_exchange", message.error());
        return CommandResponse::failure(texts::save_conversation_failed);
    }
    return CommandResponse::ok(*message);
}

CommandResponse get_conversation_messages(ChatDb& db, std::int64_t conversation_id)
{
    return list_response("get_conversation_messages", list_conversation_messages(db, conversation_id));
}

// A missing q becomes "", which list_novel_chat_messages takes as no filter.
CommandResponse list_chat_messages(ChatDb& db, std::int64_t novel_id, std::optional<std::string> const& q,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset)
{
    return list_response("list_chat_messages",
        list_novel_chat_messages(db, novel_id, q.value_or(std::string()), limit.value_or(50), offset.value_or(0)));
}

// The limit is fixed at 50 and there is no offset, so only the 50 newest matches can be reached
// this way. Titles are not searched, unlike in list_chat_messages.
CommandResponse search_chat_messages(ChatDb& db, std::int64_t novel_id, std::string const& query)
{
    return list_response("search_chat_messages", search_novel_chat_messages(db, novel_id, query, 50));
}

CommandResponse update_last_assistant_message(ChatDb& db, std::int64_t conversation_id, std::string const& content)
{
    return CommandResponse::flag(set_last_assistant_text(db, conversation_id, content));
}

}
