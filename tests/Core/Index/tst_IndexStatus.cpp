/*
 * Checks that the last index date is kept in the settings and found again by a later
 * IndexStatusStore. keepLastIndexDate ties a store to a UserDefaults: it loads a date stored
 * there, and dates set by later writes are saved to it, so it comes before value and write.
 */
#include "Core/Index/IndexStatus.h"
#include "Core/Support/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;

class tst_IndexStatus : public QObject {
    Q_OBJECT

private slots:
    void lastIndexDateOutlivesTheProgram();
    void unreadableStoredDateIsNoDate_data();
    void unreadableStoredDateIsNoDate();
};

void tst_IndexStatus::lastIndexDateOutlivesTheProgram()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    // The 250 milliseconds matter: a stored form cut to whole seconds would fail the comparison
    // below.
    const QDateTime finished(QDate(2026, 12, 30), QTime(17, 21, 48, 250));
    {
        // Declared before the store, so it is destroyed after the store that writes through it.
        UserDefaults defaults(file);
        IndexStatusStore store;
        store.keepLastIndexDate(defaults);
        QCOMPARE(store.value().lastIndexDate, std::nullopt);
        store.write([](IndexStatus& s) { s.totalFiles = 5; }); // no date: nothing stored
        QVERIFY(!defaults.contains(IndexStatusStore::lastIndexDateKey()));
        store.write([&](IndexStatus& s) { s.lastIndexDate = finished; });
        defaults.sync();
    }
    UserDefaults reopened(file);
    IndexStatusStore next;
    next.keepLastIndexDate(reopened);
    QCOMPARE(next.value().lastIndexDate, std::optional<QDateTime>(finished));

    const QDateTime later = finished.addSecs(3600);
    next.write([&](IndexStatus& s) { s.lastIndexDate = later; });
    // A third store shows that the later date replaced the first one in the settings.
    IndexStatusStore third;
    third.keepLastIndexDate(reopened);
    QCOMPARE(third.value().lastIndexDate, std::optional<QDateTime>(later));
}

void tst_IndexStatus::unreadableStoredDateIsNoDate_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday"));
    QTest::newRow("a number") << QVariant(42);
}

void tst_IndexStatus::unreadableStoredDateIsNoDate()
{
    QFETCH(QVariant, stored);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    defaults.setValue(IndexStatusStore::lastIndexDateKey(), stored);
    IndexStatusStore store;
    store.keepLastIndexDate(defaults);
    // An invalid QDateTime inside the optional would not do: the value has to be empty.
    QCOMPARE(store.value().lastIndexDate, std::nullopt);
}

QTEST_GUILESS_MAIN(tst_IndexStatus)
#include "tst_IndexStatus.moc"
