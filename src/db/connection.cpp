#include "db/connection.h"

#include "db/log.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/word_counts.h"
#include "platform/data_dir.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace varno::db {

void CloseConnection::operator()(sqlite3* db) const
{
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
};

constexpr FileSetup novels_setup {
    .open_failure = "open novels.db",
    .schema_failure = "init novels schema",
    .pragmas = schema::novels_pragmas,
    .schema = schema::novels_tables,
};

constexpr FileSetup chat_setup {
    .open_failure = "open chat.db",
    .schema_failure = "init chat schema",
    .pragmas = schema::chat_pragmas,
    .schema = schema::chat_tables,
};

Result<ConnectionHandle> open_file(std::filesystem::path const& path, FileSetup const& setup)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);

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

    // A failing pragma leaves the connection with whatever settings were reached.
    (void)execute_batch(connection.get(), setup.pragmas);

    if (auto created = execute_batch(connection.get(), setup.schema); !created)
        return Error { std::string(setup.schema_failure) + ": " + created.error().what };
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
