/*
 * Tests the search panel's window controller, the rules for placing the panel, the file access
 * probe and the permission guide. The controller tests build their object through one factory,
 * whose content is a line edit that can ask for the panel to close, and then drive real windows
 * and read back visibility, geometry and stored settings. Settings live in an ini file in a
 * temporary folder shared by the whole run, so init() clears the keys these tests use before each
 * one. The tests that wait for exposure or activation need a platform that really shows and
 * activates windows.
 */
#include "Core/Support/UserDefaults.h"
#include "Core/Support/WindowHints.h"
#include "Services/FileAccessProbe.h"
#include "Views/Common/PermissionGuideView.h"
#include "Views/SearchWindow/PanelPlacement.h"
#include "Views/SearchWindow/SearchWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;

namespace {

// Keeps the ids of both kinds of request in separate lists, so that a test can count them. An
// instance has to outlive the controller it is passed to, which holds when it is the earlier
// local.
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
    // One folder for the whole run: a value stored by one test is still in its file when the next
    // one starts.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Not owned here. It points to the field the content factory made last, so it changes with the
    // next controller that asks for content.
    QLineEdit* m_field = nullptr;
    int m_closeCalls = 0;

    std::unique_ptr<SearchWindowController> makeController(WindowHints* hints = nullptr)
    {
        return std::make_unique<SearchWindowController>(
            *m_defaults,
            [this](std::function<void()> close) {
                auto* field = new QLineEdit;
                m_field = field;
                // The close function is copied into the connection because the factory's parameter
                // is gone once the factory returns. With the field as context object, the
                // connection ends when the field is destroyed.
                QObject::connect(field, &QLineEdit::returnPressed, field, [close] { close(); });
                return field;
            },
            hints);
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so a frame or
    // setting left by one row can't reach the next.
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("s.ini")));
        m_defaults->remove(SearchWindowController::frameKey());
        m_defaults->remove(SearchWindowController::autoCloseKey());
        m_closeCalls = 0;
    }

    void placement_data()
    {
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<qsizetype>("primary");
        QTest::addColumn<QPoint>("origin");
        // Worked through for the right screen: x is 1280 + (1920 - 680) / 2 = 1900, and y is (1040
        // - 520) / 2 - 80 = 180. The left screen's available area starts at y 24, which gives 24 +
        // (776 - 520) / 2 - 80 = 72.
        const ScreenArea left{QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
        const ScreenArea right{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1040)};
        // 680×520 centred in the available area, its top 80 px above centre.
        QTest::newRow("pointer on the second")
            << QList{left, right} << QPoint(2000, 500) << qsizetype(0) << QPoint(1280 + 620, 180);
        // The primary index names the other screen here, as in the row before, so the pointer's
        // screen has to win over the primary one.
        QTest::newRow("pointer on the first")
            << QList{left, right} << QPoint(10, 10) << qsizetype(1) << QPoint(300, 24 + 128 - 80);
        QTest::newRow("pointer off every screen: primary")
            << QList{left, right} << QPoint(-50, -50) << qsizetype(1) << QPoint(1900, 180);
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
        // No screens means no origin at all, and the primary index of -1 must not be used to look
        // one up.
        QCOMPARE(panelOrigin(QSize(680, 520), {}, QPoint(), -1), std::nullopt);
    }

    // A frame is read back from Qt's saved geometry bytes and then checked against two screen
    // layouts, without needing a second monitor.
    void savedFrameOnAMissingScreenIsIgnored()
    {
        QWidget probe;
        probe.setGeometry(3000, 200, 680, 520);
        const auto frame = savedFrame(probe.saveGeometry());
        QVERIFY(frame.has_value());
        // A lower bound rather than exactly 3000 leaves room for the platform to shift the
        // position a little.
        QCOMPARE(frame->topLeft().x() >= 2900, true);
        const ScreenArea only{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
        const ScreenArea second{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)};
        // The frame starts near x 3000. The first screen ends at 1280, so nothing overlaps; the
        // second reaches 3200, so about 200 of the 680 pixels do, and a partly visible frame is
        // enough.
        QVERIFY(!frameIsVisible(*frame, {only}));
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
        // A second call on a visible panel must leave it visible. It asks for activation again,
        // but the request for all desktops is made just once.
        controller->showWindow();
        QVERIFY(controller->window()->isVisible());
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
            // The inner scope destroys the first controller before the next one is made, so the
            // frame can reach the second one through the stored settings alone.
            auto controller = makeController();
            controller->onClose = [this] { ++m_closeCalls; };
            controller->showWindow();
            QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
            controller->window()->setGeometry(100, 120, 700, 540);
            // Read back instead of reusing the numbers above, since a window manager may adjust
            // the requested geometry.
            shown = controller->window()->geometry();
            m_field->setText(QStringLiteral("报告"));
            if (way == QLatin1String("button")) {
                controller->window()->close();
            } else {
                // Return in the field emits returnPressed, which runs the close function handed to
                // the content factory.
                QTest::keyClick(m_field, Qt::Key_Return);
            }
            QVERIFY(!controller->window()->isVisible());
            QCOMPARE(m_closeCalls, 1);
            QVERIFY(m_defaults->string(SearchWindowController::frameKey()).has_value());
            // Hidden, not closed: its content is the same when shown again.
            controller->showWindow();
            QCOMPARE(m_field->text(), QStringLiteral("报告"));
            controller->close();
        }
        auto next = makeController();
        // The new panel is never shown here: the frame has to be restored before the first show.
        QCOMPARE(next->window()->geometry(), shown);
    }

    void autoCloseOnFocusLoss_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("hides");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // An invalid QVariant skips the write below, so the key stays missing as init() left it,
        // and a missing key has to act like false.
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
        // The panel must be active first, or there would be no focus to lose in the steps that
        // follow.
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

        QLabel other(QStringLiteral("another program"));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(!controller->window()->isVisible(), hides);
        // init() removed the frame key, so its presence shows that hiding saved the frame, and its
        // absence that a panel left open saved nothing.
        QCOMPARE(m_defaults->string(SearchWindowController::frameKey()).has_value(), hides);
    }

    void accessProbe()
    {
        QTemporaryDir dir;
        const QString info = dir.filePath(QStringLiteral("flatpak-info"));
        QVERIFY(fullFileAccessGranted(info, QString())); // native install
        // With the info file still missing, a non-empty second argument alone turns the answer to
        // false.
        QVERIFY(!fullFileAccessGranted(info, QStringLiteral("/snap/zentrova/1")));
        // The QFile is closed when the lambda returns, so the probe called next reads the complete
        // text. Truncate drops the previous body.
        auto write = [&](const QByteArray& body) {
            QFile file(info);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
        };
        write("[Context]\nfilesystems=xdg-download;\n");
        QVERIFY(!fullFileAccessGranted(info, QString()));
        // One sufficient entry among several is enough, and the read-only suffix on home doesn't
        // disqualify it.
        write("[Context]\nfilesystems=xdg-download;home:ro;\n");
        QVERIFY(fullFileAccessGranted(info, QString()));
        write("[Context]\nfilesystems=host;\n");
        QVERIFY(fullFileAccessGranted(info, QString()));
    }

    void guideOpensSettingsOnlyWhenAsked_data()
    {
        // Modifiers and key travel as plain ints, which need no metatype registration, and are
        // cast back for keyClick.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Ctrl+Return")
            << int(Qt::ControlModifier) << int(Qt::Key_Return) << true << true;
        QTest::newRow("Ctrl+Esc") << int(Qt::ControlModifier) << int(Qt::Key_Escape) << false
                                  << true;
        // Plain Return does nothing, so a stray key press neither opens the settings nor dismisses
        // the guide.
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
        // findChildren follows the order of the child objects, so the badges have to be created in
        // step order for the texts to read 1 to 4.
        const auto badges = guide.findChildren<QLabel*>(QStringLiteral("stepBadge"));
        QCOMPARE(badges.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(badges[i]->text(), QString::number(i + 1));
            QCOMPARE(badges[i]->size(), QSize(18, 18));
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_SearchWindowController)
#include "tst_SearchWindowController.moc"
