/*
 * Drives the general settings tab, and the tabbed settings view that holds it, against a temporary
 * settings file and a fake login item. init() rebuilds the services before each test and cleanup()
 * takes them down; the tab itself is made later by makeTab(), once a test has stored the state it
 * should start from. Hot-key changes are followed through the tab, the stored value and the
 * notifications caught by a signal spy. Those notifications arrive through the event loop, so
 * tests read them with posted().
 */
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "Core/Support/UserDefaults.h"
#include "Services/LaunchAtLoginService.h"
#include "support/ui/FakeIndexController.h"
#include "support/ui/FakeLoginItemBackend.h"
#include "ViewModels/IndexViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Settings/GeneralSettingsView.h"
#include "Views/Settings/HotkeyRecorderView.h"
#include "Views/Settings/IndexSettingsView.h"
#include "Views/Settings/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::FakeLoginItemBackend;

class tst_GeneralSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheStoredHotkey();
    void recordingStoresAndPostsOnce();
    void recordingTheShownValueDoesNothing();
    void reset_data();
    void reset();
    void warnsWhileTheHotkeyIsNotHeld();
    void launchAtLoginShowsWhatTheSystemSays();
    void autoCloseIsWrittenAtOnce();
    void displayedFolder_data();
    void displayedFolder();
    void settingsViewTabs();

private:
    void makeTab();
    // The hot-key posts delivered so far.
    QList<HotkeyConfiguration> posted();
    void record(Qt::Key key, Qt::KeyboardModifiers modifiers);

    // The order matters: later members are built from earlier ones, with the tab last. cleanup()
    // resets them in reverse, as the destructor would.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // The fake backend works on this very object, so a test can change the state the system
    // reports and read back what was requested.
    FakeLoginItemBackend::State m_login;
    std::unique_ptr<LaunchAtLoginService> m_launch;
    std::unique_ptr<HotkeyRegistrationStatus> m_hotkeyStatus;
    std::unique_ptr<NotificationCenter> m_center;
    std::unique_ptr<QSignalSpy> m_posts;
    std::unique_ptr<GeneralSettingsView> m_tab;
};

void tst_GeneralSettingsView::initTestCase()
{
    installIconThemeFallback();
}

void tst_GeneralSettingsView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A new directory for each test means no stored keys at the start, so defaults can be tested
    // and no user settings are touched.
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("settings.ini"));
    // This member outlives a single test, so flags such as refuse must be cleared here or they
    // would leak into the next one.
    m_login = {};
    m_launch =
        std::make_unique<LaunchAtLoginService>(std::make_unique<FakeLoginItemBackend>(m_login));
    m_hotkeyStatus = std::make_unique<HotkeyRegistrationStatus>();
    m_center = std::make_unique<NotificationCenter>();
    // The spy is attached before a tab exists, so a post made while the tab is being built would
    // be caught too.
    m_posts = std::make_unique<QSignalSpy>(m_center.get(), &NotificationCenter::posted);
}

void tst_GeneralSettingsView::cleanup()
{
    // The tab goes first because it was built from the objects below, and the directory last
    // because the settings file lies in it.
    m_tab.reset();
    m_posts.reset();
    m_center.reset();
    m_hotkeyStatus.reset();
    m_launch.reset();
    m_defaults.reset();
    m_dir.reset();
}

// Called by the tests and not by init(), so that stored values and service states can be prepared
// first.
void tst_GeneralSettingsView::makeTab()
{
    // The folder lies under the real home directory, so the tab is expected to show it shortened
    // with a tilde.
    m_tab =
        std::make_unique<GeneralSettingsView>(*m_launch, *m_hotkeyStatus, *m_defaults, *m_center,
                                              QDir::homePath() + "/.local/share/Zentrova Search");
    m_tab->show();
    m_tab->activateWindow();
    // Recording depends on keyboard focus, so the window must be active before a test sends clicks
    // and keys.
    QVERIFY(QTest::qWaitForWindowActive(m_tab.get()));
}

