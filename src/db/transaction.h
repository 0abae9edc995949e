#pragma once

struct sqlite3;

namespace varno::db {

// Holds a multi-statement write together so that a crash or a failed final statement never
// leaves half an edit on disk. Begins at construction (BEGIN IMMEDIATE); rolls back in the
// destructor unless committed. Use under the connection's lock. When BEGIN itself fails
// (another process holds the file past the busy timeout), the statements run one by one as
// they would without it, and commit() answers true.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;

    // False when COMMIT fails; the transaction is then rolled back. True when SQLite has
    // already ended the transaction itself: the statements after that committed on their own.
    bool commit();

    // Whether the transaction holds the statements run so far: it began, and SQLite has not
    // rolled it back itself after a failure.
    bool active() const;

private:
    sqlite3* m_db;
    bool m_open { false };
};

}
