/*
 * Connects the page's commands for novels, chapters, paragraphs, versions, critiques, knowledge,
 * search and chat to the db:: functions that carry them out. A row decodes its keys, fetches its
 * database and lets run() call the db:: function, whose result is sent as a response envelope, a
 * flag or a bare value. Rows keep nothing between calls; what they share is the database behind
 * state(), and a changed or deleted novel also clears its assistant states. Limits, offsets and
 * free strings are passed on as decoded, so range and content checks are not made at this level.
 */
#include "main/dispatch.h"

#include "ai/kv_cache.h"
#include "db/chapters.h"
#include "db/chat.h"
#include "db/connection.h"
#include "db/critiques.h"
#include "db/knowledge.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/search.h"
#include "db/selection_context.h"
#include "db/versions.h"

namespace varno::main {

using db::ChatDb;
using db::NovelsDb;

namespace {

// Value answer of a body that gives a bare JSON value or an error text.
CommandAnswer resolve_or_reject(Result<nlohmann::json> value)
{
    // The error text becomes a rejection of the call. Rows using resolve_command_result differ:
    // there the error travels inside the success/data/error envelope, so the page has to handle
    // the two kinds of row differently.
    if (!value)
        return reject_command(value.error().what);
    return resolve_command_value(*value);
}

// Rows for the novels themselves. Update and delete also touch the assistant's stored states,
// which must follow the database: they are dropped only after the db:: call has reported success.
void register_novel_rows(CommandTable& table)
{
    table.add("get_novels", [](CommandArgs& args) {
        auto* db = args.state<NovelsDb>();
        // Dereferencing here needs no null check: when state() gives null, a failure is recorded,
        // and run() rejects the call without entering this operation. The same holds for each row
        // below, which is why *db must stay inside the operation.
        return args.run([&] { return resolve_command_result(db::get_novels(*db)); });
    });
    table.add("create_novel", [](CommandArgs& args) {
        // Decoders run in the order written and the first failure wins, so a call with no keys at
        // all is rejected for the missing title, not for the database.
        auto title = args.string("title");
        // An absent key and a null both arrive as none, while an empty string arrives as a value.
        auto language = args.opt_string("language");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::create_novel(*db, title, language)); });
    });
    // Without a title the operation touches nothing and answers true. The title is part of the
    // assistant's persona and data states, so a renamed novel's states are dropped.
    table.add("update_novel", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto title = args.opt_string("title");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            bool const updated = db::update_novel(*db, novel_id, title);
            // Tests whether a title was sent, not whether it has text: an empty title still drops
            // the states. With title null, updated is true but nothing was renamed, so the states
            // stay. When the update fails they stay as well.
            if (updated && title)
                ai::forget_novel_states(novel_id);
            return resolve_command_flag(updated);
        });
    });
    table.add("delete_novel", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            bool const deleted = db::delete_novel(*db, novel_id);
            // A delete that reports false leaves the states alone, since the novel they belong to
            // was not removed.
            if (deleted)
                ai::forget_novel_states(novel_id);
            // False is still a resolved answer, with success and data both false and error null;
            // only a decoding failure or an exception rejects the call.
            return resolve_command_flag(deleted);
        });
    });
}

// Rows for chapters. Reading and creating answer with the envelope that the db:: function fills;
// changing a title or number and deleting answer with a flag, which carries no error text.
// Reordering is a change too, but answers with an envelope.
void register_chapter_rows(CommandTable& table)
{
    table.add_long("get_chapters", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_chapters(*db, novel_id)); });
    });
    table.add("create_chapter", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto chapter_number = args.i64("chapterNumber");
        auto title = args.opt_string("title");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            // novel_id and chapter_number have the same type, so swapping them here would compile
            // without a warning. Keep the order of the db:: function's parameters.
            return resolve_command_result(db::create_chapter(*db, novel_id, chapter_number, title));
        });
    });
    table.add("update_chapter_title", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto new_title = args.string("newTitle");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::update_chapter_title(*db, chapter_id, new_title)); });
    });
    table.add("update_chapter_number", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto new_number = args.i64("newNumber");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::update_chapter_number(*db, chapter_id, new_number)); });
    });
    table.add("update_chapters_order", [](CommandArgs& args) {
        // Each inner list is number first, then id: [[1,12],[2,9]] asks for number 1 on chapter 12
        // and number 2 on chapter 9. The whole list is decoded before the operation starts, so a
        // malformed entry rejects the call with no chapter changed.
        auto updates = args.order_updates("updates");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::update_chapters_order(*db, updates)); });
    });
    table.add("delete_chapter", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::delete_chapter(*db, chapter_id)); });
    });
}

