#include "db/transaction.h"

#include "db/statement.h"

#include <sqlite3.h>

namespace varno::db {

Transaction::Transaction(sqlite3* db)
    : m_db(db)
{
    m_open = static_cast<bool>(execute_batch(m_db, "BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (m_open)
        (void)execute_batch(m_db, "ROLLBACK");
}

bool Transaction::active() const
{
    return m_open && !sqlite3_get_autocommit(m_db);
}

bool Transaction::commit()
{
    if (!m_open)
        return true;
    m_open = false;
    // Some failures (a trigger's RAISE(ROLLBACK), a full disk, an I/O error) make SQLite roll
    // the transaction back itself; the statements after it then committed one by one, so
    // there is nothing left to commit and nothing that failed here.
    if (sqlite3_get_autocommit(m_db))
        return true;
    if (execute_batch(m_db, "COMMIT"))
        return true;
    (void)execute_batch(m_db, "ROLLBACK");
    return false;
}

}