// Returns the posts since init(), not since the last call, because the spy is not emptied. A test
// with several recordings therefore compares a running total.
QList<HotkeyConfiguration> tst_GeneralSettingsView::posted()
{
    QCoreApplication::processEvents(); // posts are delivered in a later turn
    QList<HotkeyConfiguration> configs;
    // Argument 0 of a post is its name and argument 1 its payload. Other notifications are
    // skipped, so they cannot disturb the counts.
    for (const QList<QVariant>& post : *m_posts) {
        if (post.at(0).toString() == NotificationCenter::hotkeyConfigChanged())
            configs << post.at(1).value<HotkeyConfiguration>();
    }
    return configs;
}

// Goes the way a user does: a click starts recording, then one key press with its modifiers ends
// it. Used on a tab that is already shown.
void tst_GeneralSettingsView::record(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    auto* recorder = m_tab->findChild<HotkeyRecorderView*>("hotkeyRecorder");
    QTest::mouseClick(recorder, Qt::LeftButton);
    QVERIFY(recorder->isRecording());
    QTest::keyClick(recorder, key, modifiers);
}

void tst_GeneralSettingsView::showsTheStoredHotkey()
{
    const HotkeyConfiguration stored{40, HotkeyConfiguration::kCommand};
    // Saved before makeTab(), because the tab must pick up the stored value when it is built.
    stored.save(*m_defaults);
    makeTab();
    QCOMPARE(m_tab->hotkeyConfiguration(), stored);
    QCOMPARE(m_tab->findChild<HotkeyRecorderView*>("hotkeyRecorder")->configuration(), stored);
    QCOMPARE(m_tab->findChild<HotkeyRecorderView*>("hotkeyRecorder")->size(), QSize(180, 28));
    QVERIFY(posted().isEmpty()); // showing the tab changes nothing
}

void tst_GeneralSettingsView::recordingStoresAndPostsOnce()
{
    makeTab();
    record(Qt::Key_F, Qt::MetaModifier | Qt::ShiftModifier);

    // F has key code 3, and the mask is 0x100 for Meta plus 0x200 for Shift, so 0x300.
    const HotkeyConfiguration expected{3, 0x300};
    QCOMPARE(m_tab->hotkeyConfiguration(), expected);
    QCOMPARE(m_tab->findChild<HotkeyRecorderView*>("hotkeyRecorder")->configuration(), expected);
    // The raw JSON is read instead of going through load(), which pins the field names and numbers
    // of the stored format. The mask 0x300 appears there as decimal 768.
    const QJsonObject json =
        QJsonDocument::fromJson(*m_defaults->data(HotkeyConfiguration::key())).object();
    QCOMPARE(json.value("keyCode").toInt(), 3);
    QCOMPARE(json.value("modifiers").toInt(), 768);
    QCOMPARE(posted(), QList<HotkeyConfiguration>{expected});
}

void tst_GeneralSettingsView::recordingTheShownValueDoesNothing()
{
    makeTab();
    record(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier); // the default, shown
    // An unchanged choice must not be written, so the key stays absent and the setting remains a
    // default.
    QVERIFY(!m_defaults->contains(HotkeyConfiguration::key()));
    QVERIFY(posted().isEmpty());

    record(Qt::Key_K, Qt::ControlModifier);
    // Removing the key by hand makes a second write visible: if recording the same Ctrl+K stored
    // it again, the key would be back. The single post counted at the end comes from the first
    // recording.
    m_defaults->remove(HotkeyConfiguration::key());
    record(Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!m_defaults->contains(HotkeyConfiguration::key()));
    QCOMPARE(posted().size(), 1);
}

