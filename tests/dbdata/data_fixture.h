/*
 * Base fixture for tests that work on real database files, plus a helper that pulls ids out of
 * JSON answers. The add helpers insert through the database functions and return the new id, which
 * the next level takes as its parent: novel, then chapter, then paragraph. The accessors
 * dereference their optionals unchecked, so they may be used only once SetUp has succeeded.
 */
#pragma once

#include "common/temp_data_home.h"
#include "db/chapters.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/statement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace varno::db::testing {

// A fresh data folder with novels.db and chat.db opened in it, and shortcuts to fill them.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT ends SetUp, and GoogleTest then skips the test body, so no test runs
        // with an unopened database.
        auto novels = open_novels_db();
        ASSERT_TRUE(novels) << novels.error().what;
        m_novels.emplace(std::move(*novels));
        auto chat = open_chat_db();
        ASSERT_TRUE(chat) << chat.error().what;
        m_chat.emplace(std::move(*chat));
    }

    NovelsDb& novels() { return *m_novels; }
    ChatDb& chat() { return *m_chat; }

    std::int64_t add_novel(std::string const& title = "Novel")
    {
        // ASSERT cannot be used in a function that returns a value, so a failed insert is recorded
        // and 0 is returned while the test goes on.
        auto novel = insert_novel(novels(), title, "user", "ar");
        EXPECT_TRUE(novel);
        return novel ? novel->id : 0;
    }
    std::int64_t add_chapter(std::int64_t novel_id, std::int64_t number, std::string const& title = "")
    {
        auto chapter = insert_chapter(novels(), novel_id, number, title);
        EXPECT_TRUE(chapter);
        return chapter ? chapter->id : 0;
    }
    std::int64_t add_paragraph(std::int64_t chapter_id, std::int64_t number, std::string const& text)
    {
        auto paragraph = insert_paragraph(novels(), chapter_id, number, text);
        EXPECT_TRUE(paragraph);
        return paragraph ? paragraph->id : 0;
    }

    // Raw SQL for fixtures; fails the test when SQLite refuses it.
    template<typename Db, typename... Args>
    void sql(Db& db, std::string_view text, Args const&... args)
    {
        auto result = execute(db.connection(), text, args...);
        ASSERT_TRUE(result) << result.error().what;
    }

private:
    // Must stay before the databases: members are destroyed in reverse order, so both are closed
    // before the folder object goes.
    varno::testing::TempDataHome m_home;
    std::optional<NovelsDb> m_novels;
    std::optional<ChatDb> m_chat;
};

// The ids of a JSON array of records, in order.
inline std::vector<std::int64_t> ids_of(nlohmann::json const& records, char const* key = "id")
{
    // A record without the key makes at throw, so it cannot be skipped silently.
    std::vector<std::int64_t> ids;
    for (auto const& record : records)
        ids.push_back(record.at(key).get<std::int64_t>());
    return ids;
}

}
