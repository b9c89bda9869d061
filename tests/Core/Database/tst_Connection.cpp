#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace zs;

namespace {

// Gives the first column of the first row as text, or empty bytes when there is no row. A
// statement that does not prepare yields "error: " with SQLite's message, so a failed comparison
// shows the cause.
QByteArray valueOf(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return "error: " + QByteArray(sqlite3_errmsg(db));
    QByteArray value;
    // The bytes are copied before sqlite3_finalize(), which ends the life of the text SQLite
    // returned.
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

ConnectionRole roleNamed(const QByteArray& name)
{
    if (name == "index")
        return ConnectionRole::index();
    if (name == "fresh file")
        return ConnectionRole::freshFile(16384);
    if (name == "live read")
        return ConnectionRole::liveRead();
    if (name == "copy source")
        return ConnectionRole::copySource();
    if (name == "row scan")
        return ConnectionRole::rowScan();
    if (name == "file check")
        return ConnectionRole::fileCheck();
    if (name == "name loader")
        return ConnectionRole::nameLoader();
    // Any name not matched above ends here, and only the exact text "segments, writing" asks for
    // writing. A new role therefore needs its own branch.
    return ConnectionRole::segments(name == "segments, writing");
}

} // namespace

// Every connection of the index store opens through one type, with its role's flags
// and pragmas: each role reads back what it sets, and writes only where it may.
class tst_Connection : public QObject {
    Q_OBJECT

private slots:
    void roleSetsItsPragmas_data()
    {
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QByteArrayList>("pragmas"); // "name=value" read back
        QTest::addColumn<bool>("writes");
        const QByteArrayList none;
        // Values are written the way SQLite reports them: synchronous as a number, and a negative
        // cache_size in KiB, so -32768 is 32 MiB. The mmap_size is in bytes, 134217728 being 128
        // MiB.
        QTest::newRow("index") << QByteArray("index")
                               << QByteArrayList{"journal_mode=wal",
                                                 "synchronous=1",
                                                 "journal_size_limit=67108864",
                                                 "mmap_size=134217728",
                                                 "cache_size=-32768",
                                                 "temp_store=2",
                                                 "foreign_keys=1",
                                                 "recursive_triggers=1"}
                               << true;
        QTest::newRow("fresh file")
            << QByteArray("fresh file")
            << QByteArrayList{"journal_mode=off",  "synchronous=0", "locking_mode=exclusive",
                              "cache_size=-16384", "temp_store=2",  "recursive_triggers=1"}
            << true;
        QTest::newRow("live read") << QByteArray("live read") << none << true;
        QTest::newRow("copy source") << QByteArray("copy source") << none << false;
        QTest::newRow("row scan") << QByteArray("row scan") << none << false;
        QTest::newRow("file check") << QByteArray("file check") << none << true;
        QTest::newRow("name loader") << QByteArray("name loader")
                                     << QByteArrayList{"mmap_size=0", "cache_size=-512"} << false;
        QTest::newRow("segments, reading") << QByteArray("segments, reading") << none << false;
        QTest::newRow("segments, writing") << QByteArray("segments, writing") << none << true;
    }

    void roleSetsItsPragmas()
    {
        QFETCH(QByteArray, role);
        QFETCH(QByteArrayList, pragmas);
        QFETCH(bool, writes);
        QTemporaryDir dir;
        const QString path = dir.filePath("index.sqlite");
        {
            // Closed again before the role under test opens the file: the fresh file role leaves
            // WAL mode and locks exclusively, which another open connection would prevent.
            Connection made(path, ConnectionRole::index());
            QCOMPARE(sqlite3_exec(made.get(), "CREATE TABLE t(x)", nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        Connection connection(path, roleNamed(role));
        for (const QByteArray& pragma : pragmas) {
            const QByteArrayList parts = pragma.split('=');
            QCOMPARE(valueOf(connection.get(), "PRAGMA " + parts.at(0)), parts.at(1));
        }
        // Tries a real write instead of looking at the open flags, so the row states what the role
        // can do.
        const int rc =
            sqlite3_exec(connection.get(), "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
        QCOMPARE(rc == SQLITE_OK, writes);
    }

    // A file that is not there: made by the index's role only; the others fail with
    // SQLite's code, as an exception or as the values of tryOpen.
    void missingFileIsMadeOnlyByTheIndex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing.sqlite");
        try {
            Connection connection(path, ConnectionRole::fileCheck());
            QFAIL("opened a missing file");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::openFailed);
            QCOMPARE(error.code(), SQLITE_CANTOPEN);
        }
        // Starts as SQLITE_OK, so the comparison below fails unless tryOpen() has stored the code.
        int code = SQLITE_OK;
        QString message;
        QVERIFY(!Connection::tryOpen(QFile::encodeName(path), ConnectionRole::copySource(), &code,
                                     &message));
        QCOMPARE(code, SQLITE_CANTOPEN);
        QVERIFY(!message.isEmpty());
        // Must come last, because this role creates the file that the checks above need to be
        // missing.
        QVERIFY(Connection(path, ConnectionRole::index()));
    }
};

QTEST_GUILESS_MAIN(tst_Connection)
#include "tst_Connection.moc"