void tst_GeneralSettingsView::reset_data()
{
    // A reset posts once in any case. If the shown key differs from the default, the change itself
    // posts as well, which makes two.
    QTest::addColumn<HotkeyConfiguration>("shown");
    QTest::addColumn<int>("posts");
    QTest::newRow("default shown: the reset's own post") << HotkeyConfiguration{} << 1;
    QTest::newRow("another key shown: and the change's")
        << HotkeyConfiguration{3, HotkeyConfiguration::kCommand | HotkeyConfiguration::kShift} << 2;
}

void tst_GeneralSettingsView::reset()
{
    QFETCH(HotkeyConfiguration, shown);
    QFETCH(int, posts);
    shown.save(*m_defaults);
    makeTab();

    QTest::mouseClick(m_tab->findChild<QPushButton*>("resetHotkey"), Qt::LeftButton);
    const HotkeyConfiguration defaults = HotkeyConfiguration::defaultConfiguration();
    QCOMPARE(m_tab->hotkeyConfiguration(), defaults);
    QCOMPARE(HotkeyConfiguration::load(*m_defaults), defaults);
    // Builds a list of that many equal entries: both posts must already carry the default, not the
    // key shown before.
    QCOMPARE(posted(), QList<HotkeyConfiguration>(posts, defaults));
    QCOMPARE(
        m_tab->findChild<HotkeyRecorderView*>("hotkeyRecorder")->configuration().displayString(),
        QStringLiteral("Ctrl+Alt+Space"));
}

void tst_GeneralSettingsView::warnsWhileTheHotkeyIsNotHeld()
{
    // Set before the tab is built, so the warning must come from the initial state and not only
    // from a later change.
    m_hotkeyStatus->setRegistered(false);
    makeTab();
    auto* warning = m_tab->findChild<QLabel*>("hotkeyWarning");
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), QStringLiteral("该快捷键可能已被其他应用占用"));

    // A new key that the manager could take ends the warning.
    record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The test stands in for the manager here: the warning follows the reported status.
    m_hotkeyStatus->setRegistered(true);
    QVERIFY(!warning->isVisible());
    // Losing the key brings the warning back but leaves the configuration alone: K is 40, and Ctrl
    // 0x1000 plus Alt 0x800 gives 0x1800.
    m_hotkeyStatus->setRegistered(false);
    QVERIFY(warning->isVisible());
    // The combination stays shown and stored: the user sees what is asked for.
    QCOMPARE(m_tab->hotkeyConfiguration(), (HotkeyConfiguration{40, 0x1800}));
}

void tst_GeneralSettingsView::launchAtLoginShowsWhatTheSystemSays()
{
    // The state is set and the service replaced before makeTab(), since the tab is given a
    // reference to the service that exists at that moment.
    m_login.enabled = true;
    m_launch =
        std::make_unique<LaunchAtLoginService>(std::make_unique<FakeLoginItemBackend>(m_login));
    makeTab();
    auto* box = m_tab->findChild<QCheckBox*>("launchAtLogin");
    QCOMPARE(box->text(), QStringLiteral("开机自动启动"));
    QVERIFY(box->isChecked());

    box->click();
    QVERIFY(!m_login.enabled);
    QVERIFY(!box->isChecked());

    // The refused request still counts, so turning off and then trying to turn on makes two. The
    // box must show the system's answer, not the click.
    m_login.refuse = true;
    box->click();
    QCOMPARE(m_login.requests, 2);
    QVERIFY(!box->isChecked()); // refused: back to off
}

void tst_GeneralSettingsView::autoCloseIsWrittenAtOnce()
{
    makeTab();
    auto* box = m_tab->findChild<QCheckBox*>("autoClose");
    QVERIFY(!box->isChecked()); // absent key: off
    box->click();
    // The optional tells a stored false from an absent key: switching off writes false and does
    // not remove the entry.
    QCOMPARE(m_defaults->boolean("AutoCloseOnFocusLoss"), std::optional<bool>(true));
    box->click();
    QCOMPARE(m_defaults->boolean("AutoCloseOnFocusLoss"), std::optional<bool>(false));

    m_defaults->setBoolean("AutoCloseOnFocusLoss", true);
    // The old tab is destroyed first, so the new one can know the value only from the settings.
    m_tab.reset();
    makeTab();
    QVERIFY(m_tab->findChild<QCheckBox*>("autoClose")->isChecked());
    QCOMPARE(m_tab->findChild<QLabel*>("dataFolder")->text(),
             QStringLiteral("~/.local/share/Zentrova Search/"));
    QCOMPARE(m_tab->findChild<QLabel*>("version")->text(), QStringLiteral("1.0.0"));
}

