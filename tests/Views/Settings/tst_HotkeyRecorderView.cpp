/*
 * Sends clicks and key events to a HotkeyRecorderView and checks when it records, cancels or lets
 * a key through. Each test gets a new window with the recorder and a line edit, which gives the
 * focus another place to go. A click starts recording; a usable combination ends it with one
 * configurationRecorded signal, Escape or losing focus ends it without one, and other keys leave
 * it running. The recorder does not take over the new combination itself, since the owner has to
 * hand it back through setConfiguration.
 */
#include "Core/Hotkey/VirtualKeys.h"
#include "Views/Settings/HotkeyRecorderView.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zs;

class tst_HotkeyRecorderView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysWhileRecording_data();
    void keysWhileRecording();
    void bareKeysAndModifiersKeepRecording();
    void escapeCancelsWithAnyModifiers();
    void tabIsRecordedAndKeepsFocus();
    void losingFocusEndsRecording();
    void keysPassOnWhenIdle();
    void shownCombinationComesFromOwner();

private:
    void startRecording();

    // The window owns the other two widgets, so only this pointer is deleted. The others are valid
    // from init() to cleanup().
    QWidget* m_window = nullptr;
    HotkeyRecorderView* m_recorder = nullptr;
    QLineEdit* m_field = nullptr;
};

void tst_HotkeyRecorderView::init()
{
    m_window = new QWidget;
    auto* layout = new QVBoxLayout(m_window);
    m_recorder = new HotkeyRecorderView;
    m_field = new QLineEdit;
    // Both widgets are created without a parent; adding them to the window's layout makes the
    // window their parent.
    layout->addWidget(m_recorder);
    layout->addWidget(m_field);
    m_window->show();
    m_window->activateWindow();
    // Without an active window the recorder could not hold keyboard focus, and the checks on
    // hasFocus() would fail.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void tst_HotkeyRecorderView::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void tst_HotkeyRecorderView::startRecording()
{
    QTest::mouseClick(m_recorder, Qt::LeftButton);
    QVERIFY(m_recorder->isRecording());
    QVERIFY(m_recorder->hasFocus());
}

// The mask is a sum of 0x1000 for Ctrl, 0x800 for Alt, 0x200 for Shift and 0x100 for Meta, so all
// four give 0x1B00.
void tst_HotkeyRecorderView::keysWhileRecording_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<uint>("mask");

    QTest::newRow("Meta+Shift+F") << int(Qt::Key_F) << int(Qt::MetaModifier | Qt::ShiftModifier)
                                  << 0x66u << 3u << 0x300u;
    QTest::newRow("Ctrl+Alt+Space")
        << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::AltModifier) << 0x20u << 49u
        << 0x1800u;
    // The code for A is 0, so a key code of 0 is a real key and must not be taken for "no key".
    QTest::newRow("Shift alone is enough")
        << int(Qt::Key_A) << int(Qt::ShiftModifier) << 0x41u << 0u << 0x200u;
    QTest::newRow("Ctrl+F1") << int(Qt::Key_F1) << int(Qt::ControlModifier) << 0xffbeu << 122u
                             << 0x1000u;
    // Shift turns the 1 into an exclamation mark in both key and keysym, but the hot key must name
    // the physical key, code 18.
    QTest::newRow("Shift+1 names the digit key")
        << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 0x21u << 18u << 0x200u;
    QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << 0xff0du << 36u
                                << 0x800u;
    QTest::newRow("all four") << int(Qt::Key_K)
                              << int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                     Qt::ShiftModifier)
                              << 0x4bu << 40u << 0x1B00u;
    // A keysym of 0 carries no information, so the code 3 has to come from the Qt key alone.
    QTest::newRow("table wins without a keysym")
        << int(Qt::Key_F) << int(Qt::ControlModifier) << 0u << 3u << 0x1000u;
    // The keypad 1 is 83, where the digit row's 1 is 18. The keypad flag only selects the code and
    // adds no bit, so the mask stays 0x1000.
    QTest::newRow("keypad digit keeps its code")
        << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0xffb1u << 83u
        << 0x1000u;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter)
                                  << int(Qt::ControlModifier | Qt::KeypadModifier) << 0xff8du << 76u
                                  << 0x1000u;
    // A key without a code of its own is stored as its keysym combined with kKeysymCode, which
    // marks the number as a keysym. The media key below takes the same path.
    QTest::newRow("keypad without Num Lock by its keysym")
        << int(Qt::Key_End) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0xff9cu
        << (kKeysymCode | 0xff9cu) << 0x1000u;
    QTest::newRow("media key by its keysym")
        << int(Qt::Key_VolumeUp) << int(Qt::MetaModifier) << 0x1008ff13u
        << (kKeysymCode | 0x1008ff13u) << 0x100u;
}

