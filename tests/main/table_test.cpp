#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string_view>

namespace varno::main {
namespace {

// The page's whole command vocabulary: a row missing, misspelled or on the wrong route would
// answer "Command … not found" or block the main thread.
TEST(CommandTable, HoldsEveryCommandOnItsRoute)
{
    // Commands that touch a database or a file run off the window's thread, in call order.
    constexpr std::string_view lane_names[] = { "get_novels", "create_novel", "update_novel", "delete_novel",
        "create_chapter", "update_chapter_title", "update_chapter_number", "update_chapters_order",
        "delete_chapter", "get_paragraphs", "create_paragraph", "update_paragraph", "delete_paragraph",
        "update_paragraphs_order", "get_paragraph_versions", "get_chapter_versions",
        "restore_paragraph_version", "delete_paragraph_version", "create_critique", "get_critiques",
        "get_recent_critiques", "list_critiques_for_review", "set_critique_skipped", "delete_critique",
        "get_critique_knowledge", "get_knowledge_list", "create_knowledge_entry",
        "update_knowledge_entry", "delete_knowledge_entry", "get_conversations",
        "create_conversation", "update_conversation_title", "delete_conversation", "add_exchange", "delete_exchange",
        "get_conversation_messages", "list_chat_messages", "search_chat_messages", "get_recent_chats_for_context",
        "update_last_assistant_message", "ai_infer", "ai_cancel", "prime_data", "data_kv_exists",
        "invalidate_data_kv", "invalidate_persona_kv", "start_model_load", "unload_model", "reload_model",
        "model_exists", "list_models", "set_active_model", "delete_model_file", "download_model", "pause_download",
        "cancel_download", "partial_progress", "discard_partial" };
    // Commands that answer at once from the process's memory.
    constexpr std::string_view now_names[] = { "app_ready", "check_ai_ready", "import_model_file",
        "get_device_ram_gb" };
    // Commands that read or write a whole novel run off the window's thread.
    constexpr std::string_view long_names[] = { "get_chapters", "get_novel_versions", "get_critique_paragraphs",
        "search_text", "search_exact", "analyze_novel", "analyze_chapter", "get_novel_style", "get_novel_pacing",
        "get_chapters_language", "get_paragraphs_language", "import_novel", "import_novel_data", "get_export_data",
        "import_novel_file", "import_novel_data_file" };
    constexpr std::string_view task_names[] = { "save_txt_file", "save_docx_file", "save_epub_file", "save_fb2_file",
        "open_text_file" };

    struct Route {
        std::span<std::string_view const> names;
        CommandRoute route;
    };
    Route const routes[] = { { lane_names, CommandRoute::Lane }, { now_names, CommandRoute::Sync },
        { long_names, CommandRoute::Long }, { task_names, CommandRoute::Task } };

    auto const& table = command_table();
    std::set<std::string_view> expected;
    for (auto const& [names, route] : routes) {
        for (auto name : names) {
            expected.insert(name);
            auto const* row = table.find(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->route, route) << name;
        }
    }
    // The table holds exactly the listed commands, each once.
    EXPECT_EQ(table.rows().size(), expected.size());
    for (auto const& row : table.rows())
        EXPECT_TRUE(expected.contains(row.name)) << "unexpected command " << row.name;
}

}
}
