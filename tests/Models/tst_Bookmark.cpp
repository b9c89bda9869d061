/*
 * Checks the summary text of a bookmark and the JSON form in which bookmarks and categories are
 * stored. Records start from sample(), go through the encoder, and are then compared key by key or
 * damaged in one place before they are decoded again. The decoders are held to an all-or-nothing
 * rule: one invalid record makes the whole array fail, while key order and unknown keys do not
 * matter.
 */
#include "Models/Bookmark.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zs;

namespace {

// Holds quotes, Chinese text and times with odd milliseconds, so that escaping and rounding show
// up in a round trip. customMaxSize stays unset, to check how a missing optional is written.
SearchBookmark sample()
{
    SearchBookmark b;
    b.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    b.name = QStringLiteral("季度报告");
    b.query = QStringLiteral("report \"q3\"");
    b.filter.category = FileTypeCategory::document;
    b.filter.datePreset = DatePreset::threeMonths;
    b.filter.customMinSize = 4096;
    b.filter.customToDate = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    b.categoryID = QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-00000000000F"));
    b.createdAt = QDateTime::fromMSecsSinceEpoch(1766136077456, Qt::UTC);
    b.sortOrder = 7;
    return b;
}

// Taken from the encoder's own output, so a test that changes one key starts from a record that is
// valid in every other respect.
QJsonObject sampleRecord()
{
    return QJsonDocument::fromJson(encodeBookmarks({sample()})).array().at(0).toObject();
}

// Back to bytes, the form decodeBookmarks() reads, after a test has edited the objects.
QByteArray arrayOf(const QList<QJsonObject>& records)
{
    QJsonArray array;
    for (const QJsonObject& o : records)
        array.append(o);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_Bookmark : public QObject {
    Q_OBJECT
private slots:
    void summary_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("date");
        QTest::addColumn<bool>("customMin");
        QTest::addColumn<QString>("expected");
        // Casts the enums to int, in the order of the columns above; summary() casts them back.
        auto row = [](const char* name, const QString& q, FileTypeCategory c, SizePreset s,
                      DatePreset d, bool customMin, const QString& expected) {
            QTest::newRow(name) << q << int(c) << int(s) << int(d) << customMin << expected;
        };
        const auto all = FileTypeCategory::all;
        const auto anySize = SizePreset::any;
        const auto anyDate = DatePreset::any;
        row("query, document, week", QStringLiteral("report"), FileTypeCategory::document, anySize,
            DatePreset::week, false, QStringLiteral("\"report\" · 文档 · 近 7 天"));
        // With no part to show, a fixed text for an empty search stands in for the summary.
        row("empty search", {}, all, anySize, anyDate, false, QStringLiteral("空搜索"));
        // A custom bound under the preset `any` adds no part, so the text is the same as for an
        // empty search.
        row("custom bound only", {}, all, anySize, anyDate, true, QStringLiteral("空搜索"));
        row("enormous only", {}, all, SizePreset::enormous, anyDate, false,
            QStringLiteral("1GB 以上"));
        // The query is put between quotes as it is; a quote inside it is not escaped.
        row("quote inside", QStringLiteral("a\"b"), all, anySize, anyDate, false,
            QStringLiteral("\"a\"b\""));
        // Fixes the order of the parts: query, category, size, date, joined by " · ".
        row("every part", QStringLiteral("x"), FileTypeCategory::executable, SizePreset::small,
            DatePreset::custom, false,
            QStringLiteral("\"x\" · 应用/安装包 · 100KB ~ 1MB · 自定义..."));
        row("size and date", {}, all, SizePreset::huge, DatePreset::threeMonths, false,
            QStringLiteral("100MB ~ 1GB · 近 3 个月"));
        row("folder", {}, FileTypeCategory::folder, SizePreset::tiny, DatePreset::year, false,
            QStringLiteral("文件夹 · 100KB 以下 · 近 1 年"));
    }
    void summary()
    {
        QFETCH(QString, query);
        QFETCH(int, category);
        QFETCH(int, size);
        QFETCH(int, date);
        QFETCH(bool, customMin);
        QFETCH(QString, expected);
        SearchBookmark b;
        b.query = query;
        b.filter.category = FileTypeCategory(category);
        b.filter.sizePreset = SizePreset(size);
        b.filter.datePreset = DatePreset(date);
        // Sets only the bound and leaves sizePreset as the row gave it.
        if (customMin)
            b.filter.customMinSize = 10;
        QCOMPARE(b.displayDescription(), expected);
    }

    void bookmarkRecordRoundTrips()
    {
        const SearchBookmark b = sample();
        const QByteArray json = encodeBookmarks({b, b});
        const QJsonObject o = QJsonDocument::fromJson(json).array().at(0).toObject();
        // Ids are written in upper case and without braces, the form uuidForms() requires.
        QCOMPARE(o.value("id").toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QCOMPARE(o.value("categoryID").toString(),
                 QStringLiteral("A1B2C3D4-0000-4000-8000-00000000000F"));
        // Times are stored as seconds since the start of 2001 in UTC, which is 978307200 in Unix
        // time: 1766136077.456 becomes 787828877.456.
        QCOMPARE(o.value("createdAt").toDouble(), 1766136077.456 - 978307200.0);
        QCOMPARE(o.value("sortOrder").toInteger(), 7);
        // The stored name differs from the enumerator threeMonths, so renaming an enumerator must
        // not change the file format.
        QCOMPARE(o.value("filter").toObject().value("datePreset").toString(),
                 QStringLiteral("three_months"));
        // An unset optional leaves its key out; it is not written as null.
        QVERIFY(!o.value("filter").toObject().contains("customMaxSize"));
        const auto back = decodeBookmarks(json);
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        QCOMPARE(back->at(0), b);
        // The fraction passes through a double, so reading has to round to the millisecond:
        // cutting off could give 455 in place of 456.
        QCOMPARE(back->at(0).createdAt.toMSecsSinceEpoch(), 1766136077456);
        QCOMPARE(qHash(back->at(0)), qHash(b));
    }

    void uncategorizedRecord()
    {
        const BookmarkCategory& u = BookmarkCategory::uncategorized();
        // Compares addresses: each call must return the same object, so a reference to it can be
        // kept.
        QCOMPARE(&u, &BookmarkCategory::uncategorized());
        // Compared byte for byte, so spacing, key order and unescaped Chinese text are all part of
        // the expected form.
        QCOMPARE(
            encodeCategories({u}),
            QByteArray(
                R"([{"id":"00000000-0000-0000-0000-000000000000","name":"未分类","sortOrder":0}])"));
        const auto back = decodeCategories(encodeCategories({u}));
        QVERIFY(back);
        QCOMPARE(back->at(0), u);
        QVERIFY(back->at(0).isUncategorized());
    }

    // Either case is accepted, but the hyphens must stand in the 8-4-4-4-12 places and braces are
    // refused. That is narrower than QUuid::fromString(), which also takes braces.
    void uuidForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
        QTest::newRow("lower") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
        // Valid, although QUuid calls this value null: the parser has to report failure through
        // its optional result and not through isNull().
        QTest::newRow("all zero") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("braces") << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" << false;
        QTest::newRow("no hyphens") << "6F9619FF8B86D011B42D00C04FC964FF" << false;
        // Still 36 characters, with the first hyphen at index 7 where 8 is required, so a check of
        // the length alone would let it pass.
        QTest::newRow("hyphen moved") << "6F9619F-F8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("not hex") << "6F9619FG-8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("too short") << "6F9619FF-8B86-D011-B42D-00C04FC964F" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuidForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto id = uuidFromText(text);
        QCOMPARE(bool(id), valid);
        // Whatever the case of the input, the text written back is upper case.
        if (valid)
            QCOMPARE(uuidText(*id), text.toUpper());

        // The same rule inside a record: a bad id fails the whole array.
        QJsonObject record = sampleRecord();
        record.insert("categoryID", text);
        QJsonObject good = sampleRecord();
        // The good record comes first, so the result shows that a record already read is not
        // returned when a later one fails.
        QCOMPARE(bool(decodeBookmarks(arrayOf({good, record}))), valid);
    }

    void badRecordFailsWholeArray_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::newRow("no sortOrder") << "sortOrder" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("createdAt text") << "createdAt" << QJsonValue("2024-01-01");
        // A number is not enough, it must be whole; 2.0 counts as whole in
        // readerToleratesOrderAndUnknownKeys().
        QTest::newRow("sortOrder fraction") << "sortOrder" << QJsonValue(1.5);
        QTest::newRow("sortOrder text") << "sortOrder" << QJsonValue("1");
        QTest::newRow("no name") << "name" << QJsonValue(QJsonValue::Undefined);
        // Null is not taken for an empty string, although an empty query is valid.
        QTest::newRow("query null") << "query" << QJsonValue(QJsonValue::Null);
        QTest::newRow("no filter") << "filter" << QJsonValue(QJsonValue::Undefined);
        // Uses the enumerator's spelling where the format has "three_months"; an error inside the
        // filter fails the record around it.
        QTest::newRow("filter bad preset")
            << "filter"
            << QJsonValue(QJsonObject{
                   {"category", "all"}, {"sizePreset", "any"}, {"datePreset", "threeMonths"}});
        QTest::newRow("no id") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("id number") << "id" << QJsonValue(3);
    }
    void badRecordFailsWholeArray()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject bad = sampleRecord();
        if (value.isUndefined())
            bad.remove(key);
        else
            bad.insert(key, value);
        QString error;
        // The bad record stands between two good ones, at index 1 counting from zero, and the
        // error text must name that index.
        QVERIFY(!decodeBookmarks(arrayOf({sampleRecord(), bad, sampleRecord()}), &error));
        QCOMPARE(error, QStringLiteral("record 1 is not valid"));
    }

    void readerToleratesOrderAndUnknownKeys()
    {
        // Unsorted keys, an unknown "extra", empty strings, lower-case hex digits and a whole
        // number written as 2.0 are all accepted.
        const QByteArray json =
            R"([{"sortOrder":2.0,"extra":true,"name":"","id":"00000000-0000-0000-0000-000000000000","query":"","categoryID":"a1b2c3d4-0000-4000-8000-00000000000f","createdAt":0,"filter":{"datePreset":"any","sizePreset":"any","category":"all"}}])";
        const auto back = decodeBookmarks(json);
        QVERIFY(back);
        QCOMPARE(back->at(0).sortOrder, 2);
        QVERIFY(back->at(0).id.isNull());
        // Zero is the start of the time scale used for createdAt.
        QCOMPARE(back->at(0).createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        // Keys for the custom bounds are missing from the filter, which must read as bounds that
        // are not set.
        QCOMPARE(back->at(0).filter, SearchFilter::empty());
    }

    // Covers valid JSON that is no array, broken JSON, an array whose element is no object, and no
    // bytes at all. An empty file is a failure, unlike "[]", which is a list without records.
    void notAnArrayFails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("truncated") << QByteArray("[{\"id\":");
        QTest::newRow("number in array") << QByteArray("[1]");
        QTest::newRow("empty file") << QByteArray();
    }
    void notAnArrayFails()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!decodeBookmarks(json));
        QVERIFY(!decodeCategories(json));
    }

    void categoryRecordNeedsEveryKey()
    {
        // The first text is valid; each of the next two spoils one thing, a missing sortOrder and
        // braces around the id.
        QVERIFY(decodeCategories(
            R"([{"id":"00000000-0000-0000-0000-000000000000","name":"a","sortOrder":3}])"));
        QVERIFY(!decodeCategories(R"([{"id":"00000000-0000-0000-0000-000000000000","name":"a"}])"));
        QVERIFY(!decodeCategories(
            R"([{"id":"{00000000-0000-0000-0000-000000000000}","name":"a","sortOrder":3}])"));
        // An empty array succeeds with no records, so callers can tell it from a failed read.
        QCOMPARE(decodeCategories("[]")->size(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Bookmark)
#include "tst_Bookmark.moc"
