#include "Views/Common/Icons.h"
#include "Views/Preview/PreviewWindow.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace zs;

class tst_PreviewWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void showsImageTextAndFolderAndSwapsWhileOpen()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath("photo.png")));
        // A text file under a name that is not UTF-8, longer than the head that is shown,
        // with an invalid byte inside.
        const QByteArray textPath = root + "/notes\xe9.log";
        QByteArray text = "第一行\nline two \xff end\n";
        text += QByteArray(PreviewWindow::kTextHeadBytes, 'x');
        const int fd = ::open(textPath.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, text.constData(), text.size()), ssize_t(text.size()));
        ::close(fd);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("相册")));

        PreviewWindow window;
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window.windowType(), Qt::Tool);

        window.preview(root + "/photo.png");
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.content(), PreviewWindow::Content::image);
        const WId id = window.winId();

        window.preview(textPath);
        QCOMPARE(window.content(), PreviewWindow::Content::text);
        QVERIFY(window.isVisible());
        QCOMPARE(window.winId(), id); // swapped in place
        const QString shown = window.shownText();
        QVERIFY(shown.startsWith(QStringLiteral("第一行\nline two \uFFFD end\n")));
        QVERIFY(shown.size() <= PreviewWindow::kTextHeadBytes);
        QCOMPARE(window.currentPath(), std::optional<QByteArray>(textPath));

        window.preview(root + "/相册");
        QCOMPARE(window.content(), PreviewWindow::Content::info);
        QVERIFY2(window.shownText().contains(QStringLiteral("相册")),
                 qPrintable(window.shownText()));
        QVERIFY(window.shownText().contains(QStringLiteral("种类：文件夹")));
        QVERIFY(window.shownText().contains(QStringLiteral("大小：—")));

        // Space hides and forgets; closing by the window manager only hides.
        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.currentPath());
        window.preview(root + "/photo.png");
        QVERIFY(window.isVisible());
        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.currentPath(), std::optional<QByteArray>(root + "/photo.png"));
    }

    void spaceInTheTextViewHidesToo()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        PreviewWindow window;
        window.preview(QFile::encodeName(file.fileName()));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(!window.isVisible());
    }

    void unreadableOrBinaryFileShowsTheCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown type") << QStringLiteral("blob.bin");
        QTest::newRow("name says text") << QStringLiteral("notes.txt");
    }
    void unreadableOrBinaryFileShowsTheCard()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x00\x01\x02\x03", 4).repeated(100));
        file.close();
        PreviewWindow window;
        window.preview(QFile::encodeName(file.fileName()));
        QCOMPARE(window.content(), PreviewWindow::Content::info);
        QVERIFY(window.shownText().contains(QStringLiteral("大小：")));
        window.preview(QFile::encodeName(dir.filePath("missing")));
        QCOMPARE(window.content(), PreviewWindow::Content::info);
    }
};

QTEST_MAIN(tst_PreviewWindow)
#include "tst_PreviewWindow.moc"
