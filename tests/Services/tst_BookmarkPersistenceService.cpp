/*
 * Checks how the bookmark and category lists reach the disk: which folder and modes they get, what
 * becomes of a file that cannot be decoded, and what stays in memory when a write fails. The tests
 * change the lists through the view model, then compare the two JSON files and lastSaveSucceeded()
 * with what the view model holds. A test that plants a file or changes a mode by hand calls
 * reopen() before it checks, since that is when the folder is read again. ReadOnlyFolder provokes
 * the failing write, and its scope has to end before a save can succeed again.
 */
#include "support/MessageCapture.h"
#include "support/TestSupport.h"
#include "support/ui/BookmarkTestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <QFileInfo>
#include <QTest>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;
using zs::test::BookmarkFixture;

namespace {

// A failed stat gives 0, which equals none of the modes expected here, so a missing file fails the
// comparison. The mask drops the file type and keeps the permission bits with setuid, setgid and
// sticky: 0100600 becomes 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Makes a folder refuse new files, also for root (who ignores the mode bits) where the
// file system knows the immutable flag. Undone when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0500);
        // The result is probed rather than assumed from chmod. If the mode alone is enough,
        // m_immutable stays false and the destructor leaves the inode flags alone.
        if (refusesNewFiles())
            return;
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The flags are read first because FS_IOC_SETFLAGS replaces the whole set; writing the one
        // bit alone would clear the others.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~ReadOnlyFolder()
    {
        // The flag has to go before the chmod below, because an immutable folder refuses mode
        // changes and deletions inside it, and the temporary folder could not be cleaned up.
        if (m_immutable) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        ::chmod(m_path.constData(), 0700);
    }
    // Tries to create a file and reports whether that failed. The probe is removed again at once,
    // so it does not show up when a test lists the folder.
    bool refusesNewFiles() const
    {
        const QByteArray probe = m_path + "/.probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }

private:
    QByteArray m_path;
    // True only when the constructor set the flag itself, which tells the destructor whether there
    // is one to clear.
    bool m_immutable = false;
};

} // namespace

