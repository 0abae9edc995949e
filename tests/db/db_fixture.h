/*
 * Gives each test its own temporary data folder with an open novels database, and helpers that run
 * SQL on it. SetUp opens the database before the test body, sql() writes rows, and the scalar
 * helpers read one value back for comparison.
 */
#pragma once

#include "common/temp_data_home.h"
#include "db/connection.h"
#include "db/statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace varno::db::testing {

// A fresh data folder with novels.db opened in it.
class NovelsDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open_novels_db();
        // A fatal failure here makes gtest skip the test body, so db() is not reached with m_db
        // empty.
        ASSERT_TRUE(opened) << opened.error().what;
        m_db.emplace(std::move(*opened));
    }

    NovelsDb& db() { return *m_db; }

    // Runs raw SQL for fixtures; fails the test when SQLite refuses it.
    template<typename... Args>
    void sql(std::string_view text, Args const&... args)
    {
        auto result = execute(db().connection(), text, args...);
        // The assertion returns from this helper only: the test body goes on after a refused
        // statement, with the test marked as failed.
        ASSERT_TRUE(result) << result.error().what;
    }

    // The first column of the first row as an integer.
    template<typename... Args>
    std::optional<std::int64_t> scalar(std::string_view text, Args const&... args)
    {
        // A failed prepare, a failed bind and an empty result all give nullopt, so comparing with
        // a number, even 0, fails in each case.
        auto statement = Statement::prepare(db().connection(), text);
        if (!statement || !statement->bind_all(args...) || statement->step() != Step::Row)
            return std::nullopt;
        return statement->int64(0);
    }

    template<typename... Args>
    std::optional<std::string> scalar_text(std::string_view text, Args const&... args)
    {
        auto statement = Statement::prepare(db().connection(), text);
        if (!statement || !statement->bind_all(args...) || statement->step() != Step::Row)
            return std::nullopt;
        return statement->text(0);
    }

    template<typename... Args>
    std::optional<Bytes> scalar_blob(std::string_view text, Args const&... args)
    {
        auto statement = Statement::prepare(db().connection(), text);
        if (!statement || !statement->bind_all(args...) || statement->step() != Step::Row)
            return std::nullopt;
        return statement->blob(0);
    }

    // Declared before m_db and so destroyed after it: the database object goes before its folder.
    varno::testing::TempDataHome m_home;
    std::optional<NovelsDb> m_db;
};

}
