/*
 * Checks how typed text becomes a search mode, how presets become size and date bounds, and how a
 * filter travels to JSON and back. Table-driven tests pair a _data method with the method that
 * reads its rows. Qt Test runs initTestCase before the others, which matters because the date rows
 * are built in local time and need the zone it sets. Optional results carry the failures: an
 * unknown raw text, an open bound or an invalid filter gives no value.
 */
#include "Core/Types/SearchModels.h"

#include <ctime>
#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

using namespace zs;

Q_DECLARE_METATYPE(SearchMode::Kind)

class TestSearchModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void rawValues();
    void sizeBounds();
    void filterActivity();
    void filterJsonWrite();
    void filterJsonRead_data();
    void filterJsonRead();
    void filterJsonRoundTrip();
    void datePresets_data();
    void datePresets();
};

void TestSearchModels::initTestCase()
{
    // A zone with daylight saving, so that calendar steps across the change show.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // Proves that the zone took effect. If the system lacked its data, both offsets could be equal
    // and the daylight-saving rows would pass without testing anything.
    const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime);
    const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0), Qt::LocalTime);
    QVERIFY(winter.offsetFromUtc() != summer.offsetFromUtc());
}

void TestSearchModels::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SearchMode::Kind>("kind");
    QTest::addColumn<QString>("payload");
    using K = SearchMode::Kind;
    QTest::newRow("empty") << "" << K::empty << "";
    QTest::newRow("three spaces") << "   " << K::empty << "";
    QTest::newRow("tab") << "\t" << K::empty << "";
    // Trimming covers Unicode spaces such as U+00A0 and U+3000, not just the ASCII space and tab.
    QTest::newRow("no-break spaces") << QStringLiteral("\u00a0\u3000") << K::empty << "";
    // A line break isn't trimmed, so QString::trimmed can't stand in here: it would remove the
    // break and make this query empty.
    QTest::newRow("line break kept") << "\n" << K::fts << "\n";
    QTest::newRow("inner space kept") << "  foo bar  " << K::fts << "foo bar";
    QTest::newRow("ideographic space trimmed")
        << QStringLiteral("\u3000报告\u3000") << K::fts << QStringLiteral("报告");
    QTest::newRow("glob star") << "*.pdf" << K::glob << "*.pdf";
    QTest::newRow("glob question") << "a?c" << K::glob << "a?c";
    QTest::newRow("glob trimmed") << " *.pdf\t" << K::glob << "*.pdf";
    QTest::newRow("r:") << "r:^a.*z$" << K::regex << "^a.*z$";
    QTest::newRow("re:") << "re:abc" << K::regex << "abc";
    // A prefix with nothing after it is no pattern, so the whole text, colon included, is searched
    // as plain text.
    QTest::newRow("r: alone") << "r:" << K::fts << "r:";
    QTest::newRow("re: alone") << "re:" << K::fts << "re:";
    QTest::newRow("upper R: is text") << "R:abc" << K::fts << "R:abc";
    // The prefix is tested before the wildcards; otherwise the star would make this a glob.
    QTest::newRow("prefix before wildcard") << "r:*.txt" << K::regex << "*.txt";
    // Trimming happens once, before the prefix is cut off: "r: a" keeps the space in " a", while "
    // re:x  " first becomes "re:x" and then "x".
    QTest::newRow("pattern not trimmed again") << "r: a" << K::regex << " a";
    QTest::newRow("prefix after trimming") << "  re:x  " << K::regex << "x";
    // One character after the prefix is enough. The parser passes "*" on as a regex without
    // judging whether it is a valid expression.
    QTest::newRow("r: alone with star") << "r:*" << K::regex << "*";
}

void TestSearchModels::parse()
{
    QFETCH(QString, text);
    QFETCH(SearchMode::Kind, kind);
    QFETCH(QString, payload);
    const SearchMode mode = QueryParser::parse(text);
    QCOMPARE(mode.kind, kind);
    QCOMPARE(mode.text, payload);
}

void TestSearchModels::rawValues()
{
    // The raw text has an underscore and differs from the enumerator's name, which must not be
    // accepted in its place.
    QCOMPARE(rawValue(DatePreset::threeMonths), QStringLiteral("three_months"));
    QVERIFY(!datePresetFromRaw(QStringLiteral("threeMonths")));
    // Each listed value must survive the trip to text and back, so a value added to a list needs
    // both directions.
    for (DatePreset p : kAllDatePresets)
        QCOMPARE(datePresetFromRaw(rawValue(p)), std::optional(p));
    for (SizePreset p : kAllSizePresets)
        QCOMPARE(sizePresetFromRaw(rawValue(p)), std::optional(p));
    for (SortField f : kAllSortFields)
        QCOMPARE(sortFieldFromRaw(rawValue(f)), std::optional(f));
    QVERIFY(!sortFieldFromRaw(QStringLiteral("Name")));
}

