#include "Core/Database/IndexFileCheck.h"

#include "Core/Database/Connection.h"
#include "Core/Database/Statement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::IndexFileCheck {

namespace {

constexpr qsizetype kHeaderSize = 100;

quint32 bigEndian(const unsigned char* bytes, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::optional<qint64> fileSize(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
}

// What the first 100 bytes and the length of the file say.
std::optional<QString> headerDamage(const QByteArray& file, qint64 size)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt; // unreadable is not damage; opening it says what is wrong
    unsigned char header[kHeaderSize];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (n != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        return QStringLiteral("it is not an SQLite database");
    quint32 pageSize = bigEndian(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("its header gives an impossible page size");
    // Pages newer than the file itself may wait in the log; only without one must the
    // file hold every page its header counts.
    const std::optional<qint64> logSize = fileSize(file + "-wal");
    if (logSize && *logSize > 0)
        return std::nullopt;
    // The page count is valid only while the change counter equals the number it was
    // written with.
    const quint32 pageCount = bigEndian(header + 28, 4);
    if (bigEndian(header + 24, 4) != bigEndian(header + 92, 4) || pageCount == 0)
        return std::nullopt;
    const qint64 expected = qint64(pageCount) * pageSize;
    if (size < expected)
        return QStringLiteral("it is cut short: %1 of its %2 bytes are there")
            .arg(size)
            .arg(expected);
    return std::nullopt;
}

// Runs `sql`, stepping through every row; the SQLite error text when it fails.
std::optional<QString> readAll(sqlite3* db, const char* sql, int* code)
{
    int rc = SQLITE_OK;
    const Statement statement = Statement::tryPrepare(db, sql, &rc);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc == SQLITE_OK || rc == SQLITE_DONE)
        return std::nullopt;
    *code = rc;
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

bool isDamageCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<QString> damage(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const std::optional<qint64> size = fileSize(file);
    if (!size || *size == 0)
        return std::nullopt; // a new index is made there
    if (std::optional<QString> reason = headerDamage(file, *size))
        return reason;

    int rc = SQLITE_OK;
    QString message;
    const Connection connection =
        Connection::tryOpen(file, ConnectionRole::fileCheck(), &rc, &message);
    if (!connection)
        return isDamageCode(rc) ? std::optional<QString>(message) : std::nullopt;
    sqlite3* db = connection.get();
    // The schema, then the first and last leaves of the rows and of the path index: the
    // pages a cut or overwritten end of the file takes first.
    static const char* const kReads[] = {
        "SELECT * FROM sqlite_schema",
        "SELECT min(id) FROM files",
        "SELECT max(id) FROM files",
        "SELECT path FROM files ORDER BY path LIMIT 1",
        "SELECT path FROM files ORDER BY path DESC LIMIT 1",
    };
    std::optional<QString> found;
    for (const char* sql : kReads) {
        int code = SQLITE_OK;
        if (const std::optional<QString> error = readAll(db, sql, &code)) {
            // A missing table is an index from before a schema step, not damage.
            if (isDamageCode(code))
                found = *error;
            break;
        }
    }
    return found;
}

QString setAside(const QString& path)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) != 0)
        return {};
    // The log holds pages of that file and only of that one; the shared-memory index is
    // rebuilt from the log.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray log = from + suffix;
        if (::rename(log.constData(), (to + suffix).constData()) != 0 && errno != ENOENT)
            ::unlink(log.constData());
    }
    return target;
}

std::optional<QString> unwritableFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString existing = folder;
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing || QFileInfo::exists(existing))
            return std::nullopt; // not a folder at all: making it says why
        existing = parent;
    }
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    if (existing == folder)
        return QStringLiteral("the data folder %1 cannot be written (%2): make it writable "
                              "(chmod u+rwx on it) or point XDG_DATA_HOME at a writable folder")
            .arg(QDir::toNativeSeparators(folder), reason);
    return QStringLiteral("the data folder %1 cannot be made, because %2 cannot be written "
                          "(%3): make that writable or point XDG_DATA_HOME at a writable folder")
        .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(existing), reason);
}

} // namespace zs::IndexFileCheck
