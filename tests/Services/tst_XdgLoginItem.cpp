/*
 * Checks the autostart desktop file that stands for "launch at login", from the text of its Exec
 * line up to the service that switches it. The first tests cover quoting and parsing alone, the
 * next ones an entry at a path of their choice, and the last two the service on top of a backend.
 * The file is the only record of the state: enabling writes it, disabling removes it, and
 * isEnabled() answers from what it says.
 */
#include "Platform/XdgAutostartEntry.h"
#include "Services/LaunchAtLoginService.h"
#include "Services/XdgLoginItemBackend.h"
#include "support/StreamCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::StreamCapture;

class tst_XdgLoginItem : public QObject {
    Q_OBJECT

private slots:
    void defaultPlaceFollowsXdgConfigHome();
    void execRoundTrips_data();
    void execRoundTrips();
    void parsesEscapesOfOtherWriters_data();
    void parsesEscapesOfOtherWriters();
    void writtenParsedBackAndRemoved();
    void enabledRules_data();
    void enabledRules();
    void serviceReportsWhatTheFileSays();
    void refusedRequestPrintsAndSpringsBack();
};

void tst_XdgLoginItem::defaultPlaceFollowsXdgConfigHome()
{
    QCOMPARE(XdgAutostartEntry::defaultFilePath(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/zentrova-search.desktop");
}

// The rows pair a program path with its Exec text and serve both directions. Escaping happens in
// two layers: in /opt/a\b/zs the one backslash becomes two for the quoting and four for the string
// value, and the C++ literal doubles each of those again.
void tst_XdgLoginItem::execRoundTrips_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/zentrova-search"
                           << "/usr/bin/zentrova-search";
    QTest::newRow("space") << "/opt/My Apps/zentrova-search"
                           << "\"/opt/My Apps/zentrova-search\"";
    // Quoting escapes first, then the string value's escapes double every backslash.
    QTest::newRow("quote and dollar") << "/opt/a\"b$c/zs"
                                      << "\"/opt/a\\\\\"b\\\\$c/zs\"";
    // A literal backslash is escaped for the quoting, then again for the string value.
    QTest::newRow("backslash") << "/opt/a\\b/zs"
                               << "\"/opt/a\\\\\\\\b/zs\"";
    // A lone % starts a field code in Exec, so it is doubled. It does not call for quotes by
    // itself; the space in the next row does.
    QTest::newRow("percent") << "/opt/100%/zs"
                             << "/opt/100%%/zs";
    QTest::newRow("percent and space") << "/opt/100% x/zs"
                                       << "\"/opt/100%% x/zs\"";
    QTest::newRow("non-ASCII") << "/home/用户/bin/zs"
                               << "/home/用户/bin/zs";
}

void tst_XdgLoginItem::execRoundTrips()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // Comparing with a fixed text as well as parsing it back matters: a round trip alone would
    // also pass if writer and parser shared the same mistake.
    QCOMPARE(XdgAutostartEntry::execValue(program), exec);
    QCOMPARE(XdgAutostartEntry::parseExec(exec), QStringList{program});
}

void tst_XdgLoginItem::parsesEscapesOfOtherWriters_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments");
    // Two spaces in a row separate the arguments once and add no empty one between them; inside
    // quotes the space belongs to the argument.
    QTest::newRow("arguments") << "zs --x  \"a b\"" << QStringList{"zs", "--x", "a b"};
    // \s is a string escape, so it is a plain space by the time arguments are split.
    QTest::newRow("string escape for a space") << "/opt/a\\sb" << QStringList{"/opt/a", "b"};
    // An unclosed quote makes the whole value invalid: the result is an empty list, not the part
    // read so far.
    QTest::newRow("unterminated quote") << "\"/opt/a b" << QStringList{};
    // An empty pair of quotes is an argument of its own, unlike the gap between two spaces.
    QTest::newRow("empty quoted argument") << "zs \"\"" << QStringList{"zs", ""};
}

void tst_XdgLoginItem::parsesEscapesOfOtherWriters()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    QCOMPARE(XdgAutostartEntry::parseExec(exec), arguments);
}

void tst_XdgLoginItem::writtenParsedBackAndRemoved()
{
    QTemporaryDir dir;
    // Neither config nor autostart exists yet, so enable() has to create both folders.
    const QString path = dir.filePath("config/autostart/zentrova-search.desktop");
    // The spaces force the quoted form, so the Exec line read back below passes through the
    // escaping too.
    const QString program = dir.filePath("My Programs/zentrova search");
    XdgAutostartEntry entry(path, program);
    QVERIFY(!entry.isEnabled());
    entry.enable();
    QVERIFY(entry.isEnabled());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    QVERIFY(contents.startsWith("[Desktop Entry]\n"));
    QCOMPARE(XdgAutostartEntry::entryValue(contents, "Type"),
             std::optional<QString>("Application"));
    const auto exec = XdgAutostartEntry::entryValue(contents, "Exec");
    QVERIFY(exec);
    QCOMPARE(XdgAutostartEntry::parseExec(*exec), QStringList{program});
    // Written in one piece: no temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{"zentrova-search.desktop"});

    entry.disable();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!entry.isEnabled());
    // A second call with the file already gone must do no harm.
    entry.disable(); // nothing to remove
}

