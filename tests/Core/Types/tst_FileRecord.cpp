/*
 * Checks how extensions and raw values map to file categories and kinds, and how
 * FileRecord::fromPath describes an object on disk. The mapping tests need no files, while the
 * disk tests each build their objects in a temporary folder of their own and compare the record
 * with what was put there. Failure is tested as an empty optional, so a record is verified to
 * exist before its fields are read.
 */
#include "Core/Types/FileRecord.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace zs;

class TestFileRecord : public QObject {
    Q_OBJECT
private slots:
    void categoryMapping_data();
    void categoryMapping();
    void categoryRawValues();
    void extensionSetSizes();
    void recordKinds();
    void recordOfMissingObject();
    void mtimeTruncatesTowardZero_data();
    void mtimeTruncatesTowardZero();
    void nonUtf8NameKeepsItsBytes();
    void equalityTakesEveryField();
};

void TestFileRecord::categoryMapping_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<FileTypeCategory>("expected");
    QTest::newRow("upper-case JPG") << "JPG" << FileTypeCategory::image;
    // Fixes which category wins if an extension would fit two: ts must give video and pkg archive,
    // so trying the sets in another order can break these rows.
    QTest::newRow("ts is video before code") << "ts" << FileTypeCategory::video;
    QTest::newRow("pkg is archive before executable") << "pkg" << FileTypeCategory::archive;
    QTest::newRow("dmg is archive") << "dmg" << FileTypeCategory::archive;
    QTest::newRow("tar.gz") << "tar.gz" << FileTypeCategory::archive;
    QTest::newRow("gz of a.tar.gz") << "gz" << FileTypeCategory::archive;
    // The look-up refuses nothing: an empty or unknown extension falls back to document, so that
    // result doesn't prove the extension is a listed one.
    QTest::newRow("empty is document") << "" << FileTypeCategory::document;
    QTest::newRow("unknown is document") << "xyz" << FileTypeCategory::document;
    QTest::newRow("pdf") << "pdf" << FileTypeCategory::document;
    QTest::newRow("flac") << "flac" << FileTypeCategory::audio;
    QTest::newRow("Swift mixed case") << "Swift" << FileTypeCategory::code;
    QTest::newRow("exe") << "exe" << FileTypeCategory::executable;
    QTest::newRow("app") << "app" << FileTypeCategory::executable;
}

void TestFileRecord::categoryMapping()
{
    QFETCH(QString, extension);
    QFETCH(FileTypeCategory, expected);
    QCOMPARE(FileTypes::category(extension), expected);
}

void TestFileRecord::categoryRawValues()
{
    for (FileTypeCategory c : kAllFileTypeCategories)
        QCOMPARE(fileTypeCategoryFromRaw(rawValue(c)), std::optional(c));
    QCOMPARE(rawValue(FileTypeCategory::executable), QStringLiteral("executable"));
    // Raw text is matched by exact case, unlike extensions, where JPG and Swift are accepted.
    QVERIFY(!fileTypeCategoryFromRaw(QStringLiteral("Image")));
    QVERIFY(!fileTypeCategoryFromRaw(QString()));
    QCOMPARE(fileKindFromRaw(2), std::optional(FileKind::symlink));
    // 3 and -1 lie just outside the known kinds and must give no value instead of being cast to a
    // kind.
    QVERIFY(!fileKindFromRaw(3));
    QVERIFY(!fileKindFromRaw(-1));
}

void TestFileRecord::extensionSetSizes()
{
    // The exact counts catch an entry lost or added by accident; a deliberate change to a set
    // needs its number changed here too.
    QCOMPARE(FileTypes::documentExtensions().size(), 19);
    QCOMPARE(FileTypes::imageExtensions().size(), 18);
    QCOMPARE(FileTypes::videoExtensions().size(), 15);
    QCOMPARE(FileTypes::audioExtensions().size(), 13);
    QCOMPARE(FileTypes::archiveExtensions().size(), 13);
    QCOMPARE(FileTypes::codeExtensions().size(), 26);
    QCOMPARE(FileTypes::executableExtensions().size(), 6);
    QVERIFY(FileTypes::extensions(FileTypeCategory::all).isEmpty());
    QVERIFY(FileTypes::extensions(FileTypeCategory::folder).isEmpty());
}

