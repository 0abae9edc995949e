#include "db/damage.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace varno::db {

namespace {

std::mutex handler_mutex;
DamageHandler damage_handler;

// What every connection to one file shares.
struct FileWatch {
    std::atomic<bool> damaged { false };
};

struct WatchedConnection {
    std::shared_ptr<FileWatch> file;
    std::string key;         // the file's canonical path; empty for a database without a file
    bool recompiled = false; // its statements made to compile again since the damage
};

// The watches of the process. Its mutex is taken last: nothing is locked while it is held, so it
// adds no lock order to the connections' own. Leaked on purpose, so that a connection a thread
// keeps until its end can still leave it.
struct Watches {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FileWatch>, std::less<>> files;
    std::unordered_map<sqlite3*, WatchedConnection> connections;
};

Watches& watches()
{
    static auto* all = new Watches();
    return *all;
}

// A connection met damage before it was watched (one opened outside this layer): it reads only.
FileWatch& damaged_alone()
{
    static auto* watch = [] {
        auto* made = new FileWatch();
        made->damaged = true;
        return made;
    }();
    return *watch;
}

// Until the file is damaged, everything; then reads, and the end of a transaction by rolling it
// back (a COMMIT, or the RELEASE of a savepoint, would write what it holds).
int authorize(void* data, int action, char const* detail, char const*, char const*, char const*)
{
    if (!static_cast<FileWatch const*>(data)->damaged.load(std::memory_order_acquire))
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_TRANSACTION:
        return detail && std::string_view(detail) == "COMMIT" ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_SAVEPOINT:
        return detail && std::string_view(detail) == "RELEASE" ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

// Installing the authorizer again makes every statement of the connection compile again before
// it next runs; the connection's lock must be held.
void recompile_under_authorizer(sqlite3* db, FileWatch* watch)
{
    sqlite3_set_authorizer(db, authorize, watch);
}

// The canonical path of the connection's file, nothing for a database without one. Asks the file
// system: call it outside the watches' lock.
std::optional<std::string> file_key(sqlite3* db)
{
    char const* name = sqlite3_db_filename(db, "main");
    if (!name || !*name)
        return std::nullopt;
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(name, error);
    return error ? std::string(name) : canonical.string();
}

// Marks the file of `db` damaged, and makes the statements of `db` compile again.
void mark_damaged(sqlite3* db)
{
    auto& all = watches();
    std::unique_lock lock(all.mutex);
    if (auto found = all.connections.find(db); found != all.connections.end()) {
        found->second.file->damaged.store(true, std::memory_order_release);
        found->second.recompiled = true;
        FileWatch* watch = found->second.file.get();
        lock.unlock();
        recompile_under_authorizer(db, watch);
        return;
    }
    lock.unlock();
    auto key = file_key(db);
    lock.lock();
    if (key) {
        if (auto found = all.files.find(*key); found != all.files.end()) {
            if (auto watch = found->second.lock())
                watch->damaged.store(true, std::memory_order_release);
        }
    }
    lock.unlock();
    recompile_under_authorizer(db, &damaged_alone());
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

void watch_connection(sqlite3* db)
{
    if (!db)
        return;
    auto key = file_key(db);
    std::shared_ptr<FileWatch> watch;
    {
        auto& all = watches();
        std::lock_guard lock(all.mutex);
        if (key) {
            auto& slot = all.files[*key];
            watch = slot.lock();
            if (!watch) {
                watch = std::make_shared<FileWatch>();
                slot = watch;
            }
        } else {
            watch = std::make_shared<FileWatch>();
        }
        all.connections[db] = WatchedConnection { .file = watch, .key = key.value_or(std::string()) };
    }
    sqlite3_set_authorizer(db, authorize, watch.get());
}

void forget_connection(sqlite3* db)
{
    std::shared_ptr<FileWatch> watch;
    {
        auto& all = watches();
        std::lock_guard lock(all.mutex);
        auto found = all.connections.find(db);
        if (found == all.connections.end())
            return;
        watch = std::move(found->second.file);
        std::string const key = std::move(found->second.key);
        all.connections.erase(found);
        // The last connection to the file: its watch goes with it.
        if (watch.use_count() == 1 && !key.empty())
            all.files.erase(key);
    }
    if (watch->damaged.load(std::memory_order_acquire))
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The flag it reads goes with the watch.
    sqlite3_set_authorizer(db, nullptr, nullptr);
}

void note_failure(sqlite3* db, int code)
{
    if (!db || !is_damage(code))
        return;
    std::string const reason = sqlite3_errmsg(db);
    // Nothing more is written, and what the log holds stays out of the file when it closes.
    // Neither touches the connection's error text, which the caller reads next.
    mark_damaged(db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    char const* file = sqlite3_db_filename(db, "main");
    DamageHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = damage_handler;
    }
    if (handler)
        handler(file ? file : "", reason);
}

void refuse_kept_writes(sqlite3* db)
{
    FileWatch* watch = nullptr;
    {
        auto& all = watches();
        std::lock_guard lock(all.mutex);
        auto found = all.connections.find(db);
        if (found == all.connections.end() || found->second.recompiled
            || !found->second.file->damaged.load(std::memory_order_acquire))
            return;
        found->second.recompiled = true;
        watch = found->second.file.get();
    }
    recompile_under_authorizer(db, watch);
}

}
