#include "db/connection.h"

#include "db/damage.h"
#include "db/log.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/word_counts.h"
#include "platform/data_dir.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <system_error>

namespace varno::db {

void CloseConnection::operator()(sqlite3* db) const
{
    forget_connection(db);
    sqlite3_close_v2(db);
}

DbHandle::DbHandle(ConnectionHandle connection)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->connection = std::move(connection);
}

namespace {

struct FileSetup {
    char const* open_failure;
    char const* schema_failure;
    std::string_view pragmas;
    std::string_view schema;
    std::int64_t version;
    // The tables the window reads first, checked for damage before the file is taken.
    std::string_view first_read;
};

constexpr FileSetup novels_setup {
    .open_failure = "open novels.db",
    .schema_failure = "init novels schema",
    .pragmas = schema::novels_pragmas,
    .schema = schema::novels_tables,
    .version = schema::novels_version,
    .first_read = "'novels', 'chapters'",
};

constexpr FileSetup chat_setup {
    .open_failure = "open chat.db",
    .schema_failure = "init chat schema",
    .pragmas = schema::chat_pragmas,
    .schema = schema::chat_tables,
    .version = schema::chat_version,
    .first_read = "'conversations'",
};

std::optional<std::int64_t> read_integer(sqlite3* connection, std::string_view sql, std::string& failure)
{
    auto statement = Statement::prepare(connection, sql);
    if (!statement) {
        failure = statement.error().what;
        return std::nullopt;
    }
    if (statement->step() != Step::Row) {
        failure = sqlite3_errmsg(connection);
        return std::nullopt;
    }
    auto value = statement->int64(0);
    if (!value)
        failure = "an unreadable answer to " + std::string(sql);
    return value;
}

// The least check that finds damaged pages where the window reads first: each of those tables
// that the file holds, with its indexes, walked by PRAGMA quick_check. The rest of the file is
// met as it is read (db/damage.h).
Result<Done> check_first_read(sqlite3* connection, FileSetup const& setup)
{
    auto tables = Statement::prepare(connection,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (" + std::string(setup.first_read) + ")");
    if (!tables)
        return tables.error();
    for (auto step = tables->step(); step != Step::Done; step = tables->step()) {
        if (step == Step::Failed)
            return Error { sqlite3_errmsg(connection) };
        auto check = Statement::prepare(connection, "PRAGMA quick_check(\"" + tables->text(0).value_or("") + "\")");
        if (!check)
            return check.error();
        if (check->step() != Step::Row)
            return Error { sqlite3_errmsg(connection) };
        if (auto answer = check->text(0).value_or(""); answer != "ok")
            return Error { std::string(sqlite3_errstr(SQLITE_CORRUPT)) + ": " + answer };
    }
    return Done {};
}

// What an existing file is, read before anything is written to it: a file that cannot be
// read, cannot be written, or comes from a newer schema is refused and left as it is.
struct FileState {
    std::int64_t version;
    bool has_tables;
};

Result<FileState> inspect_file(sqlite3* connection, FileSetup const& setup)
{
    std::string failure;
    auto version = read_integer(connection, "PRAGMA user_version", failure);
    if (!version)
        return Error { failure };
    auto objects = read_integer(connection, "SELECT count(*) FROM sqlite_master", failure);
    if (!objects)
        return Error { failure };
    if (sqlite3_db_readonly(connection, "main") == 1)
        return Error { sqlite3_errstr(SQLITE_READONLY) };
    if (*version > setup.version) {
        return Error { "the file was written by a newer version of the program (schema version "
            + std::to_string(*version) + "; this version reads up to " + std::to_string(setup.version) + ")" };
    }
    if (auto sound = check_first_read(connection, setup); !sound)
        return sound.error();
    return FileState { .version = *version, .has_tables = *objects > 0 };
}

// Creates what is missing of the schema, and records the version in a file that had no tables,
// all or nothing. A deferred transaction: a file that already holds everything is only read.
Result<Done> create_schema(sqlite3* connection, FileSetup const& setup, FileState const& state)
{
    if (auto begun = execute_batch(connection, "BEGIN"); !begun)
        return begun;
    auto created = execute_batch(connection, setup.schema);
    if (created && !state.has_tables)
        created = execute_batch(connection, "PRAGMA user_version=" + std::to_string(setup.version) + ";");
    if (created)
        created = execute_batch(connection, "COMMIT");
    if (!created && !sqlite3_get_autocommit(connection))
        (void)execute_batch(connection, "ROLLBACK");
    return created;
}

Result<ConnectionHandle> open_file(std::filesystem::path const& path, FileSetup const& setup)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // A write-ahead log the file already has holds its last transactions.
    auto const log = std::filesystem::path(path.string() + "-wal");
    std::error_code no_log;
    auto const log_size = std::filesystem::file_size(log, no_log);
    bool const had_log = !no_log && log_size > 0;

    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    ConnectionHandle connection(raw);
    if (rc != SQLITE_OK) {
        std::string what = connection ? sqlite3_errmsg(connection.get()) : sqlite3_errstr(rc);
        return Error { std::string(setup.open_failure) + ": " + what };
    }
    sqlite3_extended_result_codes(connection.get(), 1);
    sqlite3_busy_timeout(connection.get(), 5000);
    watch_connection(connection.get());
    // Until the file is taken, closing the connection must not merge that log into it, nor
    // delete the log. A log that SQLite makes only now is empty, and goes when a refused
    // connection closes.
    auto keep_log_on_close = [&](bool keep) {
        sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
    };
    keep_log_on_close(had_log);
    auto refuse = [&](char const* stage, Error const& error) {
        // Unwatched first: a refused file's log goes or stays as it was, even when the refusal
        // met damage, which would keep a log made only now.
        forget_connection(connection.get());
        keep_log_on_close(had_log);
        return Error { std::string(stage) + ": " + error.what };
    };

    auto state = inspect_file(connection.get(), setup);
    if (!state)
        return refuse(setup.open_failure, state.error());

    // The schema goes first, in one transaction, and the pragmas only after it: a file whose
    // schema step fails is refused as it was, still in its own journal mode.
    if (auto created = create_schema(connection.get(), setup, *state); !created)
        return refuse(setup.schema_failure, created.error());

    // A failing pragma leaves the connection with whatever settings were reached.
    (void)execute_batch(connection.get(), setup.pragmas);
    keep_log_on_close(false);
    return connection;
}

}

Result<NovelsDb> open_novels_db_at(std::filesystem::path const& path)
{
    auto connection = open_file(path, novels_setup);
    if (!connection)
        return connection.error();
    // Not fatal: without the column the chapter list counts words by deciphering, as before.
    if (auto added = add_word_count_column(connection->get()); !added)
        log_failure("add_word_count_column", added.error());
    return NovelsDb(std::move(*connection));
}

Result<ChatDb> open_chat_db_at(std::filesystem::path const& path)
{
    auto connection = open_file(path, chat_setup);
    if (!connection)
        return connection.error();
    return ChatDb(std::move(*connection));
}

Result<NovelsDb> open_novels_db()
{
    return open_novels_db_at(platform::app_data_dir() / "novels.db");
}

Result<ChatDb> open_chat_db()
{
    return open_chat_db_at(platform::app_data_dir() / "chat.db");
}

}
