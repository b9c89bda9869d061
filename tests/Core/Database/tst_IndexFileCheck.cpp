/*
 * Builds real files in a temporary folder and passes their paths to the static functions of
 * IndexFileCheck, then judges the answers and what is left on disk. The damage test writes a sound
 * index through DatabaseManager, closes it, spoils the file in one way per data row and asks for a
 * reason. The other tests need no real index: setting aside is tried on small text files, and the
 * folder check on paths where no index exists.
 */
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexFileCheck.h"
#include "support/DatabaseTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace zs;

// The start-up check of the index file, without the program around it: which files it
// finds damaged, and how it sets one aside.
class tst_IndexFileCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString path() const { return m_tmp->filePath(QStringLiteral("index.sqlite")); }

    // A sound index of a few hundred rows, closed, so that no log is left.
    qint64 makeIndex()
    {
        DatabaseManager db(path());
        QList<FileRecord> records;
        for (int i = 0; i < 400; ++i)
            records << test::record("/home/u/folder/file-" + QByteArray::number(i) + ".txt");
        // The order matters: the size is read while db is still open, as db is destroyed only
        // after the return value is computed. Without the checkpoint, rows could still sit in the
        // log and the size would come out too small.
        test::await(db.batchInsert(records));
        test::await(db.checkpoint(std::chrono::milliseconds(1000)));
        return QFileInfo(path()).size();
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees the file an
    // earlier one spoiled; replacing the pointer deletes the previous folder.
    void init() { m_tmp = std::make_unique<QTemporaryDir>(); }

    void damage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("sound") << "sound" << false;
        QTest::newRow("missing") << "missing" << false;
        // SQLite reads a file of zero bytes as an empty database, so this is no damage, unlike a
        // file cut short.
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("cut to half") << "half" << true;
        QTest::newRow("cut to its first page") << "page" << true;
        QTest::newRow("cut inside its header") << "header" << true;
        QTest::newRow("not a database") << "text" << true;
    }
    void damage()
    {
        QFETCH(QString, how);
        QFETCH(bool, damaged);
        const qint64 size = makeIndex();
        // A log left here could still hold pages of the index, and the cuts below would then not
        // be the only change.
        QVERIFY(!QFile::exists(path() + "-wal"));
        QFile file(path());
        if (how == "missing") {
            QVERIFY(file.remove());
        } else if (how == "empty") {
            QVERIFY(file.resize(0));
        } else if (how == "half") {
            QVERIFY(file.resize(size / 2));
        } else if (how == "page") {
            QVERIFY(file.resize(4096));
        } else if (how == "header") {
            // The SQLite header takes 100 bytes, so 50 end in the middle of it.
            QVERIFY(file.resize(50));
        } else if (how == "text") {
            QVERIFY(test::writeFile(path(), "these are not the pages of an index"));
        }
        const std::optional<QString> reason = IndexFileCheck::damage(path());
        QVERIFY2(reason.has_value() == damaged, qPrintable(reason.value_or("sound")));
        if (reason)
            QVERIFY(!reason->isEmpty());
    }

    void setAsideTakesTheLogsAlong()
    {
        QVERIFY(test::writeFile(path(), "main"));
        QVERIFY(test::writeFile(path() + "-wal", "log"));
        QVERIFY(test::writeFile(path() + "-shm", "shared"));
        QVERIFY(test::writeFile(m_tmp->filePath("bookmarks.json"), "[]"));
        const QString first = IndexFileCheck::setAside(path());
        QVERIFY(first.startsWith(path() + ".bad-"));
        QVERIFY(test::writeFile(path(), "again"));
        const QString second = IndexFileCheck::setAside(path());
        QVERIFY(!second.isEmpty() && second != first); // same second, another name
        // Five files: main, log and shared memory from the first call, the lone main file from the
        // second, and the bookmarks.
        QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 5);
        QVERIFY(QFile::exists(first + "-wal") && QFile::exists(first + "-shm"));
        QVERIFY(!QFile::exists(path()) && !QFile::exists(path() + "-wal"));
        QVERIFY(QFile::exists(m_tmp->filePath("bookmarks.json")));
        QCOMPARE(IndexFileCheck::setAside(path()), QString()); // nothing left to move
    }

    void unwritableFolderNamesItAndWhatToDo()
    {
        // Neither new nor deeper exists yet; a folder that can still be created gives no
        // complaint.
        QVERIFY(!IndexFileCheck::unwritableFolder(m_tmp->filePath("new/deeper/index.sqlite")));
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser (the program test covers it)");
        const QString folder = m_tmp->filePath("data");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const std::optional<QString> line =
            IndexFileCheck::unwritableFolder(folder + "/index.sqlite");
        QVERIFY(line && line->contains(folder) && line->contains("XDG_DATA_HOME"));
        // Here the index's own folder is missing and cannot be created, because its parent refuses
        // writes.
        const std::optional<QString> below =
            IndexFileCheck::unwritableFolder(folder + "/Zentrova Search/index.sqlite");
        QVERIFY(below && below->contains(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(tst_IndexFileCheck)
#include "tst_IndexFileCheck.moc"
