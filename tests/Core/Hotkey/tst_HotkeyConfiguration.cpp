/*
 * Checks how HotkeyConfiguration turns a key code and modifier bits into display text and JSON,
 * and how it is read back from JSON and from settings. Two table-driven tests cover displayString
 * and fromJson. The others cover the default's exact JSON, saving and loading through a
 * UserDefaults file in a temporary folder, and the agreement between the key names and the tables
 * of VirtualKeys.h.
 */
#include "Core/Hotkey/HotkeyConfiguration.h"
#include "Core/Hotkey/VirtualKeys.h"
#include "Core/Support/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;

class tst_HotkeyConfiguration : public QObject {
    Q_OBJECT

private slots:
    void displayString_data();
    void displayString();
    void decoding_data();
    void decoding();
    void defaultIsWrittenAsTheStoredNumbers();
    void saveThenLoad();
    void loadFallsBackWithoutChangingTheStore();
    void everyNamedKeyHasAKeysymAndAQtKey();
};

void tst_HotkeyConfiguration::displayString_data()
{
    // QTest checks the type of each streamed value against its column, so the u suffixes in the
    // rows are needed: a plain int would not match uint.
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << 49u << 0x1800u << QStringLiteral("⌃⌥Space");
    QTest::newRow("bare A") << 0u << 0u << QStringLiteral("A");
    QTest::newRow("command return") << 36u << 0x100u << QStringLiteral("⌘Return");
    QTest::newRow("control F1") << 122u << 0x1000u << QStringLiteral("⌃K122");
    // 0x1B00 is 0x1000 + 0x800 + 0x200 + 0x100. The symbols do not follow the size of the bits: ⌘
    // (0x100) comes before ⇧ (0x200).
    QTest::newRow("all four in order") << 3u << 0x1B00u << QStringLiteral("⌃⌥⌘⇧F");
    QTest::newRow("shift after command") << 3u << 0x300u << QStringLiteral("⌘⇧F");
    QTest::newRow("tab") << 48u << 0x200u << QStringLiteral("⇧Tab");
    QTest::newRow("delete") << 51u << 0x800u << QStringLiteral("⌥Delete");
    // Code 22 shows as 6, so names have to be looked up and cannot be computed from the code.
    QTest::newRow("digits out of order") << 22u << 0x1000u << QStringLiteral("⌃6");
    QTest::newRow("last letter") << 46u << 0u << QStringLiteral("M");
    // A code without a name is shown as K and its decimal number, as with K122 above.
    QTest::newRow("punctuation shows its code") << 24u << 0u << QStringLiteral("K24");
    QTest::newRow("escape") << 53u << 0u << QStringLiteral("K53");
    // 0x1801 is the default's 0x1800 plus bit 1, which has no symbol and is left out of the text.
    QTest::newRow("other bits do not show") << 49u << 0x1801u << QStringLiteral("⌃⌥Space");
}

void tst_HotkeyConfiguration::displayString()
{
    QFETCH(uint, keyCode);
    QFETCH(uint, modifiers);
    QFETCH(QString, text);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    QCOMPARE((HotkeyConfiguration{keyCode, modifiers}.displayString()), text);
}

void tst_HotkeyConfiguration::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<uint>("modifiers");
    QTest::newRow("both keys") << QByteArray(R"({"keyCode":3,"modifiers":768})") << true << 3u
                               << 768u;
    QTest::newRow("other order, extra key")
        << QByteArray(R"({"modifiers":4096,"extra":"x","keyCode":122})") << true << 122u << 4096u;
    // 4294967295 is 2^32 - 1, the top of quint32. It has to survive decoding, which a signed
    // 32-bit step would not allow.
    QTest::newRow("largest 32-bit value")
        << QByteArray(R"({"keyCode":4294967295,"modifiers":0})") << true << 4294967295u << 0u;
    // In rows marked false the two numbers only fill the columns; decoding() does not compare
    // them.
    QTest::newRow("only keyCode") << QByteArray(R"({"keyCode":3})") << false << 0u << 0u;
    QTest::newRow("text value") << QByteArray(R"({"keyCode":"3","modifiers":256})") << false << 0u
                                << 0u;
    QTest::newRow("negative") << QByteArray(R"({"keyCode":-1,"modifiers":256})") << false << 0u
                              << 0u;
    QTest::newRow("fraction") << QByteArray(R"({"keyCode":1.5,"modifiers":256})") << false << 0u
                              << 0u;
    // One more than the largest value. Cut to 32 bits it would become 0, the code of the A key, so
    // it must be refused instead.
    QTest::newRow("beyond 32 bits")
        << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << false << 0u << 0u;
    QTest::newRow("array") << QByteArray("[49,6144]") << false << 0u << 0u;
    // The length is given because the text contains a zero byte, where the constructor would
    // otherwise stop: two escaped bytes and seven letters make 9.
    QTest::newRow("not JSON") << QByteArray("\xff\x00garbage", 9) << false << 0u << 0u;
}

