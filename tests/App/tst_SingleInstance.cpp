// One program per user, tested on a private session bus (the test runs itself again under
// dbus-run-session) against the real program as the second start.
#include "App/AppDelegate.h"
#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "Platform/SingleInstance.h"
#include "support/DatabaseTestSupport.h"
#include "support/RequiredTool.h"
#include "Views/Settings/GeneralSettingsView.h"

#include <cstdlib>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zs;

namespace {

struct CountingPanel : PanelPresenter {
    void showWindow() override { ++shows; }
    int shows = 0;
};

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrova Search");
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Runs the program to its end without blocking the loop, so this process can answer the
// program's call on the bus meanwhile.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Run runProgram(const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZS_PROGRAM), arguments);
    QSignalSpy finished(&process, &QProcess::finished);
    if (!finished.wait(30000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

bool onPrivateBus()
{
    return qEnvironmentVariableIsSet("ZS_TEST_PRIVATE_BUS") &&
           QDBusConnection::sessionBus().isConnected();
}

} // namespace

class tst_SingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init() { QDir(dataFolder()).removeRecursively(); }
    void commandLine_data();
    void commandLine();
    void secondStartShowsTheFirstPanelAndEnds();
    void secondRealProgramLeavesTheFirstRunning();
    void withoutBusTheLockRefusesASecondStart();
};

void tst_SingleInstance::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("outStart");
    QTest::addColumn<int>("errLines");
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: zentrova-search")
                          << 0;
    // The same version as the general settings tab shows, and nothing after it.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << ("zentrova-search " + GeneralSettingsView::versionText().toUtf8() +
                                 "\n")
                             << 0;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QByteArray() << 1;
    QTest::newRow("stray argument") << QStringList{"file.txt"} << 2 << QByteArray() << 1;
}

void tst_SingleInstance::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, outStart);
    QFETCH(int, errLines);
    // No display at all: these never need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const Run run = runProgram(arguments, env);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(run.out.startsWith(outStart), run.out.constData());
    QCOMPARE(run.err.count('\n'), errLines);
    QVERIFY(!QFileInfo::exists(dataFolder() + "/index.sqlite"));
}

void tst_SingleInstance::secondStartShowsTheFirstPanelAndEnds()
{
    if (!onPrivateBus())
        ZS_SKIP_WITHOUT_TOOL(
            "dbus-run-session is not installed (Debian package dbus): no private session bus");
    // This process is the first start, with its own index file in place.
    QVERIFY(QDir().mkpath(dataFolder()));
    const QString index = dataFolder() + "/index.sqlite";
    {
        QFile file(index);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the first start's index");
    }
    const ino_t inode = inodeOf(index);

    SingleInstance first;
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    AppDelegate::Parts parts;
    auto* panel = new CountingPanel;
    parts.makePanel = [panel] { return std::unique_ptr<PanelPresenter>(panel); };
    parts.setupTray = [](auto, auto) { return true; };
    parts.loadHotkey = [] { return HotkeyConfiguration{}; };
    HotkeyRegistrationStatus hotkeyStatus;
    GlobalHotkeyManager hotkeys(nullptr, hotkeyStatus);
    parts.hotkeys = &hotkeys;
    NotificationCenter center;
    parts.notifications = &center;
    AppDelegate delegate(std::move(parts));
    delegate.applicationDidFinishLaunching();
    connect(&first, &SingleInstance::showPanelRequested, &delegate, &AppDelegate::showPanel);

    const Run second = runProgram({});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, QByteArray());
    QTRY_COMPARE(panel->shows, 1); // the show runs in a later turn than the call
    // The second start never opened the index: same file, same contents, no journal.
    QCOMPARE(inodeOf(index), inode);
    QFile file(index);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the first start's index"));
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files),
             (QStringList{"index.sqlite", "zentrova-search.lock"}));
    QFile::remove(index);
}

void tst_SingleInstance::secondRealProgramLeavesTheFirstRunning()
{
    if (!onPrivateBus())
        ZS_SKIP_WITHOUT_TOOL(
            "dbus-run-session is not installed (Debian package dbus): no private session bus");
    QDBusServiceWatcher watcher(SingleInstance::serviceName(), QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    QProcess first;
    first.start(QStringLiteral(ZS_PROGRAM), {});
    QVERIFY(registered.wait(30000));
    const QString index = dataFolder() + "/index.sqlite";
    // Every connection that opens the index adds a row to schema_version, also across
    // the new file the first start's rebuild puts in place: the first's two, and no more.
    const auto setUps = [&] {
        return test::SqliteProbe(index).value("SELECT count(*) FROM schema_version").toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(setUps(), 2, 30000);

    const Run second = runProgram({});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, QByteArray());
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(setUps(), 2);

    // SIGTERM ends the first one in order.
    QSignalSpy finished(&first, &QProcess::finished);
    first.terminate();
    QVERIFY(finished.wait(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

void tst_SingleInstance::withoutBusTheLockRefusesASecondStart()
{
    // This process holds the lock (on the private bus, or with no bus at all).
    SingleInstance first;
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QDir::tempPath() + "/no-bus-here");
    const Run second = runProgram({}, env);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(second.err.count('\n'), 1);
    QVERIFY2(second.err.startsWith("Zentrova Search is already running"), second.err.constData());
    QVERIFY(!QFileInfo::exists(dataFolder() + "/index.sqlite"));
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("ZS_TEST_PRIVATE_BUS")) {
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (!runner.isEmpty()) {
            ::setenv("ZS_TEST_PRIVATE_BUS", "1", 1);
            const QByteArray path = QFile::encodeName(runner);
            std::vector<char*> arguments{const_cast<char*>(path.constData()),
                                         const_cast<char*>("--")};
            for (int i = 0; i < argc; ++i)
                arguments.push_back(argv[i]);
            arguments.push_back(nullptr);
            ::execv(path.constData(), arguments.data());
        }
    }
    QApplication app(argc, argv);
    tst_SingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SingleInstance.moc"
