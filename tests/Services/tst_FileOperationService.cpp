/*
 * Runs FileOperationService on real files and checks what it leaves on disk, on the clipboard and
 * in the recorded alerts. Every test function and data row starts from the folder, alert recorder
 * and service that init() builds. The service reports failure through the callback it was
 * constructed with, which forwards to m_alerts, so an empty alert list is how these tests
 * recognise a quiet success. Paths stay byte arrays because several names are not valid UTF-8 and
 * would not survive a trip through QString.
 */
#include "Platform/FreedesktopTrash.h"
#include "Services/FileOperationService.h"
#include "support/ui/FakeAlertPresenter.h"

#include <fcntl.h>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;

namespace {
// lstat() does not follow links, so a dangling symlink still counts as existing. Any lstat()
// failure gives false, not just a missing entry.
bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Gives "<missing>" when the file cannot be opened, so a caller can poll for a file that another
// process has yet to create. One read() of at most 256 bytes is enough for the short files used
// here; anything longer comes back cut off.
QByteArray contents(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return QByteArray(buffer, n < 0 ? 0 : n);
}

void write(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // The leading :: selects the POSIX call; without it the name would mean this helper.
    QCOMPARE(::write(fd, data.constData(), data.size()), ssize_t(data.size()));
    ::close(fd);
}

// Restores an environment variable when it goes out of scope.
struct EnvGuard {
    // had is kept apart from old because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
    explicit EnvGuard(const char* n) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
    }
    ~EnvGuard()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    // Only the pointer is kept, so the string must outlive the guard; the callers pass literals.
    const char* name;
    QByteArray old;
    bool had;
};
} // namespace

class tst_FileOperationService : public QObject {
    Q_OBJECT
private slots:
    // No file manager answers on this bus: reveal falls back to opening the folder.
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"); }

    void init()
    {
        // The assignment destroys the previous QTemporaryDir, which removes the last test's folder
        // with it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        m_alerts = FakeAlertPresenter();
        m_service = std::make_unique<FileOperationService>(
            [this](QWidget* w, const QString& t, const QString& x) {
                m_alerts.showWarning(w, t, x);
            });
    }

    // The refused names are a table in the result list's rename test.
    void renameNeverReplaces()
    {
        const QByteArray a = m_root + "/a.txt";
        const QByteArray b = m_root + "/b.txt";
        write(a, "A");
        write(b, "B");
        // A refusal shows up twice, as an empty result and as one alert. Reading both files
        // afterwards proves that neither was moved or overwritten.
        QVERIFY(!m_service->rename(a, QStringLiteral("b.txt"), nullptr));
        QCOMPARE(m_alerts.alerts.size(), 1);
        QCOMPARE(m_alerts.alerts.first().first, QStringLiteral("无法重命名"));
        QVERIFY(!m_alerts.alerts.first().second.isEmpty());
        QCOMPARE(contents(a), QByteArray("A"));
        QCOMPARE(contents(b), QByteArray("B"));
    }

    void renameKeepsTheFolderAndWorksOnBytes()
    {
        // A name that is not UTF-8 is found by its bytes and renamed.
        const QByteArray odd = m_root + "/caf\xe9.txt";
        // The byte 0xE9 followed by a dot is not a valid UTF-8 sequence, so decoding this name
        // loses it.
        write(odd, "odd");
        const auto renamed = m_service->rename(odd, QStringLiteral("新名字.txt"), nullptr);
        QVERIFY(renamed);
        QCOMPARE(*renamed, m_root + "/" + QByteArray("新名字.txt"));
        QCOMPARE(contents(*renamed), QByteArray("odd"));
        QVERIFY(!exists(odd));
        QVERIFY(m_alerts.alerts.isEmpty());

        // Confirming the shown (lossy) text unchanged leaves the bytes alone.
        const QByteArray other = m_root + "/na\xefve";
        write(other, "x");
        // decodeName() puts a replacement character where 0xEF was. Encoding that text again would
        // give a different name, which is why the result must equal the original path byte for
        // byte.
        const auto same = m_service->rename(other, QFile::decodeName("na\xefve"), nullptr);
        QVERIFY(same);
        QCOMPARE(*same, other);
        QVERIFY(exists(other));
        QVERIFY(m_alerts.alerts.isEmpty());
    }

