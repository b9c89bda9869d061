/*
 * Checks how IndexViewModel runs a rebuild, reports on it and stores its configuration, against a
 * fake controller whose rebuilds end when the test calls succeed() or fail(). Each test gets a new
 * settings file in a temporary directory, and stored() reads the configuration back from there, so
 * a comparison shows what was saved and not what the view model holds in memory. The usual path is
 * to edit the configuration, start a rebuild, end it through the fake, and wait on the returned
 * future before looking at the busy flag, the message and the stored value.
 */
#include "Core/Support/UserDefaults.h"
#include "support/ui/FakeIndexController.h"
#include "ViewModels/IndexViewModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::FakeIndexController;

class tst_IndexViewModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithTheStoredConfiguration();
    void secondPressWhileRebuildingIsIgnored();
    void failedRebuildSetsMessageAndClearsBusy();
    void nextRebuildClearsTheMessageWhenItStarts();
    void replacedRebuildSavesWithoutError();
    void editDuringRebuildIsSavedOnSuccess();
    void saveConfigurationRestartsMonitoringWithLaterValue();
    void busyAndErrorAnnounceOnlyChanges();

private:
    IndexConfiguration stored() const { return IndexConfiguration::load(*m_defaults); }
    // Lets the rebuild's end reach the view model.
    static void waitFor(const QFuture<void>& future);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<FakeIndexController> m_index;
    std::unique_ptr<IndexViewModel> m_vm;
};

void tst_IndexViewModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("settings.ini"));
    m_index = std::make_unique<FakeIndexController>();
    m_vm = std::make_unique<IndexViewModel>(*m_index, *m_defaults);
}

void tst_IndexViewModel::cleanup()
{
    // The view model goes first because it was built on references to the controller and the
    // settings; the directory goes last because the settings file lies in it.
    m_vm.reset();
    m_index.reset();
    m_defaults.reset();
    m_dir.reset();
}

void tst_IndexViewModel::waitFor(const QFuture<void>& future)
{
    // QTRY_VERIFY runs the event loop while it polls, so work queued to this thread can finish the
    // future; a blocking wait here would keep that work from running.
    QTRY_VERIFY(future.isFinished());
}

void tst_IndexViewModel::startsWithTheStoredConfiguration()
{
    QCOMPARE(m_vm->configuration(), IndexConfiguration::defaultConfiguration());
    IndexConfiguration config;
    config.includedPaths = {"/srv/data"};
    config.skipSymlinks = true;
    config.save(*m_defaults);
    // m_vm was built before the save, so a second view model on the same settings is needed to see
    // the stored value picked up at construction.
    IndexViewModel fresh(*m_index, *m_defaults);
    QCOMPARE(fresh.configuration(), config);
    QVERIFY(!fresh.isRebuildingIndex());
    QVERIFY(!fresh.rebuildError());
}

void tst_IndexViewModel::secondPressWhileRebuildingIsIgnored()
{
    const QFuture<void> first = m_vm->startRebuild();
    const QFuture<void> second = m_vm->startRebuild();
    QCOMPARE(m_index->rebuilds.size(), 1);
    // The ignored press still gets a future, one that has already ended, so its caller is not tied
    // to the running rebuild.
    QVERIFY(second.isFinished());
    QVERIFY(!first.isFinished());
    QVERIFY(m_vm->isRebuildingIndex());

    m_index->succeed();
    waitFor(first);
    QVERIFY(!m_vm->isRebuildingIndex());
    // Once it has ended, a press starts a new one.
    m_vm->startRebuild();
    QCOMPARE(m_index->rebuilds.size(), 2);
}

void tst_IndexViewModel::failedRebuildSetsMessageAndClearsBusy()
{
    IndexConfiguration edited = m_vm->configuration();
    // The edit makes the configuration differ from the default, which lets the checks below tell
    // whether the rebuild received it.
    edited.skipHiddenFiles = true;
    m_vm->setConfiguration(edited);

    const QFuture<void> ended = m_vm->startRebuild();
    QCOMPARE(m_index->rebuilds.at(0).config, edited);
    m_index->fail(QStringLiteral("磁盘已满"));
    waitFor(ended);

    QVERIFY(!m_vm->isRebuildingIndex());
    QCOMPARE(m_vm->rebuildError(), std::optional<QString>(QStringLiteral("磁盘已满")));
    // Nothing was saved: the stored configuration is still the default.
    QVERIFY(!m_defaults->contains(QStringLiteral("IndexConfiguration")));
    QVERIFY(!ended.isCanceled()); // the caller is never handed the error
}