class tst_BookmarkPersistenceService : public QObject {
    Q_OBJECT
private slots:
    void placesAndModes()
    {
        // Reads the same variable as the service, so the test environment must set XDG_DATA_HOME.
        QCOMPARE(BookmarkPersistenceService::defaultFolder(),
                 QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Zentrova Search");

        BookmarkFixture f;
        QCOMPARE(f.service->storagePath(), f.folder + "/bookmarks.json");
        QCOMPARE(f.service->categoriesPath(), f.folder + "/categories.json");
        QCOMPARE(modeOf(f.folder), mode_t(0700));
        f.addCategory(QStringLiteral("a"));
        QVERIFY(f.service->lastSaveSucceeded());
        QCOMPARE(modeOf(f.service->storagePath()), mode_t(0600));
        QCOMPARE(modeOf(f.service->categoriesPath()), mode_t(0600));

        // A folder made earlier by someone else (the index) is closed to others too,
        // and a file found with a wider mode is replaced by a private one.
        QVERIFY(::chmod(QFile::encodeName(f.folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(f.service->storagePath()).constData(), 0644) == 0);
        f.reopen();
        // The folder is private again straight after reopen(), before a save; the file's mode is
        // checked after the next save, which replaces it.
        QCOMPARE(modeOf(f.folder), mode_t(0700));
        f.addCategory(QStringLiteral("b"));
        QCOMPARE(modeOf(f.service->storagePath()), mode_t(0600));
    }

    // The rows fail to decode for different reasons: a missing field, JSON cut short, and an id in
    // braces. QUuid itself can parse the braced form, so the last row needs a decoder stricter
    // than QUuid.
    void undecodableFileIsSetAsideOnce_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        const QByteArray goodFilter =
            R"("filter":{"category":"all","sizePreset":"any","datePreset":"any"})";
        QTest::newRow("bookmark without sortOrder")
            << "bookmarks.json"
            << QByteArray(
                   R"([{"id":"00000000-0000-0000-0000-00000000000A","name":"keep","query":"",)" +
                   goodFilter +
                   R"(,"categoryID":"00000000-0000-0000-0000-000000000000","createdAt":1}])");
        QTest::newRow("bookmarks not JSON") << "bookmarks.json" << QByteArray("[{\"id\":");
        QTest::newRow("category with braces")
            << "categories.json"
            << QByteArray(
                   R"([{"id":"{00000000-0000-0000-0000-000000000000}","name":"x","sortOrder":0}])");
    }
    void undecodableFileIsSetAsideOnce()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        BookmarkFixture f;
        QVERIFY(test::writeFile(f.path(file), contents));
        f.reopen();
        QVERIFY(f.vm->bookmarks().isEmpty());
        QCOMPARE(f.vm->categories(), QList<BookmarkCategory>{BookmarkCategory::uncategorized()});
        QCOMPARE(f.files(), QStringList{file}); // loading touches nothing

        QByteArray said;
        {
            test::MessageCapture capture;
            f.addCategory(QStringLiteral("new"));
            said = capture.text();
        }
        QStringList aside = QDir(f.folder).entryList({file + ".bad-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The kept copy carries a UTC stamp, as in bookmarks.json.bad-20300102T030405Z. The file
        // name is escaped so that its dot matches a dot alone.
        QVERIFY2(
            QRegularExpression("^" + QRegularExpression::escape(file) + R"(\.bad-\d{8}T\d{6}Z$)")
                .match(aside.at(0))
                .hasMatch(),
            qPrintable(aside.at(0)));
        QCOMPARE(f.contents(aside.at(0)), contents);
        // One newline means one message for the file set aside, although the save writes both
        // lists.
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.startsWith("zs.services: " + file.toUtf8()), said.constData());
        QVERIFY(said.contains(aside.at(0).toUtf8()));
        QCOMPARE(*decodeCategories(f.contents("categories.json")), f.vm->categories());

        // Later saves write the files in place and leave the kept copy alone.
        {
            test::MessageCapture capture;
            f.addCategory(QStringLiteral("newer"));
            QCOMPARE(capture.text(), QByteArray());
        }
        // Comparing the whole list catches a second copy as well as a renamed first one.
        QCOMPARE(QDir(f.folder).entryList({file + ".bad-*"}, QDir::Files), aside);
        QCOMPARE(f.contents(aside.at(0)), contents);
        // The two list files and the one kept copy.
        QCOMPARE(f.files().size(), 3);
    }

    void failedWriteKeepsMemoryAndOldFile()
    {
        BookmarkFixture f;
        f.addBookmark(QStringLiteral("one"));
        const QByteArray bookmarksBefore = f.contents("bookmarks.json");
        const QByteArray categoriesBefore = f.contents("categories.json");
        {
            ReadOnlyFolder readOnly(f.folder);
            // QSKIP returns from the test, so readOnly is still destroyed, and before the fixture,
            // which was declared earlier.
            if (!readOnly.refusesNewFiles())
                QSKIP("cannot make a folder read-only here");
            f.addBookmark(QStringLiteral("two"));
            f.addCategory(QStringLiteral("工作"));
            QVERIFY(!f.service->lastSaveSucceeded());
            QCOMPARE(f.storedNames(), QStringList({"one", "two"}));
            // The uncategorized entry and the new one: a failed save does not roll back the change
            // in memory.
            QCOMPARE(f.vm->categories().size(), 2);
            QCOMPARE(f.contents("bookmarks.json"), bookmarksBefore);
            QCOMPARE(f.contents("categories.json"), categoriesBefore);
            // The exact listing also shows that the failed save left no temporary file behind.
            QCOMPARE(f.files(), QStringList({"bookmarks.json", "categories.json"}));
        }
        // The next change writes everything held in memory.
        f.addBookmark(QStringLiteral("three"));
        // This can succeed because the block above has ended and the folder takes new files again.
        // "two" was never written before, so finding it after reopen() proves the save covers the
        // full list.
        QVERIFY(f.service->lastSaveSucceeded());
        const auto categories = f.vm->categories();
        f.reopen();
        QCOMPARE(f.storedNames(), QStringList({"one", "two", "three"}));
        QCOMPARE(f.vm->categories(), categories);
    }

    void missingFolderIsNoFailureAtStart()
    {
        QTemporaryDir dir;
        const QString blocked = dir.filePath("file");
        QVERIFY(test::writeFile(blocked, "x"));
        // A folder path under a plain file can never be made.
        auto service = std::make_shared<BookmarkPersistenceService>(blocked + "/Zentrova Search");
        BookmarkViewModel vm(service);
        // Construction with an unusable folder still gives the one default category; the failure
        // shows up at the first save.
        QCOMPARE(vm.categories().size(), 1);
        vm.addCategory(QStringLiteral("a"));
        QVERIFY(!service->lastSaveSucceeded());
        QCOMPARE(vm.categories().size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_BookmarkPersistenceService)
#include "tst_BookmarkPersistenceService.moc"
