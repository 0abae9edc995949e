/*
 * Opens the novels database in a temporary data home for each test and offers raw SQL to fill it
 * and to read single numbers back.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "common/temp_data_home.h"
#include "db/connection.h"
#include "db/statement.h"

namespace varno::io::test {

// A fresh data folder with novels.db opened in it.
class NovelsDbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = db::open_novels_db();
        ASSERT_TRUE(opened) << opened.error().what;
        m_db.emplace(std::move(*opened));
    }

    db::NovelsDb& novels_db() { return *m_db; }

    template<typename... Args>
    void sql(std::string_view text, Args const&... args)
    {
        auto result = db::execute(m_db->connection(), text, args...);
        ASSERT_TRUE(result) << result.error().what << " in " << text;
    }

    template<typename... Args>
    std::optional<std::int64_t> scalar(std::string_view text, Args const&... args)
    {
        auto statement = db::Statement::prepare(m_db->connection(), text);
        // No row and a failed prepare, bind or step all give nullopt, so a broken query cannot
        // pass for a count of 0.
        if (!statement || !statement->bind_all(args...) || statement->step() != db::Step::Row)
            return std::nullopt;
        return statement->int64(0);
    }

    // Read it before the next insert on this connection, which replaces it.
    std::int64_t last_id() { return db::last_insert_id(m_db->connection()); }

    // Declared before the database so that it is destroyed after it.
    varno::testing::TempDataHome m_home;
    std::optional<db::NovelsDb> m_db;
};

}