void tst_IndexViewModel::nextRebuildClearsTheMessageWhenItStarts()
{
    QFuture<void> ended = m_vm->startRebuild();
    m_index->fail(QStringLiteral("boom"));
    waitFor(ended);
    QVERIFY(m_vm->rebuildError());

    // The spy is set up after the failure, so its single signal can only be the message being
    // cleared at the start.
    QSignalSpy errorSpy(m_vm.get(), &IndexViewModel::rebuildErrorChanged);
    ended = m_vm->startRebuild();
    QVERIFY(!m_vm->rebuildError());
    QCOMPARE(errorSpy.size(), 1);
    // The failed rebuild keeps place 0 in the fake's list, so the second one is ended by its own
    // index, 1.
    m_index->succeed(1);
    waitFor(ended);
    QVERIFY(!m_vm->rebuildError());
}

void tst_IndexViewModel::replacedRebuildSavesWithoutError()
{
    // An automatic rebuild elsewhere cancels ours; the index ends it normally.
    IndexConfiguration edited = m_vm->configuration();
    edited.excludedPaths << "/mnt";
    m_vm->setConfiguration(edited);
    const QFuture<void> ended = m_vm->startRebuild();
    m_index->succeed();
    waitFor(ended);

    QVERIFY(!m_vm->rebuildError());
    QVERIFY(!m_vm->isRebuildingIndex());
    QCOMPARE(stored(), edited);
}

void tst_IndexViewModel::editDuringRebuildIsSavedOnSuccess()
{
    const IndexConfiguration before = m_vm->configuration();
    const QFuture<void> ended = m_vm->startRebuild();
    IndexConfiguration edited = before;
    edited.includedPaths << "/data";
    edited.skipSymlinks = true;
    // The edit falls between start and end: the rebuild keeps working with the old value, while
    // the save at the end takes what the view model holds by then.
    m_vm->setConfiguration(edited);

    QCOMPARE(m_index->rebuilds.at(0).config, before); // the rebuild took a copy
    m_index->succeed();
    waitFor(ended);
    QCOMPARE(stored(), edited);
}

void tst_IndexViewModel::saveConfigurationRestartsMonitoringWithLaterValue()
{
    IndexConfiguration first = m_vm->configuration();
    first.includedPaths << "/first";
    m_vm->setConfiguration(first);
    m_vm->saveConfiguration();
    QCOMPARE(stored(), first);             // saved at once
    QVERIFY(m_index->monitored.isEmpty()); // the restart runs later

    IndexConfiguration later = first;
    later.includedPaths << "/later";
    m_vm->setConfiguration(later);
    // The restart waits for the event loop and reads the configuration only when it runs, so it
    // gets "/later" although the save was called with "/first".
    QTRY_COMPARE(m_index->monitored.size(), 1);
    QCOMPARE(m_index->monitored.at(0), later);
    QCOMPARE(stored(), first);            // the later edit lives in memory only
    QVERIFY(m_index->rebuilds.isEmpty()); // nothing is walked
}

void tst_IndexViewModel::busyAndErrorAnnounceOnlyChanges()
{
    QSignalSpy busySpy(m_vm.get(), &IndexViewModel::isRebuildingIndexChanged);
    QSignalSpy errorSpy(m_vm.get(), &IndexViewModel::rebuildErrorChanged);
    QSignalSpy configSpy(m_vm.get(), &IndexViewModel::configurationChanged);

    const QFuture<void> ended = m_vm->startRebuild(); // error absent already: no signal
    m_vm->startRebuild();
    m_index->succeed();
    waitFor(ended);
    // One signal for going busy and one for ending; the second press adds none.
    QCOMPARE(busySpy.size(), 2);
    QCOMPARE(errorSpy.size(), 0);

    m_vm->setConfiguration(m_vm->configuration()); // an equal value is still announced
    QCOMPARE(configSpy.size(), 1);
}

QTEST_GUILESS_MAIN(tst_IndexViewModel)
#include "tst_IndexViewModel.moc"