    void trashMovesIntoTheHomeTrash()
    {
        const QByteArray file = m_root + "/report \xff.pdf";
        write(file, "pdf");
        QVERIFY(m_service->moveToTrash(file, nullptr));
        QVERIFY(m_alerts.alerts.isEmpty());
        QVERIFY(!exists(file));
        const QByteArray trash = homeTrashPath();
        QVERIFY(trash.startsWith(qgetenv("XDG_DATA_HOME")));
        // The moved data lies under files/ and its record under info/, with the same name plus
        // .trashinfo. The names expected here assume that the Trash held no such file before.
        QCOMPARE(contents(trash + "/files/report \xff.pdf"), QByteArray("pdf"));
        const QByteArray info = contents(trash + "/info/report \xff.pdf.trashinfo");
        // Slashes stay as they are and other special bytes are escaped, so the name ends up as
        // report%20%FF.pdf. The check stops at the DeletionDate key because the time differs on
        // each run.
        QVERIFY2(info.startsWith("[Trash Info]\nPath=" + file.toPercentEncoding("/") +
                                 "\nDeletionDate="),
                 info.constData());

        // A second file of the same name gets a name of its own in the Trash.
        write(file, "second");
        QVERIFY(m_service->moveToTrash(file, nullptr));
        // The number goes before the extension and starts at 2, and the first file keeps its name
        // and content.
        QCOMPARE(contents(trash + "/files/report \xff.2.pdf"), QByteArray("second"));
        QCOMPARE(contents(trash + "/files/report \xff.pdf"), QByteArray("pdf"));
    }

    void trashNeverDeletes_data()
    {
        QTest::addColumn<bool>("dataHomeUnmakeable");
        QTest::newRow("data folder cannot be made") << true;
        QTest::newRow("file already gone") << false;
    }
    void trashNeverDeletes()
    {
        QFETCH(bool, dataHomeUnmakeable);
        // A failed QVERIFY returns from the function early; the guard still restores the variable
        // then, so later tests get their data folder back.
        EnvGuard guard("XDG_DATA_HOME");
        const QByteArray file = m_root + "/precious.txt";
        if (dataHomeUnmakeable) {
            // Below a regular file: no folder can ever be made there, not even by root.
            write(m_root + "/blocker", "");
            qputenv("XDG_DATA_HOME", m_root + "/blocker/data");
            write(file, "precious");
        }
        const QByteArray workingFolder = QFile::encodeName(QDir::currentPath());
        const QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::Hidden);

