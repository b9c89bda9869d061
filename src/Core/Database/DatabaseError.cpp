/*
 * Builds the index store's errors and their two texts. Each factory sets the kind, fills in the
 * values that belong to it and calls finish() last, which stores the diagnostic text for what().
 * Values a kind does not use keep their defaults, so readers should check the kind first. The
 * user's text is put together on request from the same fields.
 */
#include "Core/Database/DatabaseError.h"

namespace zs {

namespace {
// Backslashes are escaped first; in the other order, those added before quotes would be doubled.
// For example, a"b becomes "a\"b" with its outer quotes.
QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}
} // namespace

void DatabaseError::finish()
{
    // what() returns a bare pointer and may not throw, so the bytes are made here and live as long
    // as the error. Fields set after this call would be missing from them.
    m_what = diagnosticText().toUtf8();
}

DatabaseError DatabaseError::openFailed(const QString& path, int code)
{
    DatabaseError e(Kind::openFailed);
    e.m_path = path;
    e.m_code = code;
    e.finish();
    return e;
}

DatabaseError DatabaseError::execFailed(const QString& sql, const QString& message, int code)
{
    DatabaseError e(Kind::execFailed);
    e.m_sql = sql;
    e.m_message = message;
    e.m_code = code;
    e.finish();
    return e;
}

DatabaseError DatabaseError::prepareFailed(const QString& sql, int code)
{
    DatabaseError e(Kind::prepareFailed);
    e.m_sql = sql;
    e.m_code = code;
    e.finish();
    return e;
}

DatabaseError DatabaseError::stepFailed(int code)
{
    DatabaseError e(Kind::stepFailed);
    e.m_code = code;
    e.finish();
    return e;
}

DatabaseError DatabaseError::bindFailed(qint64 index, int code)
{
    DatabaseError e(Kind::bindFailed);
    e.m_index = index;
    e.m_code = code;
    e.finish();
    return e;
}

QString DatabaseError::description() const
{
    const QString code = QString::number(m_code);
    switch (m_kind) {
    case Kind::openFailed:
        return QStringLiteral("无法打开数据库 ") + m_path + QStringLiteral("，错误码：") + code;
    case Kind::execFailed:
        // Shows the message alone; the statement and the code appear in the diagnostic text.
        return QStringLiteral("SQL 执行失败：") + m_message;
    case Kind::prepareFailed:
        return QStringLiteral("SQL 编译失败 (code=") + code + QStringLiteral(")：") + m_sql;
    case Kind::stepFailed:
        return QStringLiteral("SQL 执行步骤失败，错误码：") + code;
    case Kind::bindFailed:
        return QStringLiteral("参数绑定失败 index=") + QString::number(m_index) +
               QStringLiteral("，错误码：") + code;
    }
    return {};
}

QString DatabaseError::diagnosticText() const
{
    const QString code = QString::number(m_code);
    switch (m_kind) {
    case Kind::openFailed:
        // Passing all values to one arg() call replaces them in a single pass, so a "%2" inside a
        // path or an SQL text stays as it is. Chained calls would take it for a placeholder.
        return QStringLiteral("DatabaseError.openFailed(path: %1, code: %2)")
            .arg(quoted(m_path), code);
    case Kind::execFailed:
        return QStringLiteral("DatabaseError.execFailed(sql: %1, message: %2, code: %3)")
            .arg(quoted(m_sql), quoted(m_message), code);
    case Kind::prepareFailed:
        return QStringLiteral("DatabaseError.prepareFailed(sql: %1, code: %2)")
            .arg(quoted(m_sql), code);
    case Kind::stepFailed:
        return QStringLiteral("DatabaseError.stepFailed(code: %1)").arg(code);
    case Kind::bindFailed:
        return QStringLiteral("DatabaseError.bindFailed(index: %1, code: %2)")
            .arg(QString::number(m_index), code);
    }
    // Reached just when the kind is none of the enumerators.
    return {};
}

} // namespace zs