// Home is replaced by a tilde only where it ends at a path separator, and the result ends in
// exactly one slash, whether or not the inputs had one.
void tst_GeneralSettingsView::displayedFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("shown");
    QTest::newRow("under home") << "/home/ann/.local/share/Zentrova Search"
                                << "/home/ann"
                                << "~/.local/share/Zentrova Search/";
    QTest::newRow("trailing separators") << "/home/ann/data/"
                                         << "/home/ann/"
                                         << "~/data/";
    QTest::newRow("home itself") << "/home/ann"
                                 << "/home/ann"
                                 << "~/";
    // As plain text "/home/anna/x" starts with "/home/ann", but the next character is a letter and
    // not a separator, so nothing is shortened.
    QTest::newRow("a longer name beside home") << "/home/anna/x"
                                               << "/home/ann"
                                               << "/home/anna/x/";
    QTest::newRow("elsewhere") << "/var/lib/zs"
                               << "/home/ann"
                               << "/var/lib/zs/";
    // Every absolute path starts with "/", so a root home gives no useful short form and the path
    // stays whole.
    QTest::newRow("home is the root") << "/data"
                                      << "/"
                                      << "/data/";
}

void tst_GeneralSettingsView::displayedFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, home);
    QFETCH(QString, shown);
    QCOMPARE(GeneralSettingsView::displayedFolder(folder, home), shown);
}

void tst_GeneralSettingsView::settingsViewTabs()
{
    // These locals are declared before the views that receive pointers to them, so they are
    // destroyed after the views.
    test::FakeIndexController index;
    IndexViewModel vm(index, *m_defaults);
    IndexStatusStore status;
    SettingsView::Inputs inputs{&vm,
                                &status,
                                m_launch.get(),
                                m_hotkeyStatus.get(),
                                m_defaults.get(),
                                m_center.get(),
                                QDir::homePath(),
                                {}};

    // The bookmark factory is still empty here, yet the third tab must exist so that the tab
    // positions stay the same.
    SettingsView plain(inputs);
    QCOMPARE(plain.count(), 3);
    QCOMPARE(plain.tabText(0), QStringLiteral("通用"));
    QCOMPARE(plain.tabText(1), QStringLiteral("索引"));
    QCOMPARE(plain.tabText(2), QStringLiteral("书签"));
    QCOMPARE(plain.currentIndex(), 0);
    QCOMPARE(plain.minimumSize(), QSize(520, 400));
    QVERIFY(qobject_cast<GeneralSettingsView*>(plain.widget(0)));
    QVERIFY(qobject_cast<IndexSettingsView*>(plain.widget(1)));

    QWidget* made = nullptr;
    // The factory gets the parent for its widget, which then owns it. Assigning within the return
    // keeps the pointer, so the test can check that this very widget became tab 2.
    inputs.bookmarkTab = [&made](QWidget* parent) {
        return made = new QLabel("bookmarks", parent);
    };
    SettingsView withBookmarks(inputs);
    QVERIFY(made);
    QCOMPARE(withBookmarks.widget(2), made);
    // Asks for less than the minimum of 520 by 400, which must hold even when the view is shown as
    // a window.
    withBookmarks.resize(300, 200);
    withBookmarks.show();
    QVERIFY(withBookmarks.width() >= 520 && withBookmarks.height() >= 400);
}

QTEST_MAIN(tst_GeneralSettingsView)
#include "tst_GeneralSettingsView.moc"
