/*
 * Checks how an index configuration is loaded from and saved to a key-value store, and how its
 * list of excluded folders is matched against paths. Save and load must round-trip through one
 * JSON value, and anything malformed there gives the full defaults. The matching tests need no
 * store, since they set the list directly or take the defaults. The last test covers the store
 * itself, whose values must come back from its file with their types.
 */
#include "Core/Index/IndexConfiguration.h"
#include "Core/Support/UserDefaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace zs;

class TestIndexConfiguration : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void saveAndLoad();
    void malformedStoredValue_data();
    void malformedStoredValue();
    void exclusionByComponents_data();
    void exclusionByComponents();
    void defaultExclusions();
    void userDefaultsKeepTypes();

private:
    // One folder serves all test functions, so each one that opens a store uses a file name of its
    // own; a shared name would let values leak between tests.
    QTemporaryDir m_dir;
};

void TestIndexConfiguration::defaults()
{
    // Nothing has written to this file, so load finds no stored value and has to supply each field
    // itself.
    UserDefaults store(m_dir.filePath("defaults.ini"));
    const IndexConfiguration config = IndexConfiguration::load(store);
    QCOMPARE(config.includedPaths, QStringList{QDir::homePath()});
    QCOMPARE(config.excludedPaths,
             (QStringList{"/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp"}));
    QCOMPARE(config.skipHiddenFiles, false);
    QCOMPARE(config.skipPackageContents, true);
    QCOMPARE(config.skipSymlinks, false);
}

void TestIndexConfiguration::saveAndLoad()
{
    UserDefaults store(m_dir.filePath("save.ini"));
    // Each field is set to something other than its default, so a load that fell back to the
    // defaults could not pass. The empty includedPaths must also come back empty and not turn into
    // the home folder.
    IndexConfiguration config;
    config.includedPaths = {};
    config.excludedPaths = {"/a", QStringLiteral("/数据")};
    config.skipHiddenFiles = true;
    config.skipPackageContents = false;
    config.skipSymlinks = true;
    config.save(store);
    QCOMPARE(IndexConfiguration::load(store), config);

    // The stored form: one JSON object with all five keys.
    const QJsonObject stored = QJsonDocument::fromJson(*store.data("IndexConfiguration")).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order the fields
    // were written in.
    QCOMPARE(stored.keys(), (QStringList{"excludedPaths", "includedPaths", "skipHiddenFiles",
                                         "skipPackageContents", "skipSymlinks"}));
    // A second store on the same file reads what the first wrote.
    UserDefaults again(m_dir.filePath("save.ini"));
    // The first store is still open here, so the saved value has to be visible before that store
    // is destroyed.
    QCOMPARE(IndexConfiguration::load(again), config);
}

// The object rows also carry valid fields that differ from the defaults, such as skipHiddenFiles
// true. Keeping the good fields and defaulting only the bad one would therefore fail: one fault
// rejects the whole value.
void TestIndexConfiguration::malformedStoredValue_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray("{nope");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("missing skipSymlinks") << QByteArray(
        R"({"includedPaths":["/x"],"excludedPaths":[],"skipHiddenFiles":true,"skipPackageContents":false})");
    QTest::newRow("wrong type") << QByteArray(
        R"({"includedPaths":"/x","excludedPaths":[],"skipHiddenFiles":true,"skipPackageContents":false,"skipSymlinks":false})");
    QTest::newRow("number in list") << QByteArray(
        R"({"includedPaths":[1],"excludedPaths":[],"skipHiddenFiles":true,"skipPackageContents":false,"skipSymlinks":false})");
    QTest::newRow("bool as number") << QByteArray(
        R"({"includedPaths":[],"excludedPaths":[],"skipHiddenFiles":1,"skipPackageContents":false,"skipSymlinks":false})");
}

void TestIndexConfiguration::malformedStoredValue()
{
    QFETCH(QByteArray, stored);
    UserDefaults store(m_dir.filePath("bad.ini"));
    // The rows share bad.ini, so this replaces the text value that the previous row left under the
    // key.
    store.setData("IndexConfiguration", stored);
    QCOMPARE(IndexConfiguration::load(store), IndexConfiguration::defaultConfiguration());
    QCOMPARE(store.data("IndexConfiguration"), std::optional(stored)); // left untouched
    // A value of another type than data counts as malformed as well.
    store.setString("IndexConfiguration", QString::fromUtf8(stored));
    QCOMPARE(IndexConfiguration::load(store), IndexConfiguration::defaultConfiguration());
}

