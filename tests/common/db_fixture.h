/*
 * Gives each database test its own data folder with two open databases in it. The TempDataHome
 * member redirects the data folder while the fixture is constructed, SetUp then opens both
 * databases there, and the helpers work on them from that point on. Inserts go through the db
 * layer's own functions, while sql and the scalar readers take raw SQL, so a test can look at
 * stored rows apart from the code that wrote them.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::testing {

// A fresh data folder with novels.db and chat.db opened in it, shortcuts to fill them and raw
// SQL to read them back.
class DbTest : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so GoogleTest skips the test body and the accessors below are
    // not reached with an empty optional.
    void SetUp() override
    {
        auto novels = db::open_novels_db();
        ASSERT_TRUE(novels) << novels.error().what;
        m_novels.emplace(std::move(*novels));
        auto chat = db::open_chat_db();
        ASSERT_TRUE(chat) << chat.error().what;
        m_chat.emplace(std::move(*chat));
    }

    // Dereferences without a check, so it is valid only once SetUp has succeeded; the constructor
    // of a derived fixture is too early.
    db::NovelsDb& novels() { return *m_novels; }
    db::ChatDb& chat() { return *m_chat; }

    // EXPECT lets the test go on after a failed insert, so the id returned is then 0. The chapter
    // and paragraph helpers do the same.
    std::int64_t add_novel(std::string const& title = "Novel")
    {
        auto novel = db::insert_novel(novels(), title, "user", "ar");
        EXPECT_TRUE(novel);
        return novel ? novel->id : 0;
    }
    std::int64_t add_chapter(std::int64_t novel_id, std::int64_t number, std::string const& title = "")
    {
        auto chapter = db::insert_chapter(novels(), novel_id, number, title);
        EXPECT_TRUE(chapter);
        return chapter ? chapter->id : 0;
    }
    std::int64_t add_paragraph(std::int64_t chapter_id, std::int64_t number, std::string const& text)
    {
        auto paragraph = db::insert_paragraph(novels(), chapter_id, number, text);
        EXPECT_TRUE(paragraph);
        return paragraph ? paragraph->id : 0;
    }

    // Raw SQL for fixtures, on novels.db or on the database given; fails the test when SQLite
    // refuses it.
    template<typename... Args>
    void sql(std::string_view text, Args const&... args)
    {
        sql(novels(), text, args...);
    }
    template<typename Db, typename... Args>
        requires requires(Db& db) { db.connection(); }
    // The constraint keeps plain text out of this overload. Without it, sql("DELETE ... ?1", "x")
    // would bind the literal to Db as the closer match and run "x" as the statement.
    void sql(Db& db, std::string_view text, Args const&... args)
    {
        auto result = db::execute(db.connection(), text, args...);
        // ASSERT returns from this helper alone; the calling test runs on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(result) << result.error().what << " in " << text;
    }

    // The first column of the first row of a query on novels.db.
    template<typename... Args>
    std::optional<std::int64_t> scalar(std::string_view text, Args const&... args)
    {
        // An empty result means either no row or a query that failed to prepare, bind or step; the
        // test is not failed for it.
        auto statement = first_row(text, args...);
        return statement ? statement->int64(0) : std::nullopt;
    }
    template<typename... Args>
    std::optional<std::string> scalar_text(std::string_view text, Args const&... args)
    {
        auto statement = first_row(text, args...);
        return statement ? statement->text(0) : std::nullopt;
    }
    template<typename... Args>
    std::optional<db::Bytes> scalar_blob(std::string_view text, Args const&... args)
    {
        auto statement = first_row(text, args...);
        return statement ? statement->blob(0) : std::nullopt;
    }

    // SQLite keeps this id per connection, so inserts into chat.db do not change it.
    std::int64_t last_id() { return db::last_insert_id(novels().connection()); }

private:
    template<typename... Args>
    std::optional<db::Statement> first_row(std::string_view text, Args const&... args)
    {
        auto statement = db::Statement::prepare(novels().connection(), text);
        if (!statement || !statement->bind_all(args...) || statement->step() != db::Step::Row)
            return std::nullopt;
        // The statement leaves still standing on its row, which lets the caller read column 0
        // before it is destroyed.
        return std::move(*statement);
    }

    // Declared first, so destroyed last: both databases are closed before their folder is removed.
    TempDataHome m_home;
    std::optional<db::NovelsDb> m_novels;
    std::optional<db::ChatDb> m_chat;
};

// The ids of a JSON array of records, in order.
inline std::vector<std::int64_t> ids_of(nlohmann::json const& records, char const* key = "id")
{
    std::vector<std::int64_t> ids;
    // A record without the key makes at() throw; an empty array gives an empty list.
    for (auto const& record : records)
        ids.push_back(record.at(key).get<std::int64_t>());
    return ids;
}

}
