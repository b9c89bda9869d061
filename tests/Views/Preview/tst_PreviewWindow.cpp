/*
 * Opens PreviewWindow on real files in temporary folders and checks which kind of content it
 * picks, what text it shows, how keys close it and where it is placed. One window is given several
 * paths in turn, because a preview swaps its content in place. Paths travel as bytes, so a file
 * name need not be valid UTF-8. Placement is checked twice: as plain arithmetic through
 * previewFrame, and with real windows in the Escape test.
 */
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

namespace {
// A small text file in `dir`; its path.
QByteArray writeText(const QTemporaryDir& dir)
{
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    // "hello\n" is 6 bytes, so a short write counts as a failure too. qFatal is used because
    // QVERIFY returns without a value and cannot stand in a function that returns one.
    if (!file.open(QIODevice::WriteOnly) || file.write("hello\n") != 6)
        qFatal("cannot write a fixture file");
    return QFile::encodeName(file.fileName());
}
} // namespace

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
        // The padding alone fills the head, so the file is longer than it by the 25 bytes of the
        // two opening lines.
        text += QByteArray(PreviewWindow::kTextHeadBytes, 'x');
        // Opened with the system call because QFile takes its name as a QString, and a lone 0xE9
        // byte would not survive the conversion.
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
        // Kept to tell a swap from a new window: a recreated native window would have a different
        // id.
        const WId id = window.winId();

        window.preview(textPath);
        // Checked without waiting, so preview must have changed the content by the time it
        // returns.
        QCOMPARE(window.content(), PreviewWindow::Content::text);
        QVERIFY(window.isVisible());
        QCOMPARE(window.winId(), id); // swapped in place
        const QString shown = window.shownText();
        QVERIFY(shown.startsWith(QStringLiteral("第一行\nline two \uFFFD end\n")));
        // Compares characters with bytes, which works as an upper limit: UTF-8 never decodes to
        // more UTF-16 units than it has bytes. The first three characters alone take 9 bytes.
        QVERIFY(shown.size() <= PreviewWindow::kTextHeadBytes);
        // The path must come back byte for byte, with the 0xE9 still in it.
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
        const QByteArray text = writeText(dir);
        PreviewWindow window;
        window.preview(text);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // focusWidget is null when no child has taken the focus; the key then goes to the window
        // itself.
        QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(!window.isVisible());
    }

    void opensBesideItsWindow_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("frame");
        const int gap = PreviewWindow::kGap;
        // A 400×300 preview in a 1280×800 area, at least 320 wide beside its window.
        QTest::newRow("room on the right")
            << QRect(100, 100, 680, 520) << QRect(780 + gap, 100, 400, 300);
        // The owner ends at 700 + 500 = 1200, which leaves 80 on the right, less than the 320
        // minimum. The left side has 700 less the gap, enough for the full 400.
        QTest::newRow("room only on the left")
            << QRect(700, 50, 500, 520) << QRect(700 - gap - 400, 50, 400, 300);
        // Neither side holds 400: there is 300 on the left and 1280 - 920 = 360 on the right,
        // before the gap. The right side is wider and still reaches 320, so the frame shrinks to
        // what is there.
        QTest::newRow("narrowed to the wider side")
            << QRect(300, 100, 620, 520) << QRect(920 + gap, 100, 1280 - 920 - gap, 300);
        // 200 on the left and 180 on the right are both under 320, so the frame keeps its full 400
        // and covers part of the owner.
        QTest::newRow("no side wide enough: over it, inside the area")
            << QRect(200, 100, 900, 520) << QRect(0, 100, 400, 300);
        // Starting at the owner's top, the frame would end at 700 + 300 = 1000, below the area's
        // 800, so its top moves up to 800 - 300 = 500.
        QTest::newRow("low owner: the top rises to fit")
            << QRect(0, 700, 600, 90) << QRect(600 + gap, 500, 400, 300);
    }
    void opensBesideItsWindow()
    {
        QFETCH(QRect, owner);
        QFETCH(QRect, frame);
        // The arguments are the owner, the wanted size, the area and the smallest width worth
        // using beside the owner. The second check asks for 2000×1000: bounding a size by the area
        // leaves it unchanged only if neither side exceeds 1280×800.
        QCOMPARE(previewFrame(owner, QSize(400, 300), QRect(0, 0, 1280, 800), 320), frame);
        // Never larger than the area.
        QCOMPARE(previewFrame(owner, QSize(2000, 1000), QRect(0, 0, 1280, 800), 320)
                     .size()
                     .boundedTo(QSize(1280, 800)),
                 previewFrame(owner, QSize(2000, 1000), QRect(0, 0, 1280, 800), 320).size());
    }

    // Escape closes a preview made for a window and gives that window the focus back;
    // the file is kept.
    void escapeGoesBackToItsWindow()
    {
        QTemporaryDir dir;
        const QByteArray text = writeText(dir);
        QWidget owner;
        owner.setGeometry(20, 20, 300, 200);
        owner.show();
        // The owner has to be active first, or its being active at the end would not show that the
        // focus came back.
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        auto* window = new PreviewWindow(&owner);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowType(), Qt::Tool);
        window->resize(300, 200);
        window->preview(text);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Frame geometry includes the window borders, so not even the title bars may overlap.
        QVERIFY(!window->frameGeometry().intersects(owner.frameGeometry()));
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        QVERIFY(window->currentPath().has_value());
    }

    void unreadableOrBinaryFileShowsTheCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown type") << QStringLiteral("blob.bin");
        // The name promises text but the bytes are binary, so the content has to decide, not the
        // extension.
        QTest::newRow("name says text") << QStringLiteral("notes.txt");
        // Long kinds on the card.
        QTest::newRow("word document") << QStringLiteral("report.docx");
        QTest::newRow("slide show") << QStringLiteral("talk.ppsx");
        QTest::newRow("spreadsheet template") << QStringLiteral("budget.xltx");
        QTest::newRow("disc image") << QStringLiteral("backup.iso");
    }
    void unreadableOrBinaryFileShowsTheCard()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length 4 is passed because the data starts with a zero byte, where a plain C string
        // would already end. Repeated, it makes 400 bytes.
        file.write(QByteArray("\x00\x01\x02\x03", 4).repeated(100));
        // Closing flushes the data, so the preview reads the complete file.
        file.close();
        PreviewWindow window;
        window.preview(QFile::encodeName(file.fileName()));
        QCOMPARE(window.content(), PreviewWindow::Content::info);
        QVERIFY(window.shownText().contains(QStringLiteral("大小：")));
        // Whatever the card says, the preview can still narrow to the room beside its
        // window: a long kind wraps instead of holding the window wide.
        QVERIFY2(window.minimumSizeHint().width() <= PreviewWindow::kMinimumWidth,
                 qPrintable(QString::number(window.minimumSizeHint().width())));
        // A path with no file behind it must lead to the card as well, in a window that is already
        // open.
        window.preview(QFile::encodeName(dir.filePath("missing")));
        QCOMPARE(window.content(), PreviewWindow::Content::info);
    }
};

QTEST_MAIN(tst_PreviewWindow)
#include "tst_PreviewWindow.moc"
