/*
 * Owns one SQLite statement handle, which is either null or held by a single object. tryPrepare
 * does the preparing and reports failure through a code, which the constructor turns into an
 * exception. Moves leave the source null, so a handle is finalized once.
 */
#include "Core/Database/Statement.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"

#include <sqlite3.h>
#include <utility>

namespace zs {

Statement::Statement(sqlite3* db, const char* sql)
{
    int code = SQLITE_OK;
    *this = tryPrepare(db, sql, &code);
    // Tests the handle, not the code: for an empty text the code is still SQLITE_OK.
    if (!m_statement)
        throw DatabaseError::prepareFailed(QString::fromUtf8(sql), code);
}

Statement Statement::tryPrepare(sqlite3* db, const char* sql, int* code)
{
    Statement prepared;
    *code = sqlite3_prepare_v2(db, sql, -1, &prepared.m_statement, nullptr);
    if (*code != SQLITE_OK || !prepared.m_statement)
        prepared.reset(); // an empty text prepares to no statement: a failure here
    return prepared;
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this check, a self-move would finalize the handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void Statement::reset()
{
    sqlite3_finalize(std::exchange(m_statement, nullptr));
}

void Statement::bindBytes(int index, QByteArrayView bytes)
{
    zs::bindBytes(m_statement, index, bytes);
}

void Statement::bindInt64(int index, qint64 value)
{
    zs::bindInt64(m_statement, index, value);
}

void Statement::run()
{
    const int rc = sqlite3_step(m_statement);
    // Resetting before the check leaves the statement ready for another run even when the step
    // failed.
    sqlite3_reset(m_statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DatabaseError::stepFailed(rc);
}

} // namespace zs
