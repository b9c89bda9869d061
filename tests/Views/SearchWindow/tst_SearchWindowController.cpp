/*
 * Checks where the search panel appears, how it is shown, hidden and dragged, and what the next
 * launch restores, along with the file access probe and the permission guide. The placement tests
 * pass made-up screens to free functions, so they do not depend on the real monitors; the
 * controller tests show real windows and wait for the window system where it matters. All tests
 * share one settings file. A controller saves its frame there on hiding and a later one reads it
 * when built, so a test must write its keys before it calls makeController.
 */
#include "Core/Support/UserDefaults.h"
#include "Core/Support/WindowHints.h"
#include "Services/FileAccessProbe.h"
#include "Views/Common/PermissionGuideView.h"
#include "Views/Preview/PreviewWindow.h"
#include "Views/SearchWindow/PanelPlacement.h"
#include "Views/SearchWindow/SearchWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;

namespace {

// Only notes the ids it is given, so a test can count the two kinds of request apart from each
// other and without a window manager's answer.
struct RecordingHints : WindowHints {
    void showOnAllDesktops(quintptr id) override { sticky.append(id); }
    void requestActivation(quintptr id) override { activations.append(id); }
    QList<quintptr> sticky;
    QList<quintptr> activations;
};

} // namespace

class tst_SearchWindowController : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Controllers hold on to this by reference, so it may be replaced only while none is alive.
    // init does that between tests, when the controllers local to a test are gone.
    std::unique_ptr<UserDefaults> m_defaults;
    // The field the content factory made last; the next run of the factory overwrites it. Use it
    // only while its controller is alive.
    QLineEdit* m_field = nullptr;
    int m_closeCalls = 0;

    // Builds a controller whose content is a single line edit. The controller hands its close
    // action to the factory, and Return in the field calls it, which lets a test hide the panel
    // from inside. The hints may be null; otherwise they stay the caller's and must outlive the
    // controller, so declare them first.
    std::unique_ptr<SearchWindowController> makeController(WindowHints* hints = nullptr)
    {
        return std::make_unique<SearchWindowController>(
            *m_defaults,
            [this](std::function<void()> close) {
                auto* field = new QLineEdit;
                m_field = field;
                QObject::connect(field, &QLineEdit::returnPressed, field, [close] { close(); });
                return field;
            },
            hints);
    }