void tst_HotkeyRecorderView::keysWhileRecording()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(uint, keysym);
    QFETCH(uint, keyCode);
    QFETCH(uint, mask);

    // Kept to show at the end that recording alone leaves the shown combination as it was.
    const HotkeyConfiguration before = m_recorder->configuration();
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    startRecording();
    // As the X11 platform sends it: the keysym rides along as the native virtual key.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, keysym, 0);
    // The event is built by hand because QTest::keyClick has no way to pass a native virtual key.
    QApplication::sendEvent(m_recorder, &press);

    QCOMPARE(recorded.count(), 1);
    const auto config = recorded.at(0).at(0).value<HotkeyConfiguration>();
    QCOMPARE(config.keyCode, keyCode);
    QCOMPARE(config.modifiers, mask);
    QVERIFY(!m_recorder->isRecording());
    // The owner decides what is shown.
    QCOMPARE(m_recorder->configuration(), before);
}

void tst_HotkeyRecorderView::bareKeysAndModifiersKeepRecording()
{
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    startRecording();
    // Qt sends key presses for modifier keys alone; they carry their own modifier.
    QTest::keyClick(m_recorder, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(m_recorder, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(m_recorder, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(m_recorder, Qt::Key_Meta, Qt::MetaModifier);
    // Plain keys lack a modifier, so they are not taken as a hot key, and they do not end the
    // recording either.
    QTest::keyClick(m_recorder, Qt::Key_A);
    QTest::keyClick(m_recorder, Qt::Key_Return);
    // Keypad alone is no modifier of the hot key.
    QTest::keyClick(m_recorder, Qt::Key_5, Qt::KeypadModifier);
    // A key neither the tables nor the window system can name.
    QTest::keyClick(m_recorder, Qt::Key_VolumeUp, Qt::ControlModifier);
    // The volume key failed only for want of a keysym, which keyClick does not send; the table
    // test above records it with one.
    QCOMPARE(recorded.count(), 0);
    QVERIFY(m_recorder->isRecording());
}

void tst_HotkeyRecorderView::escapeCancelsWithAnyModifiers()
{
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    startRecording();
    QTest::keyClick(m_recorder, Qt::Key_Escape);
    QVERIFY(!m_recorder->isRecording());
    startRecording();
    // Meta plus a key would normally be a valid combination, so this checks that Escape is tested
    // before modifiers are considered.
    QTest::keyClick(m_recorder, Qt::Key_Escape, Qt::MetaModifier);
    QVERIFY(!m_recorder->isRecording());
    QCOMPARE(recorded.count(), 0);
    QCOMPARE(m_recorder->configuration(), HotkeyConfiguration::defaultConfiguration());
}

void tst_HotkeyRecorderView::tabIsRecordedAndKeepsFocus()
{
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    startRecording();
    // Bare Tab would move the focus on; while recording it is a key like any other.
    QTest::keyClick(m_recorder, Qt::Key_Tab);
    // Tab is held back from moving the focus, yet not recorded, because it has no modifier.
    QVERIFY(m_recorder->hasFocus());
    QVERIFY(m_recorder->isRecording());
    QCOMPARE(recorded.count(), 0);

    // Qt turns Shift+Tab into Backtab, which moves the focus back unless taken first.
    QTest::keyClick(m_recorder, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(recorded.count(), 1);
    const auto config = recorded.at(0).at(0).value<HotkeyConfiguration>();
    // Backtab is recorded as the Tab key, 48, with Shift as 0x200, so the stored value names the
    // key that was really pressed.
    QCOMPARE(config, (HotkeyConfiguration{48, 0x200}));
    QVERIFY(m_recorder->hasFocus());
}

void tst_HotkeyRecorderView::losingFocusEndsRecording()
{
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    startRecording();
    QTest::mouseClick(m_field, Qt::LeftButton);
    // Sets the focus explicitly, so the test does not depend on the click alone moving it.
    m_field->setFocus(Qt::MouseFocusReason);
    QVERIFY(m_field->hasFocus());
    QVERIFY(!m_recorder->isRecording());
    // Shift+F would be a complete combination, so a recorder still listening for it would show up
    // in the count.
    QTest::keyClick(m_field, Qt::Key_F, Qt::ShiftModifier);
    QCOMPARE(recorded.count(), 0);
}

void tst_HotkeyRecorderView::keysPassOnWhenIdle()
{
    QSignalSpy recorded(m_recorder, &HotkeyRecorderView::configurationRecorded);
    m_recorder->setFocus();
    // Ctrl+F would be recorded if recording were on. Idle, the recorder must leave the event
    // unaccepted so that it can travel on to the parent.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f"));
    QApplication::sendEvent(m_recorder, &press);
    QVERIFY(!press.isAccepted());
    QCOMPARE(recorded.count(), 0);
}

void tst_HotkeyRecorderView::shownCombinationComesFromOwner()
{
    // Connecting the signal to the recorder's own setter plays an owner that accepts every
    // recording. Only through this does the shown text change, with Meta spelled as Super.
    connect(m_recorder, &HotkeyRecorderView::configurationRecorded, m_recorder,
            &HotkeyRecorderView::setConfiguration);
    startRecording();
    QTest::keyClick(m_recorder, Qt::Key_F, Qt::MetaModifier | Qt::ShiftModifier);
    QCOMPARE(m_recorder->configuration().displayString(), QStringLiteral("Super+Shift+F"));
}

QTEST_MAIN(tst_HotkeyRecorderView)
#include "tst_HotkeyRecorderView.moc"
