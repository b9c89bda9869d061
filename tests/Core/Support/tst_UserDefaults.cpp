/*
 * Checks how settings are written to and read from an INI file, with a temporary directory for
 * each test. Values are written in a readable form, and reading accepts that form, hand edits and
 * older binary images; a value that cannot be read gives the default and one line on standard
 * error. Objects that write are kept in an inner block, so that their values are on disk before
 * the file is examined. The helpers look at the file and at standard error without going through
 * UserDefaults.
 */
#include "Core/Index/IndexConfiguration.h"
#include "Core/Support/UserDefaults.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <QDataStream>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;

namespace {

// Captures what the process writes to standard error while it lives.
class StderrCapture {
public:
    // Replaces the descriptor, not just the stream, so output that bypasses stdio is caught too.
    // The flush comes first to keep text buffered earlier out of the capture.
    StderrCapture()
    {
        std::fflush(stderr);
        // Opening creates the temporary file; until then there is no handle to redirect to.
        m_file.open();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        // Flushed before the descriptor is put back, or buffered text would still reach the real
        // standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QString text()
    {
        std::fflush(stderr);
        // Opened again by name, so reading starts at the beginning and does not move the position
        // at which captured output is written.
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    QTemporaryFile m_file;
    // A duplicate of the real standard error, owned by this object and closed once it has been put
    // back.
    int m_saved = -1;
};

// The permission bits, with the set-id and sticky bits, or -1 if the file cannot be examined,
// which equals no real mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The raw bytes on disk; a file that cannot be opened gives an empty array.
QByteArray fileText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A value as the program wrote it before: a QDataStream image of its QVariant.
QByteArray oldImage(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed, because the encoding of a QVariant can differ between stream versions and would
    // otherwise follow the Qt in use.
    out.setVersion(QDataStream::Qt_6_4);
    out << value;
    return bytes;
}

} // namespace

class tst_UserDefaults : public QObject {
    Q_OBJECT

private slots:
    // Each key in QSettings' own readable form, so that a hand edit works.
    void valuesAreWrittenReadably()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        {
            UserDefaults defaults(file);
            IndexConfiguration config = IndexConfiguration::defaultConfiguration();
            config.includedPaths = {QStringLiteral("/home/u")};
            config.save(defaults);
            defaults.setUnsignedInteger("FSEventsLastEventID", 42);
            defaults.setBoolean("AutoCloseOnFocusLoss", true);
            defaults.setStringList("RecentSearches", {"a", "b"});
            defaults.setString("Text", "plain");
        }
        const QByteArray text = fileText(file);
        // QSettings marks a stored QByteArray with @ByteArray, so this would show that a value was
        // written as bytes instead of text.
        QVERIFY2(!text.contains("@ByteArray"), text.constData());
        // The JSON is held in one quoted string with its own quotes escaped. Its keys are in
        // alphabetical order, so excludedPaths comes first.
        QVERIFY(text.contains("IndexConfiguration=\"{\\\"excludedPaths\\\""));
        QVERIFY(text.contains("\\\"includedPaths\\\":[\\\"/home/u\\\"]"));
        QVERIFY(text.contains("FSEventsLastEventID=42\n"));
        QVERIFY(text.contains("AutoCloseOnFocusLoss=true\n"));
        QVERIFY(text.contains("RecentSearches=a, b\n"));
        QVERIFY(text.contains("Text=plain\n"));
    }

    // A file edited by hand reads back as text, whatever the program wrote before.
    void handEditedFileIsRead()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        QVERIFY(test::writeFile(
            file,
            "[General]\nFSEventsLastEventID=18446744073709551615\nAutoCloseOnFocusLoss=false\n"
            "RecentSearches=one\nSpan=-5\n"
            "IndexConfiguration=\"{\\\"includedPaths\\\":[\\\"/data\\\"],\\\"excludedPaths\\\":[],"
            "\\\"skipHiddenFiles\\\":true,\\\"skipPackageContents\\\":false,\\\"skipSymlinks\\\":"
            "true}\""
            "\n"));
        UserDefaults defaults(file);
        // The largest 64-bit unsigned value: a detour through a signed integer or a double would
        // not keep it.
        QCOMPARE(defaults.unsignedInteger("FSEventsLastEventID"), quint64(18446744073709551615ull));
        QCOMPARE(defaults.boolean("AutoCloseOnFocusLoss"), false);
        // In an INI file a list of one looks the same as a plain string, and it must still come
        // back as a list.
        QCOMPARE(defaults.stringList("RecentSearches"), QStringList{"one"});
        QCOMPARE(defaults.integer("Span"), qint64(-5));
        const IndexConfiguration config = IndexConfiguration::load(defaults);
        QCOMPARE(config.includedPaths, QStringList{"/data"});
        QVERIFY(config.skipHiddenFiles && !config.skipPackageContents && config.skipSymlinks);
    }