// Rows for the paragraphs of a chapter. They follow the chapter rows, except that the text is a
// required string: an empty one is accepted and passed on, a missing or null one rejects the call.
void register_paragraph_rows(CommandTable& table)
{
    table.add("get_paragraphs", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_paragraphs(*db, chapter_id)); });
    });
    table.add("create_paragraph", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto paragraph_number = args.i64("paragraphNumber");
        auto text = args.string("text");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            // The text is captured by reference and lives in the row's frame. That is enough for
            // run(), which finishes the operation before the row returns; an operation given to
            // spawn() would need its own copy.
            return resolve_command_result(db::create_paragraph(*db, chapter_id, paragraph_number, text));
        });
    });
    table.add("update_paragraph", [](CommandArgs& args) {
        auto paragraph_id = args.i64("paragraphId");
        auto new_text = args.string("newText");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::update_paragraph(*db, paragraph_id, new_text)); });
    });
    table.add("delete_paragraph", [](CommandArgs& args) {
        auto paragraph_id = args.i64("paragraphId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::delete_paragraph(*db, paragraph_id)); });
    });
    table.add("update_paragraphs_order", [](CommandArgs& args) {
        // Uses the same decoder and the same number-then-id order as update_chapters_order, with
        // paragraph ids in place of chapter ids.
        auto updates = args.order_updates("updates");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::update_paragraphs_order(*db, updates)); });
    });
}

// Rows for saved paragraph versions, listed by paragraph, by chapter or by novel. The listings
// answer with envelopes, restore and delete with flags.
void register_version_rows(CommandTable& table)
{
    table.add("get_paragraph_versions", [](CommandArgs& args) {
        auto paragraph_id = args.i64("paragraphId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_paragraph_versions(*db, paragraph_id)); });
    });
    table.add("get_chapter_versions", [](CommandArgs& args) {
        auto chapter_id = args.i64("chapterId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_chapter_versions(*db, chapter_id)); });
    });
    table.add_long("get_novel_versions", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_novel_versions(*db, novel_id)); });
    });
    table.add("restore_paragraph_version", [](CommandArgs& args) {
        auto paragraph_id = args.i64("paragraphId");
        auto version_id = args.i64("versionId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            // Both ids are plain 64-bit integers, so nothing but their position tells the
            // paragraph from the version. Deleting a version, below, needs the version id alone.
            return resolve_command_flag(db::restore_paragraph_version(*db, paragraph_id, version_id));
        });
    });
    table.add("delete_paragraph_version", [](CommandArgs& args) {
        auto version_id = args.i64("versionId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::delete_paragraph_version(*db, version_id)); });
    });
}

