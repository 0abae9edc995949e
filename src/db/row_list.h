#pragma once

#include "common/result.h"
#include "db/statement.h"

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace varno::db {

// Prepares `sql` and binds `args` as ?1, ?2, ...; an error names `operation`.
template<typename... Args>
Result<Statement> prepare_bound(sqlite3* db, std::string_view operation, std::string_view sql, Args const&... args)
{
    auto statement = Statement::prepare(db, sql);
    if (!statement)
        return Error { std::string(operation) + ": " + statement.error().what };
    if (!statement->bind_all(args...))
        return Error { std::string(operation) + ": bind: " + error_text(db) };
    return statement;
}

// Steps to the end, mapping each row with `read`: an unreadable row is left out, a failed
// step ends the list with the rows read so far.
template<typename Mapper>
auto collect_rows(Statement& statement, Mapper read)
    -> std::vector<typename std::invoke_result_t<Mapper, Statement const&>::value_type>
{
    std::vector<typename std::invoke_result_t<Mapper, Statement const&>::value_type> rows;
    while (statement.step() == Step::Row) {
        if (auto row = read(std::as_const(statement)))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// prepare_bound, then collect_rows.
template<typename Mapper, typename... Args>
auto list_rows(sqlite3* db, std::string_view operation, Mapper read, std::string_view sql, Args const&... args)
    -> Result<std::vector<typename std::invoke_result_t<Mapper, Statement const&>::value_type>>
{
    auto statement = prepare_bound(db, operation, sql, args...);
    if (!statement)
        return statement.error();
    return collect_rows(*statement, read);
}

}
