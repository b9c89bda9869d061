#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/Statement.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace zs;

// The one prepared-statement type of the index store.
class tst_Statement : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    Connection m_db;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = Connection(m_dir->filePath("index.sqlite"), ConnectionRole::index());
        QCOMPARE(sqlite3_exec(m_db.get(), "CREATE TABLE t(x TEXT UNIQUE, n INTEGER)", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
    }
    void cleanup()
    {
        m_db = Connection();
        m_dir.reset();
    }

    // A statement that is still prepared keeps its connection from closing (and so a
    // bring-in from renaming): it goes exactly once, with whichever owner holds it last.
    void theLastOwnerFinalizesIt()
    {
        Statement first(m_db.get(), "SELECT 1");
        Statement moved = std::move(first);
        QVERIFY(!first);
        QVERIFY(moved);
        Statement assigned;
        assigned = std::move(moved);
        QVERIFY(!moved);
        QVERIFY(!m_db.tryClose());
        assigned.reset();
        QVERIFY(!assigned);
        QVERIFY(m_db.tryClose());
    }

    void failureCarriesSQLitesCode_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("code");
        QTest::newRow("syntax") << QByteArray("SELEC 1") << SQLITE_ERROR;
        QTest::newRow("no such table") << QByteArray("SELECT * FROM nothing") << SQLITE_ERROR;
        QTest::newRow("no statement in the text") << QByteArray("  ") << SQLITE_OK;
    }

    void failureCarriesSQLitesCode()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, code);
        try {
            Statement statement(m_db.get(), sql);
            QFAIL("prepared");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::prepareFailed);
            QCOMPARE(error.sql(), QString::fromUtf8(sql));
            QCOMPARE(error.code(), code);
        }
        int found = -1;
        QVERIFY(!Statement::tryPrepare(m_db.get(), sql.constData(), &found));
        QCOMPARE(found, code);
    }

    // run() steps once and resets, so that the statement runs again with new values;
    // a row is no failure, a failed step throws and leaves it usable.
    void runStepsOnceAndResets()
    {
        Statement insert(m_db.get(), "INSERT INTO t(x, n) VALUES (?, ?)");
        for (qint64 n : {1, 2}) {
            insert.bindBytes(1, QByteArray("row") + QByteArray::number(n));
            insert.bindInt64(2, n);
            insert.run();
        }
        insert.bindBytes(1, "row1");
        try {
            insert.run();
            QFAIL("a duplicate went in");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::stepFailed);
            QCOMPARE(error.code() & 0xff, SQLITE_CONSTRAINT);
        }
        insert.bindBytes(1, "row3");
        insert.run();
        Statement count(m_db.get(), "SELECT count(*), sum(n) FROM t");
        count.run();
        QCOMPARE(sqlite3_step(count.get()), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int64(count.get(), 0), qint64{3});
        QCOMPARE(sqlite3_column_int64(count.get(), 1), qint64{5});
    }
};

QTEST_GUILESS_MAIN(tst_Statement)
#include "tst_Statement.moc"