void TestSearchModels::sizeBounds()
{
    // Each upper bound is the next lower bound: 1 MiB falls in small and medium.
    const qint64 mib = 1048576;
    QCOMPARE(maxBytes(SizePreset::small), std::optional(mib));
    QCOMPARE(minBytes(SizePreset::medium), std::optional(mib));
    // Compares each preset with its successor, leaving out the first. Testing i + 1 < size keeps
    // the last access in range without subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < kAllSizePresets.size(); ++i)
        QCOMPARE(maxBytes(kAllSizePresets[i]), minBytes(kAllSizePresets[i + 1]));
    QVERIFY(!minBytes(SizePreset::any) && !maxBytes(SizePreset::any));
    // The outer presets are open at one end: tiny has no minimum and enormous no maximum. The
    // others are 100 * 1024 = 102400 and 1024 * 1024 * 1024 = 1073741824 bytes.
    QVERIFY(!minBytes(SizePreset::tiny));
    QCOMPARE(maxBytes(SizePreset::tiny), std::optional<qint64>(102400));
    QCOMPARE(minBytes(SizePreset::enormous), std::optional<qint64>(1073741824));
    QVERIFY(!maxBytes(SizePreset::enormous));
}

void TestSearchModels::filterActivity()
{
    QVERIFY(!SearchFilter::empty().isActive());
    SearchFilter f;
    // Second 0 is a real date, so it must count as set; one custom field makes the filter active
    // even with the presets left alone.
    f.customToDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    QVERIFY(f.isActive());
    SearchFilter a;
    SearchFilter b;
    a.customMinSize = 1;
    b.customMinSize = 2;
    QVERIFY(a != b);
    b.customMinSize = 1;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    SearchFilter c;
    // The folder category has no extensions of its own but still narrows the search, so it counts
    // as active.
    c.category = FileTypeCategory::folder;
    QVERIFY(c.isActive());
}

void TestSearchModels::filterJsonWrite()
{
    SearchFilter f;
    f.category = FileTypeCategory::image;
    f.sizePreset = SizePreset::large;
    const QJsonObject o = f.toJson();
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. The three
    // presets are written even at "any", while unset custom fields are left out.
    QCOMPARE(o.keys(), (QStringList{"category", "datePreset", "sizePreset"}));
    QCOMPARE(o.value("category").toString(), QStringLiteral("image"));
    QCOMPARE(o.value("sizePreset").toString(), QStringLiteral("large"));
    QCOMPARE(o.value("datePreset").toString(), QStringLiteral("any"));

    f.datePreset = DatePreset::threeMonths;
    f.customMinSize = 5;
    // 978307200 is the start of 2001 in UTC as Unix seconds. Dates are stored relative to it, so
    // this one is written as 90.
    f.customFromDate = QDateTime::fromSecsSinceEpoch(978307200 + 90, Qt::UTC);
    const QJsonObject full = f.toJson();
    QCOMPARE(full.value("datePreset").toString(), QStringLiteral("three_months"));
    QVERIFY(full.value("customMinSize").isDouble());
    QCOMPARE(full.value("customMinSize").toInteger(), 5);
    QCOMPARE(full.value("customFromDate").toDouble(), 90.0); // seconds since 2001
    QVERIFY(!full.contains("customMaxSize"));
    QVERIFY(!full.contains("customToDate"));
}

void TestSearchModels::filterJsonRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::newRow("required only")
        << QByteArray(R"({"category":"all","sizePreset":"any","datePreset":"any"})") << true;
    QTest::newRow("unknown key ignored")
        << QByteArray(R"({"x":1,"category":"code","sizePreset":"tiny","datePreset":"week"})")
        << true;
    // A null custom field reads as an unset one, whereas a missing preset, as in the next row,
    // makes the whole filter invalid.
    QTest::newRow("nulls are absent")
        << QByteArray(
               R"({"category":"all","sizePreset":"any","datePreset":"any","customMinSize":null,"customToDate":null})")
        << true;
    QTest::newRow("missing datePreset")
        << QByteArray(R"({"category":"all","sizePreset":"any"})") << false;
    QTest::newRow("camelCase raw text")
        << QByteArray(R"({"category":"all","sizePreset":"any","datePreset":"threeMonths"})")
        << false;
    QTest::newRow("wrong type") << QByteArray(
                                       R"({"category":1,"sizePreset":"any","datePreset":"any"})")
                                << false;
    QTest::newRow("unknown category")
        << QByteArray(R"({"category":"pictures","sizePreset":"any","datePreset":"any"})") << false;
    // A size with a fraction is refused, not cut down to 1.
    QTest::newRow("fractional size")
        << QByteArray(
               R"({"category":"all","sizePreset":"any","datePreset":"any","customMinSize":1.5})")
        << false;
    QTest::newRow("date as text")
        << QByteArray(
               R"({"category":"all","sizePreset":"any","datePreset":"any","customFromDate":"2024"})")
        << false;
}

