/*
 * Tests the stored form of a hotkey, a key code and a set of modifier bits: its display text, its
 * JSON and its place in the settings. Decoding accepts a value whole or not at all, and loading
 * falls back to the default when decoding fails. The last test ties the display names to the key
 * tables, so that a key which can be shown can also be grabbed and recorded.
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

// The modifier bits are 0x1000 for Ctrl, 0x800 for Alt, 0x100 for Super and 0x200 for Shift.
void tst_HotkeyConfiguration::displayString_data()
{
    QTest::addColumn<uint>("keyCode");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << 49u << 0x1800u << QStringLiteral("Ctrl+Alt+Space");
    // Code 0 is the A key, so zero cannot be used to mean that no key is set.
    QTest::newRow("bare A") << 0u << 0u << QStringLiteral("A");
    QTest::newRow("super return") << 36u << 0x100u << QStringLiteral("Super+Return");
    QTest::newRow("super F") << 3u << 0x100u << QStringLiteral("Super+F");
    QTest::newRow("control F1") << 122u << 0x1000u << QStringLiteral("Ctrl+F1");
    // 0x1B00 is all four bits together. The text has a fixed order, which is not that of the bit
    // values: Super (0x100) comes before Shift (0x200).
    QTest::newRow("all four in order") << 3u << 0x1B00u << QStringLiteral("Ctrl+Alt+Super+Shift+F");
    QTest::newRow("shift after super") << 3u << 0x300u << QStringLiteral("Super+Shift+F");
    QTest::newRow("tab") << 48u << 0x200u << QStringLiteral("Shift+Tab");
    QTest::newRow("backspace") << 51u << 0x800u << QStringLiteral("Alt+Backspace");
    QTest::newRow("forward delete") << 117u << 0x1000u << QStringLiteral("Ctrl+Del");
    // Key codes do not follow the digits or the alphabet: 22 is 6 and 46 is M, so names come from
    // a table and not from arithmetic.
    QTest::newRow("digits out of order") << 22u << 0x1000u << QStringLiteral("Ctrl+6");
    QTest::newRow("last letter") << 46u << 0u << QStringLiteral("M");
    QTest::newRow("punctuation") << 24u << 0u << QStringLiteral("=");
    QTest::newRow("escape") << 53u << 0u << QStringLiteral("Esc");
    QTest::newRow("arrow") << 126u << 0x1800u << QStringLiteral("Ctrl+Alt+Up");
    QTest::newRow("keypad digit") << 83u << 0x1000u << QStringLiteral("Ctrl+KP_1");
    QTest::newRow("keypad enter") << 76u << 0x1000u << QStringLiteral("Ctrl+KP_Enter");
    // A code without a name still gives readable text, K and the number in decimal.
    QTest::newRow("code of no key") << 10u << 0x1000u << QStringLiteral("Ctrl+K10");
    // The number shown includes the marking bit: 0x40000000 | 0x1008ff12 is 1342766866 in decimal.
    QTest::newRow("key by its keysym")
        << (kKeysymCode | 0x1008ff12u) << 0x1000u << QStringLiteral("Ctrl+K1342766866");
    // The bit keeps keysyms apart from table codes: 3 alone is F, but 3 with the bit must not be
    // shown as F.
    QTest::newRow("keysym bit over a table code")
        << (kKeysymCode | 3u) << 0u << QStringLiteral("K1073741827");
    // The lowest bit has no name and is left out of the text; it does not make the configuration
    // invalid.
    QTest::newRow("other bits do not show") << 49u << 0x1801u << QStringLiteral("Ctrl+Alt+Space");
}

void tst_HotkeyConfiguration::displayString()
{
    QFETCH(uint, keyCode);
    QFETCH(uint, modifiers);
    QFETCH(QString, text);
    QCOMPARE((HotkeyConfiguration{keyCode, modifiers}.displayString()), text);
}

// In rows that are not valid, the two numbers are fillers and are not compared.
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
    // This is 2^32 - 1, the largest code that fits. The row with 4294967296 must be refused, since
    // cutting it to 32 bits would give 0, the A key.
    QTest::newRow("largest 32-bit value")
        << QByteArray(R"({"keyCode":4294967295,"modifiers":0})") << true << 4294967295u << 0u;
    // A missing field fails the whole value and is not read as zero.
    QTest::newRow("only keyCode") << QByteArray(R"({"keyCode":3})") << false << 0u << 0u;
    QTest::newRow("text value") << QByteArray(R"({"keyCode":"3","modifiers":256})") << false << 0u
                                << 0u;
    QTest::newRow("negative") << QByteArray(R"({"keyCode":-1,"modifiers":256})") << false << 0u
                              << 0u;
    QTest::newRow("fraction") << QByteArray(R"({"keyCode":1.5,"modifiers":256})") << false << 0u
                              << 0u;
    QTest::newRow("beyond 32 bits")
        << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << false << 0u << 0u;
    QTest::newRow("array") << QByteArray("[49,6144]") << false << 0u << 0u;
    // The length is given because the second byte is zero, and without it the text would end after
    // the first byte.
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
    // Reading an empty optional is undefined, so the numbers are compared just for rows that
    // decode.
    if (valid) {
        QCOMPARE(*decoded, (HotkeyConfiguration{keyCode, modifiers}));
    }
}

// Compares exact bytes: no spaces, keyCode first, numbers in decimal. 6144 is 0x1800, Ctrl and
// Alt.
void tst_HotkeyConfiguration::defaultIsWrittenAsTheStoredNumbers()
{
    QCOMPARE(HotkeyConfiguration::defaultConfiguration().toJson(),
             QByteArray(R"({"keyCode":49,"modifiers":6144})"));
}

// With nothing stored, load() gives the default. After saving, a second UserDefaults on the same
// path must see the value while the first is still open.
void tst_HotkeyConfiguration::saveThenLoad()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(HotkeyConfiguration::load(defaults), HotkeyConfiguration::defaultConfiguration());
    const HotkeyConfiguration config{3, 0x300};
    config.save(defaults);
    QCOMPARE(HotkeyConfiguration::load(defaults), config);
    UserDefaults reopened(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(HotkeyConfiguration::load(reopened), config);
}

// Loading never repairs the store: an incomplete value gives the default to the caller, and the
// stored bytes stay as they were.
void tst_HotkeyConfiguration::loadFallsBackWithoutChangingTheStore()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    const QByteArray stored(R"({"keyCode":3})");
    defaults.setData(HotkeyConfiguration::key(), stored);
    QCOMPARE(HotkeyConfiguration::load(defaults), HotkeyConfiguration::defaultConfiguration());
    QCOMPARE(defaults.data(HotkeyConfiguration::key()).value_or(QByteArray()), stored);

    // The settings file holds the JSON as its text, so a hand edit reads back.
    defaults.setString(HotkeyConfiguration::key(),
                       QStringLiteral(R"({"keyCode":3,"modifiers":1})"));
    // The modifier 1 has no display name, yet it is loaded unchanged.
    QCOMPARE(HotkeyConfiguration::load(defaults), (HotkeyConfiguration{3, 1}));
}

void tst_HotkeyConfiguration::everyNamedKeyHasAKeysymAndAQtKey()
{
    // Every key that displayString names must also be grabbed and recorded, the keypad's
    // under its own code.
    auto check = [](const auto& table, bool keypad) {
        // A failed QCOMPARE returns from the lambda and not from the test, so a fault in the first
        // table still lets the second one be checked.
        for (const VirtualKey& key : table) {
            QCOMPARE(HotkeyConfiguration::keyName(key.code), QString::fromLatin1(key.name));
            QCOMPARE(keysymForVirtualKey(key.code), std::optional<quint32>(key.keysym));
            // The way back from a Qt key needs the keypad flag, because Qt gives a digit the same
            // key value on the keypad and in the main row.
            QCOMPARE(virtualKeyForQtKey(key.qtKey, keypad), std::optional<quint32>(key.code));
        }
    };
    check(kVirtualKeys, false);
    check(kKeypadKeys, true);
    // A stored keysym is grabbed as itself.
    QCOMPARE(keysymForVirtualKey(kKeysymCode | 0x1008ff12u), std::optional<quint32>(0x1008ff12u));
    // The marking bit with no keysym under it names no key. Code 10 is not in the tables either,
    // so it can be displayed as K10 but not grabbed.
    QCOMPARE(keysymForVirtualKey(kKeysymCode), std::nullopt);
    QCOMPARE(keysymForVirtualKey(10), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_HotkeyConfiguration)
#include "tst_HotkeyConfiguration.moc"
