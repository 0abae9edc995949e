#pragma once

#include "common/files.h"
#include "db/connection.h"
#include "db/damage.h"
#include "db/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varno::testing {

// Overwrites the root page of `table` in the database file at `path` with bytes no page can hold,
// so that the first read of the table fails with SQLITE_CORRUPT. What the file's log holds must
// already be in the file (closed, or checkpointed).
inline void damage_root_page(std::filesystem::path const& path, char const* table)
{
    std::int64_t root = 0;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        db::ConnectionHandle const reading(raw);
        auto statement = db::Statement::prepare(raw, "SELECT rootpage FROM sqlite_master WHERE name = ?1");
        ASSERT_TRUE(statement && statement->bind(1, table) && statement->step() == db::Step::Row);
        root = statement->int64(0).value_or(0);
    }
    ASSERT_GT(root, 0);
    auto bytes = read_bytes(path);
    std::size_t const page = 4096;
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(root) * page);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((root - 1) * page), page, '\xff');
    write_bytes(path, bytes);
}

// Hears the damage the database layer tells, for the test's life: each (file, reason) in order.
struct DamageTold {
    std::vector<std::pair<std::string, std::string>> told;
    DamageTold()
    {
        db::set_damage_handler([this](std::string const& file, std::string const& reason) { told.emplace_back(file, reason); });
    }
    ~DamageTold() { db::set_damage_handler(nullptr); }
    DamageTold(DamageTold const&) = delete;
    DamageTold& operator=(DamageTold const&) = delete;
};

}