// Rows for critiques and for the material a critique is built from. The two get_critique_… rows at
// the end answer with a bare JSON value through resolve_or_reject; the others use the envelope or
// the flag.
void register_critique_rows(CommandTable& table)
{
    table.add("create_critique", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        // Chapter and paragraph are independent here: either may be none, and a paragraph without
        // a chapter is passed on as sent. An id of 0 is a value, not none.
        auto chapter_id = args.opt_i64("chapterId");
        auto para_id = args.opt_i64("paraId");
        // Any string passes, an empty one too; the row does not compare it with a list of known
        // kinds.
        auto ctype = args.string("ctype");
        auto text = args.string("text");
        auto label = args.opt_string("label");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            return resolve_command_result(db::create_critique(*db, novel_id, chapter_id, para_id, ctype, text, label));
        });
    });
    table.add("get_critiques", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto ctype = args.string("ctype");
        auto chapter_id = args.opt_i64("chapterId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_critiques(*db, novel_id, ctype, chapter_id)); });
    });
    table.add("get_recent_critiques", [](CommandArgs& args) {
        // None is handed on when the page sends no limit. The row sets no default and no bounds,
        // so 0 or a negative number also reaches db::get_recent_critiques.
        auto limit = args.opt_i64("limit");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_recent_critiques(*db, limit)); });
    });
    table.add("list_critiques_for_review", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto q = args.opt_string("q");
        auto limit = args.opt_i64("limit");
        auto offset = args.opt_i64("offset");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            return resolve_command_result(db::list_critiques_for_review(*db, novel_id, q, limit, offset));
        });
    });
    table.add("set_critique_skipped", [](CommandArgs& args) {
        auto critique_id = args.i64("critiqueId");
        // Only JSON true or false is taken. A 1 or the string "true" rejects the call as an
        // invalid type, and the critique keeps its state.
        auto skipped = args.boolean("skipped");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::set_critique_skipped(*db, critique_id, skipped)); });
    });
    table.add("delete_critique", [](CommandArgs& args) {
        auto critique_id = args.i64("critiqueId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::delete_critique(*db, critique_id)); });
    });
    table.add_long("get_critique_paragraphs", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto chapter_id = args.opt_i64("chapterId");
        auto lang = args.string("lang");
        auto* db = args.state<NovelsDb>();
        // chapter_id may be none while lang must be sent. An error from the db:: function rejects
        // the call with its own text, without the invalid-args wrapping that decoding failures
        // get.
        return args.run([&] { return resolve_or_reject(db::get_critique_paragraphs(*db, novel_id, chapter_id, lang)); });
    });
    table.add("get_critique_knowledge", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto section = args.string("section");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_or_reject(db::get_critique_knowledge(*db, novel_id, section)); });
    });
}

// Rows for knowledge entries. Creating requires title, section and content; updating requires only
// the entry id, so the page can send just the fields it wants to change.
void register_knowledge_rows(CommandTable& table)
{
    table.add("get_knowledge_list", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto q = args.opt_string("q");
        auto limit = args.opt_i64("limit");
        auto offset = args.opt_i64("offset");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::get_knowledge_list(*db, novel_id, q, limit, offset)); });
    });
    table.add("create_knowledge_entry", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto title = args.string("title");
        auto section = args.string("section");
        auto content = args.string("content");
        auto lang = args.opt_string("lang");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            return resolve_command_result(db::create_knowledge_entry(*db, novel_id, title, section, content, lang));
        });
    });
    table.add("update_knowledge_entry", [](CommandArgs& args) {
        auto entry_id = args.i64("entryId");
        auto title = args.opt_string("title");
        auto section = args.opt_string("section");
        auto content = args.opt_string("content");
        auto* db = args.state<NovelsDb>();
        return args.run([&] {
            // Each field reaches the db:: function as none when it was absent or null, and as a
            // value when it was sent, even if empty. Null therefore cannot be told from a field
            // left out, whereas an empty string can.
            return resolve_command_result(db::update_knowledge_entry(*db, entry_id, title, section, content));
        });
    });
    table.add("delete_knowledge_entry", [](CommandArgs& args) {
        auto entry_id = args.i64("entryId");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_flag(db::delete_knowledge_entry(*db, entry_id)); });
    });
}

// Rows for searching the novels' text. The search string is required but may be empty; without a
// novelId the db:: function gets none instead of an id.
void register_search_rows(CommandTable& table)
{
    table.add_long("search_text", [](CommandArgs& args) {
        auto q = args.string("q");
        auto novel_id = args.opt_i64("novelId");
        auto limit = args.opt_i64("limit");
        auto offset = args.opt_i64("offset");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::search_text(*db, q, novel_id, limit, offset)); });
    });
    table.add_long("search_exact", [](CommandArgs& args) {
        auto phrase = args.string("phrase");
        auto novel_id = args.opt_i64("novelId");
        auto limit = args.opt_i64("limit");
        auto* db = args.state<NovelsDb>();
        return args.run([&] { return resolve_command_result(db::search_exact(*db, phrase, novel_id, limit)); });
    });
}

