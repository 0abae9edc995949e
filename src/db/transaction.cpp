#include "db/transaction.h"

#include "db/statement.h"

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

bool Transaction::commit()
{
    if (!m_open)
        return true;
    m_open = false;
    if (execute_batch(m_db, "COMMIT"))
        return true;
    (void)execute_batch(m_db, "ROLLBACK");
    return false;
}

}
