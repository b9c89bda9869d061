/*
 * Checks the exact text dateTimeText gives for one moment in one locale. Each row of forms_data
 * carries a locale, a QDateTime and the expected string, and forms runs once per row.
 */
#include "ViewModels/DateText.h"

#include <QTest>

using namespace zs;

class tst_DateText : public QObject {
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
};

void tst_DateText::forms_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");

    // Both times carry seconds, 48 and 1, so a form that kept them would fail to match. The
    // morning has one-digit month, day and hour to show the padding: 7 March, 9:05 becomes
    // "2026-03-07 09:05".
    const QDateTime evening(QDate(2026, 12, 30), QTime(17, 21, 48));
    const QDateTime morning(QDate(2026, 3, 7), QTime(9, 5, 1));
    // Seconds and a spelled month in C, a 12-hour clock in en_US and ko_KR.
    QTest::newRow("C") << QLocale::c() << evening << "2026-12-30 17:21";
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << evening
                           << "2026-12-30 17:21";
    QTest::newRow("en_US morning")
        << QLocale(QLocale::English, QLocale::UnitedStates) << morning << "2026-03-07 09:05";
    QTest::newRow("ko_KR") << QLocale(QLocale::Korean, QLocale::SouthKorea) << morning
                           << "2026-03-07 09:05";
    // Compact numeric forms stay the locale's own.
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << evening
                           << "2026/12/30 17:21";
    // The year stays at two digits here, 2026 as "26", while zh_CN and en_GB expect four.
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << morning
                           << "07.03.26 09:05";
    QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << evening
                           << "30/12/2026 17:21";
}

void tst_DateText::forms()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(dateTimeText(when, locale), text);
}

QTEST_GUILESS_MAIN(tst_DateText)
#include "tst_DateText.moc"