void TestFileRecord::recordKinds()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(test::writeFile(dir.filePath("a.txt"), "hello"));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // The link's target is written as an absolute path, and the size check at the end depends on
    // that text.
    QVERIFY(::symlink((root + "/folder").constData(), (root + "/link").constData()) == 0);

    const auto file = FileRecord::fromPath(root + "/a.txt");
    QVERIFY(file);
    QCOMPARE(file->name, QByteArray("a.txt"));
    QCOMPARE(file->path, root + "/a.txt");
    QCOMPARE(file->kind, FileKind::file);
    QCOMPARE(file->size, 5);
    QCOMPARE(file->id, 0);
    struct stat st {};
    QCOMPARE(::lstat((root + "/a.txt").constData(), &st), 0);
    QCOMPARE(file->inode, static_cast<qint64>(st.st_ino));

    // The slash at the end is deliberate: neither the path nor the name may keep it.
    const auto folder = FileRecord::fromPath(root + "/folder/");
    QVERIFY(folder);
    QCOMPARE(folder->kind, FileKind::directory);
    // A folder's size is recorded as 0, whatever size the file system reports for the folder
    // itself.
    QCOMPARE(folder->size, 0);
    QCOMPARE(folder->path, root + "/folder"); // no trailing slash
    QCOMPARE(folder->name, QByteArray("folder"));

    const auto link = FileRecord::fromPath(root + "/link");
    QVERIFY(link);
    QCOMPARE(link->kind, FileKind::symlink); // a link to a folder is a link
    // The size of a link is the byte length of its target text, not that of the object it leads
    // to.
    QCOMPARE(link->size, static_cast<qint64>((root + "/folder").size()));
}

void TestFileRecord::recordOfMissingObject()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("gone"));
    // Creating the file and then removing it shows the folder is usable, so the missing record
    // comes from the missing name alone.
    QVERIFY(test::writeFile(dir.filePath("gone")));
    QVERIFY(QFile::remove(dir.filePath("gone")));
    QVERIFY(!FileRecord::fromPath(path));
    QVERIFY(!FileRecord::fromPath(QByteArray()));
}

void TestFileRecord::mtimeTruncatesTowardZero_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("1.9 s after 1970") << qint64(1) << qint64(900000) << qint64(1);
    // The time is -2 s + 0.1 s = -1.9 s, which truncates to -1; taking the seconds field alone
    // would give -2.
    QTest::newRow("1.9 s before 1970") << qint64(-2) << qint64(100000) << qint64(-1);
    // Without a fraction nothing may be adjusted: adding one to every negative time would turn -5
    // into -4.
    QTest::newRow("whole second before 1970") << qint64(-5) << qint64(0) << qint64(-5);
    QTest::newRow("recent") << qint64(1700000000) << qint64(999999) << qint64(1700000000);
}

void TestFileRecord::mtimeTruncatesTowardZero()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, microseconds);
    QFETCH(qint64, expected);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("f"));
    QVERIFY(test::writeFile(dir.filePath("f")));
    // utimes takes the access time first and the modification time second; both get the same value
    // here, and only the second is checked.
    struct timeval times[2];
    for (auto& t : times) {
        t.tv_sec = static_cast<time_t>(seconds);
        t.tv_usec = static_cast<suseconds_t>(microseconds);
    }
    QCOMPARE(::utimes(path.constData(), times), 0);
    const auto record = FileRecord::fromPath(path);
    QVERIFY(record);
    QCOMPARE(record->mtime, expected);
}

void TestFileRecord::nonUtf8NameKeepsItsBytes()
{
    QTemporaryDir dir;
    // Neither \xe9 before a dash nor \xff is valid UTF-8, so a detour through QString could
    // replace these bytes.
    const QByteArray name("caf\xe9-\xff.txt");
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    // The C call takes the bytes as they are, so the file on disk really has this name.
    FILE* f = std::fopen(path.constData(), "w");
    QVERIFY(f);
    std::fclose(f);
    const auto record = FileRecord::fromPath(path);
    QVERIFY(record);
    QCOMPARE(record->name, name);
    QCOMPARE(record->path, path);
}

void TestFileRecord::equalityTakesEveryField()
{
    FileRecord a{1, "a", "/a", 1, 2, FileKind::file, 3};
    FileRecord b = a;
    QCOMPARE(a, b);
    // Equal records must hash alike, or a hash container could miss a record it holds.
    QCOMPARE(qHash(a), qHash(b));
    b.id = 2;
    QVERIFY(a != b);
    SearchResult ra{a};
    FileRecord otherPath = a;
    otherPath.path = "/elsewhere/a";
    // The id of a result stays the same when only the path differs, yet comparison still sees the
    // change, so matching ids don't prove that two results hold the same data.
    SearchResult rb{otherPath};
    QCOMPARE(ra.id(), rb.id()); // same identity ...
    QVERIFY(ra != rb);          // ... yet distinct values
}

QTEST_GUILESS_MAIN(TestFileRecord)
#include "tst_FileRecord.moc"