// An entry matches itself and what lies below it, by whole path components. "/home/u/Doc" is also
// the start of "/home/u/Documents", but the next character there is "u" and not a slash, so that
// path stays in.
void TestIndexConfiguration::exclusionByComponents_data()
{
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("expected");
    const QStringList doc{"/home/u/Doc"};
    QTest::newRow("the entry itself") << doc << QByteArray("/home/u/Doc") << true;
    QTest::newRow("below the entry") << doc << QByteArray("/home/u/Doc/a/b") << true;
    QTest::newRow("sibling sharing a prefix") << doc << QByteArray("/home/u/Documents") << false;
    QTest::newRow("parent") << doc << QByteArray("/home/u") << false;
    QTest::newRow("case not folded") << doc << QByteArray("/home/u/doc") << false;
    QTest::newRow("trailing slash on entry")
        << QStringList{"/a/b/"} << QByteArray("/a/b/c") << true;
    QTest::newRow("trailing slash, sibling")
        << QStringList{"/a/b/"} << QByteArray("/a/bc") << false;
    // The root needs care: looking for the entry followed by a slash would search for "//" and
    // match nothing.
    QTest::newRow("root excludes all")
        << QStringList{"/"} << QByteArray("/anything/at/all") << true;
    QTest::newRow("empty list") << QStringList{} << QByteArray("/dev") << false;
    // An empty text is a prefix of every path, so a plain prefix test would exclude everything
    // here.
    QTest::newRow("empty entry") << QStringList{""} << QByteArray("/x") << false;
    QTest::newRow("second entry") << QStringList{"/x", "/y"} << QByteArray("/y/z") << true;
    // Entries are text while paths are raw bytes, so the two must be brought to the same encoding
    // before they are compared.
    QTest::newRow("non-ASCII entry")
        << QStringList{QStringLiteral("/数据")} << QByteArray("/数据/1") << true;
}

void TestIndexConfiguration::exclusionByComponents()
{
    QFETCH(QStringList, excluded);
    QFETCH(QByteArray, path);
    QFETCH(bool, expected);
    IndexConfiguration config;
    config.excludedPaths = excluded;
    QCOMPARE(config.shouldExclude(path), expected);
}

void TestIndexConfiguration::defaultExclusions()
{
    const IndexConfiguration config = IndexConfiguration::defaultConfiguration();
    QVERIFY(config.shouldExclude("/dev"));
    QVERIFY(config.shouldExclude("/dev/null"));
    QVERIFY(!config.shouldExclude("/devices"));
    QVERIFY(!config.shouldExclude("/Dev"));
    // Entries are anchored at the start of the path; a folder named dev elsewhere is not excluded.
    QVERIFY(!config.shouldExclude("/usr/dev"));
    QVERIFY(config.shouldExclude("/proc/1/fd"));
    QVERIFY(!config.shouldExclude("/var/tmpfiles"));
}

void TestIndexConfiguration::userDefaultsKeepTypes()
{
    const QString file = m_dir.filePath("types.ini");
    {
        // The inner scope destroys this store before the file is opened again, so the checks below
        // read what reached the file.
        UserDefaults store(file);
        // The explicit length is needed because the data starts with a zero byte, where a plain C
        // string would end.
        store.setData("D", QByteArray("\x00\x01", 2));
        store.setString("S", QStringLiteral("文本"));
        store.setBoolean("B", true);
        // This is the largest 64-bit unsigned value; it would not survive a detour through a
        // signed integer or a double.
        store.setUnsignedInteger("U", 18446744073709551615ULL);
        // The comma inside the second element shows that the list is not simply joined and split
        // at commas.
        store.setStringList("L", {"a", "b,c"});
        store.setValue("Mixed", QVariantList{QStringLiteral("a"), 3});
    }
    UserDefaults store(file);
    QCOMPARE(store.data("D"), std::optional(QByteArray("\x00\x01", 2)));
    QCOMPARE(store.string("S"), std::optional(QStringLiteral("文本")));
    QCOMPARE(store.boolean("B"), std::optional(true));
    QCOMPARE(store.unsignedInteger("U"), std::optional<quint64>(18446744073709551615ULL));
    QCOMPARE(store.stringList("L"), std::optional(QStringList{"a", "b,c"}));
    QVERIFY(!store.stringList("Mixed")); // a list with a non-text element is no list of texts
    QCOMPARE(store.value("Mixed").toList().size(), 2);
    QVERIFY(!store.string("B")); // the type is kept
    QVERIFY(!store.contains("Missing"));
    QVERIFY(store.contains("B"));
    store.remove("B");
    QVERIFY(!store.contains("B"));
}

QTEST_GUILESS_MAIN(TestIndexConfiguration)
#include "tst_IndexConfiguration.moc"