void tst_HotkeyConfiguration::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(uint, keyCode);
    QFETCH(uint, modifiers);
    const auto decoded = HotkeyConfiguration::fromJson(json);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(*decoded, (HotkeyConfiguration{keyCode, modifiers}));
    }
}

void tst_HotkeyConfiguration::defaultIsWrittenAsTheStoredNumbers()
{
    // 6144 is 0x1800. Comparing the whole text also fixes the order of the keys and the absence of
    // spaces.
    QCOMPARE(HotkeyConfiguration::defaultConfiguration().toJson(),
             QByteArray(R"({"keyCode":49,"modifiers":6144})"));
}

void tst_HotkeyConfiguration::saveThenLoad()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    // Nothing has been stored yet, so load gives the default.
    QCOMPARE(HotkeyConfiguration::load(defaults), HotkeyConfiguration::defaultConfiguration());
    const HotkeyConfiguration config{3, 0x300};
    config.save(defaults);
    QCOMPARE(HotkeyConfiguration::load(defaults), config);
    // A second object on the same path must find the value without the test asking for a sync.
    UserDefaults reopened(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(HotkeyConfiguration::load(reopened), config);
}

void tst_HotkeyConfiguration::loadFallsBackWithoutChangingTheStore()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    // Without modifiers this does not decode, so load returns the default. The stored bytes must
    // stay as they were, not be replaced by that default.
    const QByteArray stored(R"({"keyCode":3})");
    defaults.setData(HotkeyConfiguration::key(), stored);
    QCOMPARE(HotkeyConfiguration::load(defaults), HotkeyConfiguration::defaultConfiguration());
    QCOMPARE(defaults.data(HotkeyConfiguration::key()).value_or(QByteArray()), stored);

    // The settings file holds the JSON as its text, so a hand edit reads back.
    defaults.setString(HotkeyConfiguration::key(),
                       QStringLiteral(R"({"keyCode":3,"modifiers":1})"));
    // Modifier bit 1 has no symbol in displayString, yet load keeps it unchanged.
    QCOMPARE(HotkeyConfiguration::load(defaults), (HotkeyConfiguration{3, 1}));
}

void tst_HotkeyConfiguration::everyNamedKeyHasAKeysymAndAQtKey()
{
    // Every key that displayString names must also be grabbed and recorded.
    for (quint32 code = 0; code < 128; ++code) {
        const QString name = HotkeyConfiguration::keyName(code);
        // Skips the fallback names such as K24. The size check keeps the letter K itself in the
        // test.
        if (name.startsWith(QLatin1Char('K')) && name.size() > 1) {
            continue;
        }
        QVERIFY2(keysymForVirtualKey(code).has_value(), qPrintable(name));
        // Without this flag, a named key missing from kVirtualKeys would pass, since the loop
        // would compare nothing.
        bool found = false;
        for (const VirtualKey& key : kVirtualKeys) {
            if (key.code == code) {
                // Goes from the code to its Qt key and back. If two entries shared a Qt key, the
                // lookup could return only one of their codes and the other would fail here.
                QCOMPARE(virtualKeyForQtKey(key.qtKey), std::optional<quint32>(code));
                found = true;
            }
        }
        QVERIFY(found);
    }
}

QTEST_GUILESS_MAIN(tst_HotkeyConfiguration)
#include "tst_HotkeyConfiguration.moc"