    // Files written the old way keep working.
    void oldBinaryFormIsStillRead()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        IndexConfiguration config = IndexConfiguration::defaultConfiguration();
        config.includedPaths = {QStringLiteral("/old")};
        {
            // Written with QSettings directly, since UserDefaults itself writes the readable form.
            QSettings old(file, QSettings::IniFormat);
            old.setValue("IndexConfiguration",
                         oldImage(QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact)));
            old.setValue("FSEventsLastEventID", oldImage(QVariant::fromValue(quint64(77))));
            old.setValue("AutoCloseOnFocusLoss", oldImage(true));
            // The image holds a list of variants, not a string list, so its elements have to be
            // converted when read.
            old.setValue("RecentSearches", oldImage(QVariantList{QString("x"), QString("y")}));
        }
        UserDefaults defaults(file);
        QCOMPARE(IndexConfiguration::load(defaults), config);
        QCOMPARE(defaults.unsignedInteger("FSEventsLastEventID"), quint64(77));
        QCOMPARE(defaults.boolean("AutoCloseOnFocusLoss"), true);
        QCOMPARE(defaults.stringList("RecentSearches"), (QStringList{"x", "y"}));
    }

    // A value that cannot be read falls back to the default with one line naming it.
    void unreadableValueIsNamedOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        QVERIFY(test::writeFile(
            file, "[General]\nIndexConfiguration=garbage\nAutoCloseOnFocusLoss=perhaps\n"));
        UserDefaults defaults(file);
        StderrCapture err;
        QCOMPARE(IndexConfiguration::load(defaults), IndexConfiguration::defaultConfiguration());
        // Loaded a second time on purpose: the fallback is the same, but no second line may be
        // printed.
        QCOMPARE(IndexConfiguration::load(defaults), IndexConfiguration::defaultConfiguration());
        QVERIFY(!defaults.boolean("AutoCloseOnFocusLoss"));
        QVERIFY(!defaults.boolean("Missing")); // nothing stored is no fault
        const QStringList lines = err.text().split('\n', Qt::SkipEmptyParts);
        // One line for each of the two unreadable keys, although the first was read twice, and
        // none for the missing key.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).contains("\"IndexConfiguration\""));
        QVERIFY(lines.at(1).contains("\"AutoCloseOnFocusLoss\""));
        QCOMPARE(fileText(file).count("garbage"), 1); // the stored value stays as it was
    }

    void onlyTheUserCanReadTheFile_data()
    {
        QTest::addColumn<bool>("existsWider");
        QTest::newRow("made anew") << false;
        QTest::newRow("found readable by all") << true;
    }
    void onlyTheUserCanReadTheFile()
    {
        QFETCH(bool, existsWider);
        QTemporaryDir dir;
        const QString file = dir.filePath("Zentrova Search/settings.ini");
        // Under this mask a file created with mode 0666 becomes 0644, so the 0600 expected below
        // cannot come from a stricter mask of whoever runs the test. The mask belongs to the whole
        // process and is therefore put back afterwards.
        const mode_t savedMask = ::umask(022);
        if (existsWider) {
            QVERIFY(test::writeFile(file, "[General]\nText=x\n"));
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        {
            UserDefaults defaults(file);
            defaults.setString("Text", "y");
        }
        ::umask(savedMask);
        QCOMPARE(modeOf(file), 0600);
    }
};

QTEST_GUILESS_MAIN(tst_UserDefaults)
#include "tst_UserDefaults.moc"
