#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

namespace zs {

// One prepared statement, finalized when it goes (or at reset()). Move-only; used on
// its connection's thread. Failures throw DatabaseError.
class Statement {
public:
    Statement() = default;
    // Prepares `sql` on `db`. Throws DatabaseError::prepareFailed.
    Statement(sqlite3* db, const char* sql);
    Statement(sqlite3* db, const QByteArray& sql) : Statement(db, sql.constData()) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares without throwing: an empty statement when it fails, with SQLite's code
    // in `code`.
    static Statement tryPrepare(sqlite3* db, const char* sql, int* code);

    sqlite3_stmt* get() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }
    // Finalizes it now; then it is empty.
    void reset();

    // Text is bound as the bytes it is, copied by SQLite. Throw DatabaseError::bindFailed.
    void bindBytes(int index, QByteArrayView bytes);
    void bindInt64(int index, qint64 value);
    // Steps once and resets; a row is no failure. Throws DatabaseError::stepFailed.
    void run();

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace zs
