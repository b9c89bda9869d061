/*
 * Tests how a global hotkey is taken, pressed, replaced and released, with a fake backend in place
 * of the desktop. A press does not run the action directly but queues a job, which the tests then
 * run by hand, so they can act between the two steps. The outcome of a registration is checked
 * through the status object and the captured output.
 */
#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "support/FakeHotkeyBackend.h"
#include "support/StreamCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace zs;
using zs::test::FakeHotkeyBackend;
using zs::test::StreamCapture;

namespace {
// Runs the jobs queued so far on the main loop.
void runQueuedJobs()
{
    // Delivers the events posted to objects of this thread at once, so the tests need neither a
    // running event loop nor waiting.
    QCoreApplication::sendPostedEvents();
}
} // namespace

class tst_GlobalHotkeyManager : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressRunsActionInALaterTurn();
    void unregisterDropsAQueuedPress();
    void destroyingReleasesTheKeyAndDropsAQueuedPress();
    void reRegisteringReplacesKeyAndAction();
    void refusedKeyPrintsTheLineAndReportsFailure();
    void noBackendFails();
    void unregisterWithNothingRegistered();

private:
    // The manager is given the address of the backend and a reference to the status, so it is
    // declared last and destroyed first.
    FakeHotkeyBackend m_backend;
    std::unique_ptr<HotkeyRegistrationStatus> m_status;
    std::unique_ptr<GlobalHotkeyManager> m_manager;
};

// Runs before each test. The backend is assigned in place, which resets its counters, held key and
// refusals.
void tst_GlobalHotkeyManager::init()
{
    m_backend = FakeHotkeyBackend{};
    m_status = std::make_unique<HotkeyRegistrationStatus>();
    m_manager = std::make_unique<GlobalHotkeyManager>(&m_backend, *m_status);
}

void tst_GlobalHotkeyManager::cleanup()
{
    // The manager goes first, because its destruction still releases a held key.
    m_manager.reset();
    m_status.reset();
}

// The pair is Ctrl+Alt+Space: key 49 with 0x1000 for Ctrl and 0x800 for Alt.
void tst_GlobalHotkeyManager::pressRunsActionInALaterTurn()
{
    int runs = 0;
    QVERIFY(m_manager->registerHotkey({49, 0x1800}, [&] { ++runs; }));
    QCOMPARE(m_backend.held, (std::pair<quint32, quint32>(49, 0x1800)));
    QVERIFY(m_backend.press());
    QCOMPARE(runs, 0); // never inside the desktop's callback
    runQueuedJobs();
    QCOMPARE(runs, 1);
}

// The press was already accepted when the key is given up, so dropping the key alone is not
// enough: its queued job must not run either. A later press finds no key held and returns false.
void tst_GlobalHotkeyManager::unregisterDropsAQueuedPress()
{
    int runs = 0;
    m_manager->registerHotkey({49, 0x1800}, [&] { ++runs; });
    QVERIFY(m_backend.press());
    m_manager->unregister();
    QVERIFY(!m_backend.holding);
    runQueuedJobs();
    QCOMPARE(runs, 0);
    QVERIFY(!m_backend.press());
}

void tst_GlobalHotkeyManager::destroyingReleasesTheKeyAndDropsAQueuedPress()
{
    int runs = 0;
    m_manager->registerHotkey({49, 0x1800}, [&] { ++runs; });
    QVERIFY(m_backend.press());
    // A job that outlived the manager would use a destroyed object, so the queue is run after this
    // to show that nothing is left.
    m_manager.reset();
    QVERIFY(!m_backend.holding);
    runQueuedJobs();
    QCOMPARE(runs, 0);
}

// Replacing a key, unlike unregister(), keeps a queued press. The job looks up the action when it
// runs, so the presses of the old and the new key both count for the second action, which gives 2.
void tst_GlobalHotkeyManager::reRegisteringReplacesKeyAndAction()
{
    int first = 0;
    int second = 0;
    m_manager->registerHotkey({49, 0x1800}, [&] { ++first; });
    QVERIFY(m_backend.press()); // queued under the first action
    m_manager->registerHotkey({3, 0x300}, [&] { ++second; });
    QCOMPARE(m_backend.releases, 1);
    QCOMPARE(m_backend.held, (std::pair<quint32, quint32>(3, 0x300)));
    QVERIFY(m_backend.press());
    runQueuedJobs();
    // A press queued before the new registration runs the action stored when it runs.
    QCOMPARE(first, 0);
    QCOMPARE(second, 2);
}

void tst_GlobalHotkeyManager::refusedKeyPrintsTheLineAndReportsFailure()
{
    m_backend.refused.insert({49, 0x1800});
    QSignalSpy status(m_status.get(), &HotkeyRegistrationStatus::changed);
    StreamCapture out;
    QVERIFY(!m_manager->registerHotkey({49, 0x1800}, [] {}));
    QCOMPARE(QString::fromUtf8(out.finish()),
             QStringLiteral("⚠️ RegisterEventHotKey 失败 "
                            "(code=10)，该快捷键可能已被其他应用占用\n"));
    // A refusal is announced exactly once, with false as the signal's argument.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    QVERIFY(!m_status->isRegistered());

    StreamCapture quiet;
    QVERIFY(m_manager->registerHotkey({3, 0x300}, [] {}));
    QCOMPARE(quiet.finish(), QByteArray());
    QVERIFY(m_status->isRegistered());
    // Releasing is for held keys only.
    m_manager->registerHotkey({49, 0x1800}, [] {});
    // Read after the refused attempt, so a release of the earlier key is already counted. From
    // here nothing is held, and unregister() must not release again.
    const int releases = m_backend.releases;
    m_manager->unregister();
    QCOMPARE(m_backend.releases, releases);
}

// A null backend is accepted and makes registration fail with code -1, in the same printed line as
// a refusal by the backend.
void tst_GlobalHotkeyManager::noBackendFails()
{
    GlobalHotkeyManager none(nullptr, *m_status);
    StreamCapture out;
    QVERIFY(!none.registerHotkey({49, 0x1800}, [] {}));
    QCOMPARE(QString::fromUtf8(out.finish()),
             QStringLiteral("⚠️ RegisterEventHotKey 失败 "
                            "(code=-1)，该快捷键可能已被其他应用占用\n"));
}

// Calling unregister() with no key held, even twice, never reaches the backend.
void tst_GlobalHotkeyManager::unregisterWithNothingRegistered()
{
    m_manager->unregister();
    m_manager->unregister();
    QCOMPARE(m_backend.releases, 0);
}

QTEST_GUILESS_MAIN(tst_GlobalHotkeyManager)
#include "tst_GlobalHotkeyManager.moc"
