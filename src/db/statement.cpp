/*
 * Wraps the SQLite C calls that compile, bind, step and read a statement, so that callers get
 * results and optionals instead of codes and raw pointers. A statement is prepared, bound,
 * stepped, read while it stands on a row, and reset to run again. Failures to prepare, to step or
 * to run a batch are passed to note_failure with their code, while a refused bind only answers
 * false. The column readers check index and storage class before they touch a value.
 */
#include "db/statement.h"

#include "db/damage.h"

#include <sqlite3.h>

namespace varno::db {

void FinalizeStatement::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql)
{
    sqlite3_stmt* raw = nullptr;
    // The length is passed, so `sql` needs no terminating zero. The null tail pointer means that
    // text after the first statement is ignored.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    StatementHandle handle(raw);
    // SQLite answers SQLITE_OK with a null statement when the text is empty or only a comment;
    // that counts as a failure too, so a Statement made here holds a real handle.
    if (rc != SQLITE_OK || !handle) {
        note_failure(db, rc);
        return Error { "prepare: " + error_text(db) };
    }
    return Statement(std::move(handle));
}

bool Statement::bind(int index, std::int64_t value)
{
    return sqlite3_bind_int64(m_handle.get(), index, value) == SQLITE_OK;
}

bool Statement::bind(int index, std::string_view text)
{
    return sqlite3_bind_text64(m_handle.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
               SQLITE_UTF8)
        == SQLITE_OK;
}

bool Statement::bind(int index, std::span<std::uint8_t const> blob)
{
    // A null pointer would bind NULL: an empty blob must stay a (zero-length) blob.
    static constexpr std::uint8_t empty = 0;
    // The size passed below is still 0, so the placeholder byte is never read.
    void const* data = blob.empty() ? &empty : blob.data();
    return sqlite3_bind_blob64(m_handle.get(), index, data, blob.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bind_null(int index)
{
    return sqlite3_bind_null(m_handle.get(), index) == SQLITE_OK;
}

Step Statement::step()
{
    // A statement that writes, compiled before its file was found damaged, compiles again first
    // and is refused then.
    if (!sqlite3_stmt_readonly(m_handle.get()))
        refuse_kept_writes(sqlite3_db_handle(m_handle.get()));
    int const rc = sqlite3_step(m_handle.get());
    switch (rc) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    // Every other code, SQLITE_BUSY included, is a failure. A statement from sqlite3_prepare_v2
    // gives the specific code from the step itself, so no reset is needed to learn it.
    default:
        note_failure(sqlite3_db_handle(m_handle.get()), rc);
        return Step::Failed;
    }
}

void Statement::reset()
{
    // The code returned here only repeats the failure of the last step, which step() has already
    // reported.
    sqlite3_reset(m_handle.get());
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_handle.get());
}

bool Statement::valid_column(int column) const
{
    // SQLite leaves reading a column outside the range undefined, so the readers ask here first.
    // With three columns, 0 to 2 pass.
    return column >= 0 && column < column_count();
}

bool Statement::is_null(int column) const
{
    // Also false for a column out of range, so false alone does not prove that there is a value.
    return valid_column(column) && sqlite3_column_type(m_handle.get(), column) == SQLITE_NULL;
}

std::optional<std::int64_t> Statement::int64(int column) const
{
    // One call into the statement, then its value read: each column call costs a lock and a check.
    sqlite3_value* value = valid_column(column) ? sqlite3_column_value(m_handle.get(), column) : nullptr;
    // No conversion: a REAL 3.0 reads as nullopt, not as 3.
    if (!value || sqlite3_value_type(value) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_value_int64(value);
}

std::optional<std::string> Statement::text(int column) const
{
    // The type is asked before the text, because sqlite3_column_text may convert the value and
    // change what the type call answers.
    if (!valid_column(column) || sqlite3_column_type(m_handle.get(), column) != SQLITE_TEXT)
        return std::nullopt;
    auto const* data = reinterpret_cast<char const*>(sqlite3_column_text(m_handle.get(), column));
    // Asked after the text call, so that it counts the bytes of the UTF-8 form just fetched.
    int size = sqlite3_column_bytes(m_handle.get(), column);
    if (!data)
        return std::string();
    return std::string(data, static_cast<std::size_t>(size));
}

std::optional<Bytes> Statement::blob(int column) const
{
    if (!valid_column(column) || sqlite3_column_type(m_handle.get(), column) != SQLITE_BLOB)
        return std::nullopt;
    auto const* data = static_cast<std::uint8_t const*>(sqlite3_column_blob(m_handle.get(), column));
    int size = sqlite3_column_bytes(m_handle.get(), column);
    // SQLite gives a null pointer for a zero-length blob, which is a value and must not read as
    // nullopt.
    if (!data)
        return Bytes();
    return Bytes(data, data + size);
}

std::optional<std::span<std::uint8_t const>> Statement::blob_view(int column) const
{
    sqlite3_value* value = valid_column(column) ? sqlite3_column_value(m_handle.get(), column) : nullptr;
    if (!value || sqlite3_value_type(value) != SQLITE_BLOB)
        return std::nullopt;
    auto const* data = static_cast<std::uint8_t const*>(sqlite3_value_blob(value));
    int size = sqlite3_value_bytes(value);
    if (!data)
        return std::span<std::uint8_t const>();
    return std::span<std::uint8_t const>(data, static_cast<std::size_t>(size));
}

Result<Done> execute_batch(sqlite3* db, std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a view does not promise.
    std::string owned(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db, owned.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Copied before the message is freed; SQLite may leave the message null, and then the
        // connection's own text serves.
        std::string what = message ? message : error_text(db);
        sqlite3_free(message);
        note_failure(db, rc);
        return Error { std::move(what) };
    }
    return Done {};
}

std::int64_t last_insert_id(sqlite3* db)
{
    return sqlite3_last_insert_rowid(db);
}

std::int64_t changed_rows(sqlite3* db)
{
    // Counts the latest INSERT, UPDATE or DELETE. Other statements leave the older count standing,
    // so read it right after the write.
    return sqlite3_changes64(db);
}

std::string error_text(sqlite3* db)
{
    return sqlite3_errmsg(db);
}

}
