// Under a real X server that the test starts itself: the grab as other X clients see it.
#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Platform/X11HotkeyBackend.h"
#include "support/RequiredTool.h"
#include "support/StreamCapture.h"
#include "support/XvfbServer.h"

#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using namespace zs;
using zs::test::StreamCapture;
using zs::test::XvfbServer;

namespace {

// A second X client: holds keys of its own and types through XTEST.
class OtherClient {
public:
    explicit OtherClient(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    bool grab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode(keysym),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }
    void ungrab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
        sync();
    }
    // Presses the modifier keys, clicks the key, releases the modifiers.
    void type(std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t key)
    {
        for (auto m : modifiers)
            fake(XCB_KEY_PRESS, keycode(m));
        fake(XCB_KEY_PRESS, keycode(key));
        fake(XCB_KEY_RELEASE, keycode(key));
        for (auto m : modifiers)
            fake(XCB_KEY_RELEASE, keycode(m));
        sync();
    }
    // Returns once the server has handled everything sent so far.
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    void fake(uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_key_symbols_t* m_symbols;
};

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kSuperL = 0xffeb;

// Emits fired() when the hot key's action runs, counting the runs.
class ActionProbe : public QObject {
    Q_OBJECT
public:
    std::function<void()> action()
    {
        return [this] {
            ++runs;
            emit fired();
        };
    }
    int runs = 0;
signals:
    void fired();
};

} // namespace

class tst_X11HotkeyBackend : public QObject {
    Q_OBJECT
public:
    tst_X11HotkeyBackend(XvfbServer& server, bool running) : m_server(server), m_running(running) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void keyHeldByAnotherClientIsRefused();
    void pressRunsTheActionAndNotAfterUnregister();
    void keyWorksWithNumLockOn();
    void combinationsReachTheAction_data();
    void combinationsReachTheAction();

private:
    XvfbServer& m_server;
    bool m_running;
    std::unique_ptr<X11HotkeyBackend> m_backend;
    HotkeyRegistrationStatus m_status;
    std::unique_ptr<GlobalHotkeyManager> m_manager;
    std::unique_ptr<OtherClient> m_other;
};

void tst_X11HotkeyBackend::initTestCase()
{
    if (!m_running)
        ZS_SKIP_WITHOUT_TOOL(
            qPrintable(QStringLiteral("no X server for this test: %1").arg(m_server.error())));
    m_backend = std::make_unique<X11HotkeyBackend>();
    QVERIFY(m_backend->hasDisplay());
    m_manager = std::make_unique<GlobalHotkeyManager>(m_backend.get(), m_status);
    m_other = std::make_unique<OtherClient>(m_server.display());
}

void tst_X11HotkeyBackend::cleanupTestCase()
{
    m_manager.reset();
    m_backend.reset();
    m_other.reset();
}

void tst_X11HotkeyBackend::cleanup()
{
    if (m_manager)
        m_manager->unregister();
}

void tst_X11HotkeyBackend::keyHeldByAnotherClientIsRefused()
{
    // Ctrl+Alt+J, held by the other client with no lock key on.
    QVERIFY(m_other->grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    StreamCapture out;
    QVERIFY(!m_manager->registerHotkey({38, 0x1800}, [] {}));
    QCOMPARE(QString::fromUtf8(out.finish()),
             QStringLiteral("⚠️ RegisterEventHotKey 失败 "
                            "(code=10)，该快捷键可能已被其他应用占用\n"));

    // Nothing of the refused key stays held: once the other client lets go, it can be
    // taken, and the other client could take it back after our release.
    m_other->ungrab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    QVERIFY(m_manager->registerHotkey({38, 0x1800}, [] {}));
    QVERIFY(!m_other->grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    m_manager->unregister();
    QVERIFY(m_other->grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    m_other->ungrab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK);
}

void tst_X11HotkeyBackend::pressRunsTheActionAndNotAfterUnregister()
{
    ActionProbe first;
    QSignalSpy fired(&first, &ActionProbe::fired);
    QVERIFY(m_manager->registerHotkey({49, 0x1800}, first.action()));
    m_other->type({kControlL, kAltL}, ' ');
    QVERIFY(fired.wait(5000));
    QCOMPARE(first.runs, 1);

    // A press that reaches the program after unregister() runs nothing.
    m_other->type({kControlL, kAltL}, ' ');
    m_manager->unregister();

    // Events arrive in order: once the later key's action has run, the earlier press has
    // been seen too.
    ActionProbe second;
    QSignalSpy secondFired(&second, &ActionProbe::fired);
    QVERIFY(m_manager->registerHotkey({40, 0x1000}, second.action()));
    m_other->type({kControlL}, 'k');
    QVERIFY(secondFired.wait(5000));
    QCOMPARE(first.runs, 1);
    QCOMPARE(second.runs, 1);
}

void tst_X11HotkeyBackend::keyWorksWithNumLockOn()
{
    ActionProbe probe;
    QSignalSpy fired(&probe, &ActionProbe::fired);
    QVERIFY(m_manager->registerHotkey({40, 0x1000}, probe.action()));
    m_other->type({}, kNumLock);
    m_other->type({kControlL}, 'k');
    m_other->type({}, kNumLock);
    QVERIFY(fired.wait(5000));
    QCOMPARE(probe.runs, 1);
}

void tst_X11HotkeyBackend::combinationsReachTheAction_data()
{
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<QList<uint>>("held");
    QTest::addColumn<uint>("keysym");
    QTest::newRow("Super+Shift+F") << 3u << 0x300u << QList<uint>{kSuperL, kShiftL} << uint('f');
    QTest::newRow("Shift+F1") << 122u << 0x200u << QList<uint>{kShiftL} << 0xffbeu;
    QTest::newRow("Ctrl+Return") << 36u << 0x1000u << QList<uint>{kControlL} << 0xff0du;
    QTest::newRow("Alt+Delete (Backspace)") << 51u << 0x800u << QList<uint>{kAltL} << 0xff08u;
    QTest::newRow("Ctrl+6") << 22u << 0x1000u << QList<uint>{kControlL} << uint('6');
}

void tst_X11HotkeyBackend::combinationsReachTheAction()
{
    QFETCH(uint, keyCode);
    QFETCH(uint, modifiers);
    QFETCH(QList<uint>, held);
    QFETCH(uint, keysym);
    ActionProbe probe;
    QSignalSpy fired(&probe, &ActionProbe::fired);
    QVERIFY(m_manager->registerHotkey({keyCode, modifiers}, probe.action()));
    // The key alone, and with a modifier the hot key lacks, are other keys.
    m_other->type({}, keysym);
    m_other->type({kSuperL, kAltL, kControlL, kShiftL}, keysym);
    // Then the combination itself. Presses arrive in order: once this one has run the
    // action, the two before it have been seen and ran nothing.
    if (held.size() == 1)
        m_other->type({held[0]}, keysym);
    else
        m_other->type({held[0], held[1]}, keysym);
    QVERIFY(fired.wait(5000));
    QCOMPARE(probe.runs, 1);
}

int main(int argc, char** argv)
{
    XvfbServer server;
    const bool running = server.startForApplication();
    QGuiApplication app(argc, argv);
    tst_X11HotkeyBackend test(server, running);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_X11HotkeyBackend.moc"