private slots:
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("s.ini")));
        // Qt Test runs init before each test and each data row, and the file path is the same
        // every time. Without the removal a frame saved by an earlier test would be restored here,
        // and a missing auto-close key would not be missing.
        m_defaults->remove(SearchWindowController::frameKey());
        m_defaults->remove(SearchWindowController::autoCloseKey());
        m_closeCalls = 0;
    }

    // The primary column is an index into the screens. In the first two rows it names the screen
    // without the pointer, so a result taken from the primary screen would fail.
    void placement_data()
    {
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<qsizetype>("primary");
        QTest::addColumn<QPoint>("origin");
        const ScreenArea left{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
        const ScreenArea right{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};
        // 680×520 centred in the available area, its top 80 px above centre.
        QTest::newRow("pointer on the second")
            << QList{left, right} << QPoint(2000, 500) << qsizetype(0) << QPoint(1280 + 620, 180);
        // The available area starts at y 24 and is 776 high: (776 - 520) / 2 = 128 to the centred
        // top, less 80, gives 72. Across, (1280 - 680) / 2 = 300.
        QTest::newRow("pointer on the first")
            << QList{left, right} << QPoint(10, 10) << qsizetype(1) << QPoint(300, 24 + 128 - 80);
        QTest::newRow("pointer off every screen: primary")
            << QList{left, right} << QPoint(-50, -50) << qsizetype(1) << QPoint(1900, 180);
        // 1280×800 at scale 2: the panel is taller than the screen, so its top is the
        // area's top rather than 160 px above it.
        const ScreenArea small{QRect(0, 0, 640, 400), QRect(0, 14, 640, 386)};
        // Centring 680 in a width of 640 would give x -20, so the left edge is held at 0 just as
        // the top is held at 14.
        QTest::newRow("screen smaller than the panel")
            << QList{small} << QPoint(5, 5) << qsizetype(0) << QPoint(0, 14);
        // 1920×1080 at scale 2: wide enough, but 80 px up would cross the top.
        const ScreenArea low{QRect(0, 0, 960, 540), QRect(0, 0, 960, 540)};
        // (540 - 520) / 2 - 80 is -70, held at the top edge 0, while x stays centred at (960 -
        // 680) / 2 = 140.
        QTest::newRow("too low for the lift")
            << QList{low} << QPoint(5, 5) << qsizetype(0) << QPoint(140, 0);
    }

    void frameInsideTheArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        const QRect area(0, 14, 640, 386);
        QTest::newRow("inside stays") << QRect(10, 20, 300, 200) << area << QRect(10, 20, 300, 200);
        QTest::newRow("above the top")
            << QRect(10, -160, 300, 200) << area << QRect(10, 14, 300, 200);
        // The area ends at x 640 and y 400, so the frame moves back to 640 - 300 = 340 and 400 -
        // 200 = 200 and keeps its size.
        QTest::newRow("past the right and bottom")
            << QRect(500, 300, 300, 200) << area << QRect(340, 200, 300, 200);
        QTest::newRow("larger than the area") << QRect(-20, -140, 682, 531) << area << area;
        // Each direction is fitted on its own: the width shrinks from 700 to 640 and x goes to 0,
        // while y 50 and height 100 already fit and stay.
        QTest::newRow("wider only") << QRect(50, 50, 700, 100) << area << QRect(0, 50, 640, 100);
    }
    void frameInsideTheArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(frameInside(frame, area), fitted);
    }

    void areaHoldingMostOfTheFrame()
    {
        const ScreenArea left{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
        const ScreenArea right{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};
        // From x 800 to 1480 the frame has 480 px on the left screen and 200 on the right.
        // Starting at 1100 it has 180 and 500, so the answer changes; at 5000 it touches neither.
        QCOMPARE(areaHolding(QRect(800, 100, 680, 520), {left, right}), left.available);
        QCOMPARE(areaHolding(QRect(1100, 100, 680, 520), {left, right}), right.available);
        QCOMPARE(areaHolding(QRect(5000, 100, 680, 520), {left, right}), std::nullopt);
    }

    // A plain click on the background, however short, starts no move; a drag past the
    // platform's distance does, once.
    void aClickIsNotADrag()
    {
        auto controller = makeController();
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        SearchPanel* panel = controller->window();
        QSignalSpy moves(panel, &SearchPanel::systemMoveStarted);
        const QPoint at(5, 5);
        const int distance = QApplication::startDragDistance();
        QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, at);
        // The button is up again, so even three times the distance must not count: the release has
        // to end what the press began.
        QTest::mouseMove(panel, at + QPoint(distance * 3, distance * 3));
        QCOMPARE(moves.count(), 0);
        // Held, but not yet far enough.
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, at);
        // Built by hand so that the event reports the left button as held and lands on an exact
        // pixel. With a drag distance of 10 this one is 9 px from the press, and the next is at
        // 10, the first that counts.
        QMouseEvent near(QEvent::MouseMove, QPointF(at + QPoint(distance - 1, 0)),
                         panel->mapToGlobal(QPointF(at + QPoint(distance - 1, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &near);
        QCOMPARE(moves.count(), 0);
        QMouseEvent far(QEvent::MouseMove, QPointF(at + QPoint(distance, 0)),
                        panel->mapToGlobal(QPointF(at + QPoint(distance, 0))), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &far);
        // The same event again, because one press may start only one move however long the drag
        // goes on.
        QApplication::sendEvent(panel, &far);
        QCOMPARE(moves.count(), 1);
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, at + QPoint(distance, 0));
    }

    // Every show, also of a panel on screen, runs the show action (the new query).
    void everyShowRunsTheShowAction()
    {
        auto controller = makeController();
        int shown = 0;
        // Counts the first show, the show of a visible panel and the show after a close. Counting
        // only changes from hidden to visible would give 2.
        controller->onShow = [&shown] { ++shown; };
        controller->showWindow();
        controller->showWindow();
        controller->close();
        controller->showWindow();
        QCOMPARE(shown, 3);
    }

    // A saved frame larger than the screen comes back whole on it.
    void restoredFrameLargerThanTheScreenIsFitted()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget probe;
        probe.setGeometry(area.x() - 40, area.y() - 200, area.width() + 300, area.height() + 300);
        // Must come before makeController: the panel already has the restored frame when it is
        // built, without being shown.
        m_defaults->setString(SearchWindowController::frameKey(),
                              QString::fromLatin1(probe.saveGeometry().toBase64()));
        auto controller = makeController();
        QVERIFY(area.contains(controller->window()->geometry()));
    }
    void placement()
    {
        QFETCH(QList<ScreenArea>, screens);
        QFETCH(QPoint, cursor);
        QFETCH(qsizetype, primary);
        QFETCH(QPoint, origin);
        QCOMPARE(panelOrigin(QSize(680, 520), screens, cursor, primary), origin);
    }

    void placementWithoutScreens()
    {
        // An empty list has no valid index, hence -1, and the result is empty rather than a
        // made-up point.
        QCOMPARE(panelOrigin(QSize(680, 520), {}, QPoint(), -1), std::nullopt);
    }

    void savedFrameOnAMissingScreenIsIgnored()
    {
        QWidget probe;
        probe.setGeometry(3000, 200, 680, 520);
        const auto frame = savedFrame(probe.saveGeometry());
        QVERIFY(frame.has_value());
        QCOMPARE(frame->topLeft().x() >= 2900, true);
        const ScreenArea only{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
        const ScreenArea second{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)};
        QVERIFY(!frameIsVisible(*frame, {only}));
        // The second screen ends at x 3200 and the frame starts near 3000, so about 200 of its 680
        // px overlap. That is enough; a frame need not lie wholly on a screen.
        QVERIFY(frameIsVisible(*frame, {only, second}));
        QCOMPARE(savedFrame(QByteArray("not a geometry")), std::nullopt);
    }

    void madeHiddenWithItsSizes()
    {
        auto controller = makeController();
        SearchPanel* panel = controller->window();
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->size(), QSize(680, 520));
        QCOMPARE(panel->minimumSize(), QSize(600, 380));
        QVERIFY(panel->windowTitle().isEmpty());
    }

    void showingNeverTogglesAndAsksTheWindowManager()
    {
        RecordingHints hints;
        auto controller = makeController(&hints);
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        controller->showWindow();
        QVERIFY(controller->window()->isVisible());
        // Two shows ask once for all desktops but twice for activation, since a panel that is
        // already visible must still come forward.
        QCOMPARE(hints.sticky.size(), 1);
        QCOMPARE(hints.activations.size(), 2);
    }

    // Every way to hidden saves the frame, and the next controller (the next launch)
    // comes back at it.
    void everyHideSavesTheFrameAndANewControllerRestoresIt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("content's close action") << QStringLiteral("content");
    }
    void everyHideSavesTheFrameAndANewControllerRestoresIt()
    {
        QFETCH(QString, way);
        QRect shown;
        {
            // The block destroys this controller before the next is made, so the second one can
            // learn the frame only from the settings.
            auto controller = makeController();
            controller->onClose = [this] { ++m_closeCalls; };
            controller->showWindow();
            QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
            controller->window()->setGeometry(50, 60, 640, 420);
            // Read back because the window system may grant another geometry than the one asked
            // for. The size is above the 600 by 380 minimum, so the panel does not enlarge it.
            shown = controller->window()->geometry();
            m_field->setText(QStringLiteral("报告"));
            if (way == QLatin1String("button")) {
                controller->window()->close();
            } else {
                QTest::keyClick(m_field, Qt::Key_Return);
            }
            QVERIFY(!controller->window()->isVisible());
            QCOMPARE(m_closeCalls, 1);
            // Checked while the controller still lives: the frame is saved on hiding, not in the
            // destructor.
            QVERIFY(m_defaults->string(SearchWindowController::frameKey()).has_value());
            // Hidden, not closed: its content is the same when shown again.
            controller->showWindow();
            QCOMPARE(m_field->text(), QStringLiteral("报告"));
            controller->close();
        }
        auto next = makeController();
        QCOMPARE(next->window()->geometry(), shown);
    }

    void autoCloseOnFocusLoss_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("hides");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // An invalid QVariant makes the test skip writing the key, and a missing key must act like
        // false.
        QTest::newRow("absent") << QVariant() << false;
    }
    void autoCloseOnFocusLoss()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, hides);
        if (setting.isValid()) {
            m_defaults->setBoolean(SearchWindowController::autoCloseKey(), setting.toBool());
        }
        auto controller = makeController();
        controller->showWindow();
        // A window that is not active cannot lose the focus, so activation is awaited before each
        // step.
        QVERIFY(QTest::qWaitForWindowActive(controller->window()));

        // A dialog of the panel's own takes the focus: never a focus loss.
        {
            QDialog own(controller->window());
            own.show();
            own.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&own));
            QVERIFY(controller->window()->isVisible());
        }
        controller->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller->window()));
        // Nor the preview, a window of the content's own.
        {
            QTemporaryDir dir;
            QFile file(dir.filePath(QStringLiteral("a.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // Its parent is the content, not the panel itself. Declared after dir, it is destroyed
            // before the directory is removed.
            PreviewWindow preview(controller->content());
            preview.preview(QFile::encodeName(file.fileName()));
            QVERIFY(QTest::qWaitForWindowActive(&preview));
            QVERIFY(controller->window()->isVisible());
        }
        controller->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller->window()));

        // Without a parent it is foreign to the panel, although it belongs to the same process.
        QLabel other(QStringLiteral("another program"));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(!controller->window()->isVisible(), hides);
        // init removed the key, so only a hide can have written it; a panel that stays visible
        // must save nothing.
        QCOMPARE(m_defaults->string(SearchWindowController::frameKey()).has_value(), hides);
    }

    void accessProbe()
    {
        QTemporaryDir dir;
        const QString info = dir.filePath(QStringLiteral("flatpak-info"));
        QVERIFY(fullFileAccessGranted(info, QString())); // native install
        QVERIFY(!fullFileAccessGranted(info, QStringLiteral("/snap/zentrova/1")));
        // Each body replaces the one before, and the file closes when the lambda returns, so the
        // bytes are written out before the probe reads them.
        auto write = [&](const QByteArray& body) {
            QFile file(info);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
        };
        write("[Context]\nfilesystems=xdg-download;\n");
        QVERIFY(!fullFileAccessGranted(info, QString()));
        // One fitting entry in the list is enough, and home counts even with the read-only suffix.
        write("[Context]\nfilesystems=xdg-download;home:ro;\n");
        QVERIFY(fullFileAccessGranted(info, QString()));
        write("[Context]\nfilesystems=host;\n");
        QVERIFY(fullFileAccessGranted(info, QString()));
    }

    // Opening and closing are checked apart: Ctrl+Esc closes without opening the settings, and a
    // bare Return does neither.
    void guideOpensSettingsOnlyWhenAsked_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Ctrl+Return")
            << int(Qt::ControlModifier) << int(Qt::Key_Return) << true << true;
        QTest::newRow("Ctrl+Esc") << int(Qt::ControlModifier) << int(Qt::Key_Escape) << false
                                  << true;
        QTest::newRow("Return") << int(Qt::NoModifier) << int(Qt::Key_Return) << false << false;
    }
    void guideOpensSettingsOnlyWhenAsked()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(bool, opens);
        QFETCH(bool, closes);
        QWidget window;
        window.show();
        int opened = 0;
        PermissionGuideView guide(&window, [&] { ++opened; });
        guide.open();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        QTest::keyClick(&guide, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(opened, opens ? 1 : 0);
        QCOMPARE(!guide.isVisible(), closes);
        // Looked up by object name, which also finds the badges after the key press has hidden the
        // guide.
        const auto badges = guide.findChildren<QLabel*>(QStringLiteral("stepBadge"));
        QCOMPARE(badges.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(badges[i]->text(), QString::number(i + 1));
            QCOMPARE(badges[i]->size(), QSize(18, 18));
        }
    }
};

QTEST_MAIN(tst_SearchWindowController)
#include "tst_SearchWindowController.moc"