        QVERIFY(!m_service->moveToTrash(file, nullptr));
        QCOMPARE(m_alerts.alerts.size(), 1);
        QCOMPARE(m_alerts.alerts.first().first, QStringLiteral("无法删除文件"));
        QVERIFY(!m_alerts.alerts.first().second.isEmpty());
        if (dataHomeUnmakeable)
            QCOMPARE(contents(file), QByteArray("precious"));
        // Nothing went into a trash in the working folder instead.
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden), before);
        // The listing above compares top-level names only, so a file dropped into an already
        // existing files folder would show up only here.
        QVERIFY(!exists(workingFolder + "/files/precious.txt"));
    }

    void trashOfSeveralReportsTheMovedIds()
    {
        QList<SearchResult> results;
        for (int i = 1; i <= 3; ++i) {
            SearchResult r;
            r.record.id = i;
            r.record.name = "f" + QByteArray::number(i);
            r.record.path = m_root + "/" + r.record.name;
            if (i != 2)
                write(r.record.path, "x");
            results << r;
        }
        // File 2 was never written, so its move fails: ids 1 and 3 are returned and the single
        // failure gives one alert.
        QCOMPARE(m_service->moveToTrash(results, nullptr), (QSet<qint64>{1, 3}));
        QCOMPARE(m_alerts.alerts.size(), 1);
    }

    void copyPutsBothFormsOnTheClipboard()
    {
        const QByteArray file = m_root + "/文档 1.txt";
        // The file is never created, so copying works from the path alone.
        FileOperationService::copyFile(file);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QFile::decodeName(file))});
        QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")),
                 "copy\n" + QUrl::fromLocalFile(QFile::decodeName(file)).toEncoded());
        QVERIFY2(!data->formats().contains(QStringLiteral("text/plain")),
                 qPrintable(data->formats().join(" ")));

        FileOperationService::copyPath(file);
        // Fetched again because copyPath() replaced the clipboard content, and the earlier pointer
        // may no longer be valid.
        data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QFile::decodeName(file));
        QVERIFY(!data->hasUrls());

        // A name that is not UTF-8 keeps its bytes in the URL.
        const QByteArray odd = "/tmp/caf\xe9";
        FileOperationService::copyFile(odd);
        // The raw byte 0xE9 has to appear as %E9; going through decoded text would give the
        // escaped replacement character instead.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(
                     QStringLiteral("x-special/gnome-copied-files")),
                 QByteArray("copy\nfile:///tmp/caf%E9"));
    }

    // Opening and revealing through a stand-in xdg-open on PATH: what it was given, and
    // the warning when it is missing or fails.
    void openAndRevealSayWhenTheDesktopCannot_data()
    {
        // An empty title marks a row that expects success. Statuses 3 and 4 have texts of their
        // own, while 7 stands for the rest and is quoted in the message.
        QTest::addColumn<QString>("opener"); // the stand-in's exit status, or "" for none
        QTest::addColumn<bool>("reveal");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        const QString open = QStringLiteral("无法打开文件");
        const QString reveal = QStringLiteral("无法在文件管理器中显示");
        QTest::newRow("open works") << "0" << false << QString() << QString();
        QTest::newRow("open, no application")
            << "3" << false << open << QStringLiteral("没有可以打开它的应用程序。");
        QTest::newRow("open, application failed")
            << "4" << false << open << QStringLiteral("桌面的应用程序未能打开它。");
        QTest::newRow("open, other status")
            << "7" << false << open << QStringLiteral("xdg-open 以状态 7 结束。");
        QTest::newRow("open, no xdg-open") << "" << false << open
                                           << QStringLiteral("没有找到 xdg-open（由 xdg-utils "
                                                             "提供），无法交给桌面的应用程序。");
        QTest::newRow("reveal, no file manager: its folder")
            << "0" << true << QString() << QString();
        QTest::newRow("reveal, nothing opens the folder")
            << "3" << true << reveal << QStringLiteral("没有可以打开它的应用程序。");
    }
    void openAndRevealSayWhenTheDesktopCannot()
    {
        QFETCH(QString, opener);
        QFETCH(bool, reveal);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        const QByteArray bin = m_root + "/bin";
        QVERIFY(QDir().mkpath(QFile::decodeName(bin)));
        const QByteArray record = m_root + "/opened";
        if (!opener.isEmpty()) {
            // The script records its first argument without a trailing newline, so the record can
            // be compared directly with the path, and then exits with the row's status.
            write(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\nexit " +
                                         opener.toLatin1() + "\n");
            // write() creates files with mode 0644, which cannot be executed.
            QCOMPARE(::chmod((bin + "/xdg-open").constData(), 0755), 0);
        }
        EnvGuard path("PATH");
        qputenv("PATH", bin + ":/usr/bin:/bin");
        const QByteArray file = m_root + "/caf\xe9 报告.txt"; // not UTF-8
        write(file, "x");
        QWidget window;
        if (reveal)
            m_service->reveal(file, &window);
        else
            m_service->open(file, &window);
        if (!opener.isEmpty()) {
            // The file itself, or its folder, as one argument.
            QTRY_COMPARE(contents(record), reveal ? m_root : file);
        }
        if (title.isEmpty()) {
            // A success says nothing, also once the opener has been reaped.
            QTRY_VERIFY(contents(record) != "<missing>");
            QCoreApplication::processEvents();
            QVERIFY(m_alerts.alerts.isEmpty());
            return;
        }
        // The exit status is known only after the opener process has ended, so the alert is waited
        // for while events run.
        QTRY_COMPARE(m_alerts.alerts.size(), 1);
        QCOMPARE(m_alerts.alerts.first().first, title);
        QCOMPARE(m_alerts.alerts.first().second, reason);
        QCOMPARE(m_alerts.windows.first(), &window);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
    FakeAlertPresenter m_alerts;
    // Declared after m_alerts, so it is destroyed first and its callback never outlives the
    // recorder it writes to.
    std::unique_ptr<FileOperationService> m_service;
};

QTEST_MAIN(tst_FileOperationService)
#include "tst_FileOperationService.moc"
