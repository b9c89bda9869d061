#pragma once

#include "Core/Support/ErrorDescription.h"

#include <exception>
#include <QByteArray>
#include <QString>

namespace zs {

// The one error type of the index store. `description()` is the text users see (the
// search error in the status bar, a failed rebuild); `diagnosticText()` names the case
// and its values for logs and fatal messages. `what()` is the diagnostic text in UTF-8.
class DatabaseError : public DescribedError {
public:
    enum class Kind { openFailed, execFailed, prepareFailed, stepFailed, bindFailed };

    static DatabaseError openFailed(const QString& path, int code);
    static DatabaseError execFailed(const QString& sql, const QString& message, int code);
    static DatabaseError prepareFailed(const QString& sql, int code);
    static DatabaseError stepFailed(int code);
    static DatabaseError bindFailed(qint64 index, int code);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }       // openFailed
    const QString& sql() const { return m_sql; }         // execFailed, prepareFailed
    const QString& message() const { return m_message; } // execFailed
    qint64 index() const { return m_index; }             // bindFailed
    int code() const { return m_code; }                  // every case

    QString description() const override;
    QString diagnosticText() const override;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    explicit DatabaseError(Kind kind) : m_kind(kind) {}
    void finish();

    Kind m_kind;
    QString m_path;
    QString m_sql;
    QString m_message;
    qint64 m_index = 0;
    int m_code = 0;
    QByteArray m_what;
};

} // namespace zs