void tst_XdgLoginItem::enabledRules_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");
    // Enough for an enabled entry. The rows append one line or group each, so a changed answer
    // comes from that addition.
    const QByteArray head = "[Desktop Entry]\nType=Application\nExec=zs\n";
    QTest::newRow("plain") << head << true;
    QTest::newRow("hidden") << head + "Hidden=true\n" << false;
    QTest::newRow("hidden false") << head + "Hidden=false\n" << true;
    // This key alone switches the entry off, without Hidden.
    QTest::newRow("switched off") << head + "X-GNOME-Autostart-enabled=false\n" << false;
    QTest::newRow("switched on") << head + "X-GNOME-Autostart-enabled=true\n" << true;
    QTest::newRow("spaces around =") << head + "Hidden = true\n" << false;
    // The extra key follows a new group header, so it belongs to that group and not to [Desktop
    // Entry].
    QTest::newRow("other group does not count") << head + "[Desktop Action x]\nHidden=true\n"
                                                << true;
    QTest::newRow("comment does not count") << head + "#Hidden=true\n" << true;
}

void tst_XdgLoginItem::enabledRules()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    const QString path = dir.filePath("zentrova-search.desktop");
    QVERIFY(zs::test::writeFile(path, contents));
    // The entry is given /bin/zs while the file says zs, yet the plain row counts as enabled: the
    // answer does not depend on the two programs matching.
    QCOMPARE(XdgAutostartEntry(path, "/bin/zs").isEnabled(), enabled);
}

void tst_XdgLoginItem::serviceReportsWhatTheFileSays()
{
    // The program's own place under the test's private XDG_CONFIG_HOME.
    const QString path = XdgAutostartEntry::defaultFilePath();
    // Planted before the service exists, so the state it reports first can only come from the
    // file. Type is left out, and the entry still counts as enabled.
    QVERIFY(zs::test::writeFile(path, "[Desktop Entry]\nExec=zs\n"));
    LaunchAtLoginService service(std::make_unique<XdgLoginItemBackend>());
    QVERIFY(service.isEnabled());
    QSignalSpy changed(&service, &LaunchAtLoginService::isEnabledChanged);
    service.setEnabled(false);
    QVERIFY(!service.isEnabled());
    QVERIFY(!QFile::exists(path));
    service.setEnabled(true);
    QVERIFY(service.isEnabled());
    const auto exec = XdgAutostartEntry::entryValue(
        [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }(),
        "Exec");
    // If the key is missing, value_or gives an empty string and the comparison fails with a
    // readable message, where dereferencing an empty optional would be undefined.
    QCOMPARE(XdgAutostartEntry::parseExec(exec.value_or(QString())),
             QStringList{QCoreApplication::applicationFilePath()});
    service.setEnabled(true);
    // One signal for each of the three calls: off, on, and on again. The last one changes nothing
    // but is still announced.
    QCOMPARE(changed.count(), 3);
    // Removes the file from the default place, which is shared by the whole test program.
    service.setEnabled(false);
}

void tst_XdgLoginItem::refusedRequestPrintsAndSpringsBack()
{
    QTemporaryDir dir;
    // The autostart folder cannot be made: a file stands in its place.
    QVERIFY(zs::test::writeFile(dir.filePath("autostart")));
    LaunchAtLoginService service(std::make_unique<XdgLoginItemBackend>(
        XdgAutostartEntry(dir.filePath("autostart/zentrova-search.desktop"), "/bin/zs")));
    QSignalSpy changed(&service, &LaunchAtLoginService::isEnabledChanged);
    // The capture has to begin before the request and be finished before the text is examined, or
    // the message would be missed.
    StreamCapture out;
    service.setEnabled(true);
    const QString printed = QString::fromUtf8(out.finish());
    QVERIFY2(printed.startsWith("[LaunchAtLogin] Error: cannot create the folder \""),
             qPrintable(printed));
    QCOMPARE(printed.count('\n'), 1);
    QVERIFY(!service.isEnabled());
    // The signal is sent although the state was and stays off, so that whatever shows the switch
    // as on learns to turn it back.
    QCOMPARE(changed.count(), 1);
}

QTEST_GUILESS_MAIN(tst_XdgLoginItem)
#include "tst_XdgLoginItem.moc"