// Rows for conversations and their messages. They ask state() for ChatDb, not NovelsDb, and the
// type alone selects the database. The key argument keeps its default, so the text for an
// unregistered ChatDb names the field "db" as well.
void register_chat_rows(CommandTable& table)
{
    table.add("get_conversations", [](CommandArgs& args) {
        auto novel_id = args.opt_i64("novelId");
        // Both dates are taken as plain strings and not parsed here, so a badly formed date is no
        // decoding failure and reaches db::get_conversations as sent.
        auto from_date = args.opt_string("fromDate");
        auto to_date = args.opt_string("toDate");
        auto limit = args.opt_i64("limit");
        auto offset = args.opt_i64("offset");
        auto* db = args.state<ChatDb>();
        return args.run([&] {
            return resolve_command_result(db::get_conversations(*db, novel_id, from_date, to_date, limit, offset));
        });
    });
    table.add("create_conversation", [](CommandArgs& args) {
        // A conversation may be created without a novel. The message rows below that read novelId
        // require it, so there a null is an invalid type.
        auto novel_id = args.opt_i64("novelId");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_result(db::create_conversation(*db, novel_id)); });
    });
    table.add("update_conversation_title", [](CommandArgs& args) {
        auto conv_id = args.i64("convId");
        auto title = args.string("title");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_flag(db::update_conversation_title(*db, conv_id, title)); });
    });
    table.add("delete_conversation", [](CommandArgs& args) {
        auto conv_id = args.i64("convId");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_flag(db::delete_conversation(*db, conv_id)); });
    });
    table.add("add_exchange", [](CommandArgs& args) {
        auto conv_id = args.i64("convId");
        auto user = args.string("user");
        auto assistant = args.string("assistant");
        auto* db = args.state<ChatDb>();
        // user and assistant are both strings, and swapping them would store each side's text as
        // the other's with no compile error.
        return args.run([&] { return resolve_command_result(db::add_exchange(*db, conv_id, user, assistant)); });
    });
    table.add("delete_exchange", [](CommandArgs& args) {
        auto id = args.i64("id");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_flag(db::delete_exchange(*db, id)); });
    });
    table.add("get_conversation_messages", [](CommandArgs& args) {
        auto conv_id = args.i64("convId");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_result(db::get_conversation_messages(*db, conv_id)); });
    });
    table.add("list_chat_messages", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto q = args.opt_string("q");
        auto limit = args.opt_i64("limit");
        auto offset = args.opt_i64("offset");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_result(db::list_chat_messages(*db, novel_id, q, limit, offset)); });
    });
    table.add("search_chat_messages", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto query = args.string("query");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_result(db::search_chat_messages(*db, novel_id, query)); });
    });
    table.add("get_recent_chats_for_context", [](CommandArgs& args) {
        auto novel_id = args.i64("novelId");
        auto limit = args.opt_i64("limit");
        auto* db = args.state<ChatDb>();
        return args.run([&] { return resolve_command_result(db::get_recent_chats_for_context(*db, novel_id, limit)); });
    });
    table.add("update_last_assistant_message", [](CommandArgs& args) {
        auto conv_id = args.i64("convId");
        auto content = args.string("content");
        auto* db = args.state<ChatDb>();
        return args.run([&] {
            // Answers with the envelope, unlike update_conversation_title, so the db:: function
            // can give the page an error text or data and not just a flag.
            return resolve_command_result(db::update_last_assistant_message(*db, conv_id, content));
        });
    });
}

}

// Rows of the novel data commands. Every row is synchronous and takes NovelsDb or ChatDb
// after the page's arguments.
void register_data_commands(CommandTable& table)
{
    // The groups do not use each other's results. A new group needs its own call here, or its rows
    // never reach the table.
    register_novel_rows(table);
    register_chapter_rows(table);
    register_paragraph_rows(table);
    register_version_rows(table);
    register_critique_rows(table);
    register_knowledge_rows(table);
    register_search_rows(table);
    register_chat_rows(table);
}

}
