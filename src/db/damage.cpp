#include "db/damage.h"

#include <sqlite3.h>

#include <mutex>

namespace varno::db {

namespace {

std::mutex handler_mutex;
DamageHandler damage_handler;

// Lets a damaged file's connection read and end its transactions, nothing else.
int only_reads(void*, int action, char const*, char const*, char const*, char const*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

}

void set_damage_handler(DamageHandler handler)
{
    std::lock_guard lock(handler_mutex);
    damage_handler = std::move(handler);
}

bool is_damage(int code)
{
    int const primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void note_failure(sqlite3* db, int code)
{
    if (!db || !is_damage(code))
        return;
    std::string const reason = sqlite3_errmsg(db);
    // Nothing more is written, and what the log holds stays out of the file when it closes.
    // Neither call touches the connection's error text, which the caller reads next.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_set_authorizer(db, only_reads, nullptr);
    char const* file = sqlite3_db_filename(db, "main");
    DamageHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = damage_handler;
    }
    if (handler)
        handler(file ? file : "", reason);
}

}
