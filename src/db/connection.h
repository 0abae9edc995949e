#pragma once

#include "common/result.h"

#include <filesystem>
#include <memory>
#include <mutex>

struct sqlite3;

namespace varno::db {

struct CloseConnection {
    void operator()(sqlite3* db) const;
};
using ConnectionHandle = std::unique_ptr<sqlite3, CloseConnection>;

// One open SQLite connection behind a (non-recursive) mutex. The connection is opened
// without SQLite's own mutex, so every use must hold mutex(). Copies of a handle share the
// same connection and lock; the connection closes when the last copy goes.
//
// Locking rule: every database operation takes the lock on entry (std::lock_guard), holds it
// for its whole run, row mapping and deciphering included, and never calls another locking
// operation meanwhile. Command bodies never lock. A std::mutex cannot be left poisoned by an
// earlier failure: a throwing holder releases it while unwinding, so later callers go on.
class DbHandle {
public:
    std::mutex& mutex() const { return m_shared->mutex; }
    sqlite3* connection() const { return m_shared->connection.get(); }

protected:
    explicit DbHandle(ConnectionHandle connection);

private:
    struct Shared {
        std::mutex mutex;
        ConnectionHandle connection;
    };
    std::shared_ptr<Shared> m_shared;
};

// novels.db: novels, chapters, paragraphs, versions, critiques, knowledge.
class NovelsDb : public DbHandle {
public:
    explicit NovelsDb(ConnectionHandle connection)
        : DbHandle(std::move(connection))
    {
    }
};

// chat.db: conversations and their messages.
class ChatDb : public DbHandle {
public:
    explicit ChatDb(ConnectionHandle connection)
        : DbHandle(std::move(connection))
    {
    }
};

// Open (creating folder and file when missing), configure and create the schema of the
// file in the data folder (platform::app_data_dir()). Failure texts: "open novels.db: ..."
// or "init novels schema: ..." (and "open chat.db" / "init chat schema"), followed by
// SQLite's error. A refused file is left as it was: it is checked (readable, writable, not from
// a newer schema, no damaged page in the tables the window reads first), and its schema created
// in one transaction, before any pragma switches its journal mode; a write-ahead log it still
// has is neither merged into it nor deleted when the refused connection closes. A failing
// pragma batch is ignored.
Result<NovelsDb> open_novels_db();
Result<ChatDb> open_chat_db();

// The same on an explicit path (tests, tools).
Result<NovelsDb> open_novels_db_at(std::filesystem::path const& path);
Result<ChatDb> open_chat_db_at(std::filesystem::path const& path);

}
