#pragma once

#include "common/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace varno::db {

using Bytes = std::vector<std::uint8_t>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

enum class Step { Row, Done, Failed };

// One compiled SQL statement: the only code that binds, steps and reads columns.
// Never shared between threads; use it under the lock of the connection it was prepared on.
// Parameters are numbered from 1 (?1, ?2, ...), columns from 0. Nothing here throws.
class Statement {
public:
    // Compiles the first statement of `sql`. Fails with the connection's error text.
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    // Each bind returns false when SQLite refuses it. Text and blobs are copied
    // (SQLITE_TRANSIENT), so temporaries are safe.
    bool bind(int index, std::int64_t value);
    bool bind(int index, int value) { return bind(index, std::int64_t { value }); }
    bool bind(int index, std::string_view text);
    bool bind(int index, char const* text) { return bind(index, std::string_view(text)); }
    bool bind(int index, std::string const& text) { return bind(index, std::string_view(text)); }
    bool bind(int index, std::span<std::uint8_t const> blob);
    bool bind(int index, Bytes const& blob) { return bind(index, std::span<std::uint8_t const>(blob)); }
    bool bind_null(int index);
    template<typename T>
    bool bind(int index, std::optional<T> const& value)
    {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Binds every argument in order as ?1, ?2, ...; false at the first refusal.
    template<typename... Args>
    bool bind_all(Args const&... args)
    {
        int index = 0;
        return (bind(++index, args) && ...);
    }

    Step step();
    // Makes the statement ready to step again from the start; its bindings stay until bound anew.
    void reset();

    // Column readers by storage class: each answers nullopt when the column is out of range
    // or holds any other storage class (NULL included). No conversion between classes.
    std::optional<std::int64_t> int64(int column) const;
    std::optional<std::string> text(int column) const;
    std::optional<Bytes> blob(int column) const;
    // As blob() without the copy: the bytes stay valid only until the next step, reset or
    // read of the same column as another class.
    std::optional<std::span<std::uint8_t const>> blob_view(int column) const;
    bool is_null(int column) const;
    int column_count() const;

private:
    explicit Statement(StatementHandle handle)
        : m_handle(std::move(handle))
    {
    }
    bool valid_column(int column) const;

    StatementHandle m_handle;
};

// Runs one statement with its parameters to the end and answers the number of rows it changed.
// A refused prepare, bind or step is an error carrying the connection's text.
template<typename... Args>
Result<std::int64_t> execute(sqlite3* db, std::string_view sql, Args const&... args);

// Runs one statement as execute does and answers whether it changed a row; a failure is false
// (the write of one row by its id: it was there and is written, or nothing happened).
template<typename... Args>
bool execute_changed_row(sqlite3* db, std::string_view sql, Args const&... args);

// Runs a batch of statements separated by semicolons (sqlite3_exec); rows are ignored.
Result<Done> execute_batch(sqlite3* db, std::string_view sql);

std::int64_t last_insert_id(sqlite3* db);
std::int64_t changed_rows(sqlite3* db);
std::string error_text(sqlite3* db);

template<typename... Args>
Result<std::int64_t> execute(sqlite3* db, std::string_view sql, Args const&... args)
{
    auto statement = Statement::prepare(db, sql);
    if (!statement)
        return statement.error();
    if (!statement->bind_all(args...))
        return Error { "bind: " + error_text(db) };
    if (statement->step() == Step::Failed)
        return Error { "step: " + error_text(db) };
    return changed_rows(db);
}

template<typename... Args>
bool execute_changed_row(sqlite3* db, std::string_view sql, Args const&... args)
{
    auto changed = execute(db, sql, args...);
    return changed && *changed > 0;
}

}

namespace varno::db {

// The single row whose id is the connection's last inserted row id, mapped by `read`
// (the read-back after an insert; `sql` binds that id as ?1). Call under the lock.
template<typename Mapper>
auto read_back(sqlite3* db, Mapper read, std::string_view sql)
    -> Result<typename std::invoke_result_t<Mapper, Statement const&>::value_type>
{
    auto statement = Statement::prepare(db, sql);
    if (!statement)
        return statement.error();
    if (!statement->bind(1, last_insert_id(db)))
        return Error { "read-back bind: " + error_text(db) };
    if (statement->step() != Step::Row)
        return Error { "read-back: no row: " + error_text(db) };
    auto record = read(*statement);
    if (!record)
        return Error { "read-back: unreadable row" };
    return std::move(*record);
}

}