void TestSearchModels::filterJsonRead()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    // Text that doesn't parse gives an empty object, which is refused for its missing keys. A row
    // that expects false must therefore be well-formed JSON to test what its name says.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    QCOMPARE(SearchFilter::fromJson(o).has_value(), valid);
}

void TestSearchModels::filterJsonRoundTrip()
{
    SearchFilter f;
    f.category = FileTypeCategory::video;
    f.sizePreset = SizePreset::huge;
    f.datePreset = DatePreset::custom;
    f.customMinSize = 1;
    // Larger than 32 bits can hold, so the size must stay a 64-bit value all the way.
    f.customMaxSize = 9000000000LL;
    // Carries 250 ms: relative to 2001 it is 721692800.25 s, and the fraction must survive. The
    // next date lies before 2001 and is stored as a negative number.
    f.customFromDate = QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC);
    f.customToDate = QDateTime::fromSecsSinceEpoch(-100, Qt::UTC);
    // Goes through real JSON text, so the printing and parsing of numbers are tested as well.
    const QByteArray text = QJsonDocument(f.toJson()).toJson();
    const auto back = SearchFilter::fromJson(QJsonDocument::fromJson(text).object());
    QVERIFY(back);
    QCOMPARE(*back, f);
    const auto empty = SearchFilter::fromJson(SearchFilter::empty().toJson());
    QVERIFY(empty);
    QCOMPARE(*empty, SearchFilter::empty());
}

void TestSearchModels::datePresets_data()
{
    QTest::addColumn<DatePreset>("preset");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected");
    auto local = [](int y, int m, int d, int h = 0, int min = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
    };
    QTest::newRow("today at midnight is itself")
        << DatePreset::today << local(2024, 5, 10) << local(2024, 5, 10);
    QTest::newRow("today") << DatePreset::today << local(2024, 5, 10, 15, 30) << local(2024, 5, 10);
    // Thirty days before 31 March is 1 March; a calendar month back would end in February.
    QTest::newRow("month is 30 days")
        << DatePreset::month << local(2024, 3, 31, 12) << local(2024, 3, 1, 12);
    // Here calendar months count: February has no day 31, so the date falls back to the last day,
    // the 29th in 2024 and the 28th in 2023.
    QTest::newRow("three months from 31 May")
        << DatePreset::threeMonths << local(2024, 5, 31, 9) << local(2024, 2, 29, 9);
    QTest::newRow("three months non-leap")
        << DatePreset::threeMonths << local(2023, 5, 31, 9) << local(2023, 2, 28, 9);
    QTest::newRow("year from 29 February")
        << DatePreset::year << local(2024, 2, 29, 8) << local(2023, 2, 28, 8);
    // 2024-03-31 is the spring change in Berlin: a week back keeps the clock time.
    QTest::newRow("week across DST")
        << DatePreset::week << local(2024, 4, 3, 12) << local(2024, 3, 27, 12);
    // Only 11 hours lie between midnight and noon on this day, so subtracting 12 hours from noon
    // would land on the day before.
    QTest::newRow("today on the DST day")
        << DatePreset::today << local(2024, 3, 31, 12) << local(2024, 3, 31);
    // The clocks go back on 27 October, so these 30 days last 721 hours; subtracting 720 would
    // give 13:00 instead of 12:00.
    QTest::newRow("month across autumn DST")
        << DatePreset::month << local(2024, 11, 15, 12) << local(2024, 10, 16, 12);
}

void TestSearchModels::datePresets()
{
    QFETCH(DatePreset, preset);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    const auto bound = fromDate(preset, now);
    QVERIFY(bound);
    // Compares instants in milliseconds, so it doesn't matter how each QDateTime expresses its
    // zone.
    QCOMPARE(bound->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    // Neither preset implies a start date, whatever the current time is.
    QVERIFY(!fromDate(DatePreset::any, now));
    QVERIFY(!fromDate(DatePreset::custom, now));
}

QTEST_GUILESS_MAIN(TestSearchModels)
#include "tst_SearchModels.moc"
