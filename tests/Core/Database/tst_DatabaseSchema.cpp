/*
 * Opens real index files through DatabaseManager and checks what ends up on disk, from the schema
 * and journal mode to the access modes, and which error a bad path raises. SqliteProbe reads the
 * same file beside the manager, so the schema checks do not rest on the manager's own answers. The
 * two constants below must together name exactly what sqlite_master holds, so a schema change has
 * to be repeated there. The default location and access mode tests change process-wide state, the
 * environment and the umask. The description tests need no database and build their errors
 * directly.
 */
#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "support/DatabaseTestSupport.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace zs;
using zs::test::SqliteProbe;

namespace {

// The objects a set-up must create, as written by their author (the stored form drops
// "IF NOT EXISTS"); the rest of sqlite_master is SQLite's and FTS5's own.
const QList<QPair<QByteArray, QByteArray>> kExpectedSql = {
    {"files", "CREATE TABLE IF NOT EXISTS files (\n    id      INTEGER PRIMARY KEY AUTOINCREMENT,\n"
              "    name    TEXT    NOT NULL,\n    path    TEXT    NOT NULL,\n"
              "    size    INTEGER NOT NULL DEFAULT 0,\n    mtime   INTEGER NOT NULL DEFAULT 0,\n"
              "    kind    INTEGER NOT NULL DEFAULT 0,\n    inode   INTEGER NOT NULL DEFAULT 0,\n"
              "    UNIQUE(path)\n) STRICT"},
    {"files_fts",
     "CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5 (\n    name,\n    path,\n"
     "    content = files,\n    content_rowid = id,\n"
     "    tokenize = 'trigram case_sensitive 0'\n)"},
    {"files_ai",
     "CREATE TRIGGER IF NOT EXISTS files_ai AFTER INSERT ON files BEGIN\n"
     "    INSERT INTO files_fts(rowid, name, path)\n    VALUES (new.id, new.name, new.path);\nEND"},
    {"files_ad", "CREATE TRIGGER IF NOT EXISTS files_ad AFTER DELETE ON files BEGIN\n"
                 "    INSERT INTO files_fts(files_fts, rowid, name, path)\n"
                 "    VALUES ('delete', old.id, old.name, old.path);\nEND"},
    {"files_au",
     "CREATE TRIGGER IF NOT EXISTS files_au AFTER UPDATE ON files BEGIN\n"
     "    INSERT INTO files_fts(files_fts, rowid, name, path)\n"
     "    VALUES ('delete', old.id, old.name, old.path);\n"
     "    INSERT INTO files_fts(rowid, name, path)\n    VALUES (new.id, new.name, new.path);\nEND"},
    {"schema_version",
     "CREATE TABLE IF NOT EXISTS schema_version (\n    version INTEGER NOT NULL\n)"},
    {"idx_files_mtime", "CREATE INDEX IF NOT EXISTS idx_files_mtime ON files(mtime DESC)"},
    {"idx_files_kind", "CREATE INDEX IF NOT EXISTS idx_files_kind ON files(kind)"},
    {"idx_files_size", "CREATE INDEX IF NOT EXISTS idx_files_size ON files(size)"},
    {"idx_files_inode", "CREATE INDEX IF NOT EXISTS idx_files_inode ON files(inode)"},
    {"idx_files_name_lower",
     "CREATE INDEX IF NOT EXISTS idx_files_name_lower ON files(lower(name))"},
};

// The autoindex comes from UNIQUE(path) and sqlite_sequence from AUTOINCREMENT; the others are
// FTS5's shadow tables. There is no files_fts_content among them because the FTS table takes its
// text from files through its content option. Changing one of those clauses changes this list too.
const QByteArrayList kSqliteOwnObjects = {
    "sqlite_autoindex_files_1", "sqlite_sequence",  "files_fts_data", "files_fts_idx",
    "files_fts_docsize",        "files_fts_config",
};

// Sorted because a query without ORDER BY promises no order, and the expected names are sorted the
// same way before the comparison.
QByteArrayList sortedNames(SqliteProbe& probe)
{
    QByteArrayList names;
    for (const QByteArrayList& row : probe.rows("SELECT name FROM sqlite_master"))
        names << row.first();
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class tst_DatabaseSchema : public QObject {
    Q_OBJECT

private slots:
    void setUpCreatesTheSchemaOnce();
    void onlyTheUserCanReadTheIndex_data();
    void onlyTheUserCanReadTheIndex();
    void defaultLocationIsCreatedWithItsParents();
    void folderThatCannotBeMadeIsThePlatformError();
    void fileThatIsNotADatabaseFailsAtTheFirstPragma();
    void pathThatCannotBeOpenedFailsToOpen();
    void descriptions_data();
    void descriptions();
};

void tst_DatabaseSchema::setUpCreatesTheSchemaOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    // Stays open to the end of the test, so the second set-up below runs beside a live connection.
    auto first = std::make_unique<DatabaseManager>(path);
    SqliteProbe probe(path);

    QByteArrayList expectedNames = kSqliteOwnObjects;
    for (const auto& [name, sql] : kExpectedSql) {
        QByteArray stored = sql;
        // For example, "CREATE TABLE IF NOT EXISTS files (" is stored as "CREATE TABLE files (".
        // The rest of the text, line breaks and spacing included, must match byte for byte.
        stored.replace("IF NOT EXISTS ", "");
        QCOMPARE(probe.value("SELECT sql FROM sqlite_master WHERE name = ?", {name}), stored);
        expectedNames << name;
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    // The loop shows that the expected objects are present; comparing the whole list shows that
    // nothing else was created.
    QCOMPARE(sortedNames(probe), expectedNames);
    QCOMPARE(probe.rows("SELECT version FROM schema_version"), QList<QByteArrayList>{{"1"}});
    // WAL mode is recorded in the database file, so the probe sees it from its own connection.
    QCOMPARE(probe.value("PRAGMA journal_mode"), QByteArray("wal"));

    // These rows hold each object's root page as well as its SQL, so the comparison covers more
    // than the text of the statements.
    const QList<QByteArrayList> schemaBefore = probe.rows("SELECT * FROM sqlite_master");
    DatabaseManager second(path);
    QCOMPARE(probe.rows("SELECT * FROM sqlite_master"), schemaBefore);
    // Each opening adds a version row without looking for an earlier one, so two openings leave
    // two rows of 1. The table is not limited to a single row.
    QCOMPARE(probe.rows("SELECT version FROM schema_version"),
             (QList<QByteArrayList>{{"1"}, {"1"}}));
}

void tst_DatabaseSchema::defaultLocationIsCreatedWithItsParents()
{
    QTemporaryDir dir;
    // Neither missing nor data exists yet, so with the application's own folder three levels have
    // to be created.
    const QString dataHome = dir.filePath(QStringLiteral("missing/data"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Must come before defaultDatabasePath() and the default constructor, which both have to
    // follow the changed variable.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString expected = dataHome + QStringLiteral("/Zentrova Search/index.sqlite");
    QCOMPARE(DatabaseManager::defaultDatabasePath(), expected);
    {
        DatabaseManager manager;
        QCOMPARE(manager.databasePath(), expected);
        QVERIFY(QFileInfo::exists(expected));
        // A count of zero, rather than an error, shows that the new file already has a files table
        // that can be queried.
        QCOMPARE(test::await(manager.totalFileCount()), qint64{0});
    }
    // A variable that was unset comes back as an empty one, which the XDG rules treat the same
    // way.
    qputenv("XDG_DATA_HOME", saved);
}

void tst_DatabaseSchema::folderThatCannotBeMadeIsThePlatformError()
{
    QTemporaryDir dir;
    // The path needs a folder below this plain file, which no user can create. The failure comes
    // before SQLite is involved, so it arrives as a filesystem_error and not as a DatabaseError.
    QVERIFY(test::writeFile(dir.filePath(QStringLiteral("plain"))));
    QVERIFY_THROWS_EXCEPTION(
        std::filesystem::filesystem_error,
        DatabaseManager(dir.filePath(QStringLiteral("plain/sub/index.sqlite"))));
}

void tst_DatabaseSchema::fileThatIsNotADatabaseFailsAtTheFirstPragma()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    // SQLite does not read the header when it opens a file, so opening succeeds and the first
    // statement that touches the content fails. That is why the kind is execFailed and not
    // openFailed. The bytes must be there: SQLite takes an empty file for a new database.
    QVERIFY(test::writeFile(path, QByteArray(4096, 'x')));
    try {
        DatabaseManager manager(path);
        QFAIL("a file that is not a database was opened");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.kind(), DatabaseError::Kind::execFailed);
        QCOMPARE(error.sql(), QStringLiteral("PRAGMA journal_mode=WAL"));
        QCOMPARE(error.code(), SQLITE_NOTADB);
        QVERIFY2(error.description().startsWith(QStringLiteral("SQL 执行失败：")),
                 qPrintable(error.description()));
        // The tail is compared with message() instead of a fixed text, so the test does not depend
        // on SQLite's wording.
        QCOMPARE(error.description(), QStringLiteral("SQL 执行失败：") + error.message());
    }
    QCOMPARE(QFile(path).size(), qint64{4096}); // nothing was written over it
}

void tst_DatabaseSchema::pathThatCannotBeOpenedFailsToOpen()
{
    QTemporaryDir dir; // a folder where the file should be
    try {
        DatabaseManager manager(dir.path());
        QFAIL("a folder was opened as a database");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.kind(), DatabaseError::Kind::openFailed);
        QCOMPARE(error.code(), SQLITE_CANTOPEN);
        // The 14 at the end is the numeric value of SQLITE_CANTOPEN, checked by name just above.
        QCOMPARE(error.description(),
                 QStringLiteral("无法打开数据库 ") + dir.path() + QStringLiteral("，错误码：14"));
    }
}

void tst_DatabaseSchema::descriptions_data()
{
    // An index into the errors array in descriptions(), so the rows here and the entries there
    // must keep the same order: 3 picks stepFailed(19), whose texts both end with code 19.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("diagnostic");
    QTest::newRow("open") << 0 << QStringLiteral("无法打开数据库 /x/index.sqlite，错误码：14")
                          << QStringLiteral(
                                 "DatabaseError.openFailed(path: \"/x/index.sqlite\", code: 14)");
    // The description gives only the message; the statement and the code 10 appear in the
    // diagnostic alone.
    QTest::newRow("exec") << 1 << QStringLiteral("SQL 执行失败：disk I/O error")
                          << QStringLiteral("DatabaseError.execFailed(sql: \"COMMIT\", message: "
                                            "\"disk I/O error\", code: 10)");
    QTest::newRow("prepare") << 2 << QStringLiteral("SQL 编译失败 (code=1)：SELECT")
                             << QStringLiteral(
                                    "DatabaseError.prepareFailed(sql: \"SELECT\", code: 1)");
    QTest::newRow("step") << 3 << QStringLiteral("SQL 执行步骤失败，错误码：19")
                          << QStringLiteral("DatabaseError.stepFailed(code: 19)");
    QTest::newRow("bind") << 4 << QStringLiteral("参数绑定失败 index=3，错误码：25")
                          << QStringLiteral("DatabaseError.bindFailed(index: 3, code: 25)");
}

void tst_DatabaseSchema::descriptions()
{
    QFETCH(int, which);
    QFETCH(QString, description);
    QFETCH(QString, diagnostic);
    const DatabaseError errors[] = {
        DatabaseError::openFailed(QStringLiteral("/x/index.sqlite"), 14),
        DatabaseError::execFailed(QStringLiteral("COMMIT"), QStringLiteral("disk I/O error"), 10),
        DatabaseError::prepareFailed(QStringLiteral("SELECT"), 1),
        DatabaseError::stepFailed(19),
        DatabaseError::bindFailed(3, 25),
    };
    const DatabaseError& error = errors[which];
    QCOMPARE(error.description(), description);
    QCOMPARE(error.diagnosticText(), diagnostic);
    QCOMPARE(QString::fromUtf8(error.what()), diagnostic);
    // Reads the text through the base class as well, so a handler that catches only std::exception
    // still gets the full diagnostic.
    const std::exception& asStd = error;
    QCOMPARE(QString::fromUtf8(asStd.what()), diagnostic);
}

void tst_DatabaseSchema::onlyTheUserCanReadTheIndex_data()
{
    QTest::addColumn<bool>("existsWider");
    // The first row covers modes given at creation; the second covers tightening what is already
    // on disk.
    QTest::newRow("made anew") << false;
    QTest::newRow("found with wider modes") << true;
}

// The index names every file, those in the user's private folders too.
void tst_DatabaseSchema::onlyTheUserCanReadTheIndex()
{
    QFETCH(bool, existsWider);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("share/Zentrova Search");
    const QString file = folder + "/index.sqlite";
    // Returns the permission bits with the setuid, setgid and sticky bits, so an extra one fails
    // the comparison too. A missing file gives -1, which matches no expected mode.
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // With this mask, files asked for as 0666 come out as 0644 and folders asked for as 0777 as
    // 0755. The narrow modes below therefore have to come from the manager, and not from a strict
    // mask in the environment of the test run.
    const mode_t savedMask = ::umask(022);
    if (existsWider) {
        {
            DatabaseManager first(file);
        } // leaves the file and its folder behind
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        // Made by hand because SQLite normally removes the -wal and -shm files when the last
        // connection closes.
        QVERIFY(test::writeFile(file + "-shm")); // as an earlier run left it
        QVERIFY(::chmod(QFile::encodeName(file + "-shm").constData(), 0666) == 0);
    }
    // Lives to the end of the test, since closing it could remove the log files before their modes
    // are read.
    DatabaseManager manager(file);
    test::await(manager.batchInsert({test::record("/a")})); // the log files exist now
    ::umask(savedMask);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(file), 0600);
    // The log holds recently written pages, file names included, until a checkpoint moves them, so
    // it needs the same protection as the index itself.
    QCOMPARE(modeOf(file + "-wal"), 0600);
    QCOMPARE(modeOf(file + "-shm"), 0600);
}

QTEST_GUILESS_MAIN(tst_DatabaseSchema)
#include "tst_DatabaseSchema.moc"
