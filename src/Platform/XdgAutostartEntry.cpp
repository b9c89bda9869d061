/*
 * Writes, reads and removes a desktop entry file, whose presence and two switch keys decide
 * whether the program starts at login. enable() builds the text with execValue(), which applies
 * two layers of escaping: argument quoting first, string escapes second. parseExec() undoes them
 * in the opposite order, and isEnabled() looks up its keys through entryValue(). No state is
 * cached, so each call works on the file as it is at that moment.
 */
#include "Platform/XdgAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace zs {

namespace {

// Characters that make an Exec argument need double quotes.
constexpr QStringView kReserved = u" \t\n\"'\\><~|&;$*?#()`";
// Characters that must be escaped with a backslash inside double quotes.
constexpr QStringView kEscapedInQuotes = u"\"`$\\";

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// A string value's escapes: \s \n \t \r \\.
QString unescapeString(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        // An unknown escape keeps both characters, so the argument parser still sees its
        // backslash.
        default:
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

// Spaces are not turned into \s: execValue() has already put an argument with spaces inside
// quotes, where they survive trimming.
QString escapeString(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString filePath, QString executable)
    : m_filePath(std::move(filePath)), m_executable(std::move(executable))
{
}

QString XdgAutostartEntry::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zentrova-search.desktop");
}

// Builds the quoted form and the need for quotes in one pass. A path /a b$c becomes "/a b\$c" with
// its quotes, and the string escapes then double the backslash: "/a b\\$c". A backslash in the
// path itself therefore ends up as four.
QString XdgAutostartEntry::execValue(const QString& program)
{
    QString argument;
    // An empty program is written as "", since without quotes there would be no argument at all.
    bool quote = program.isEmpty();
    for (const QChar c : program) {
        if (kReserved.contains(c)) {
            quote = true;
        }
        if (kEscapedInQuotes.contains(c)) {
            argument += QLatin1Char('\\');
        }
        // A literal percent sign is written doubled, quoted or not.
        argument += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    if (!quote) {
        argument = QString(program).replace(QLatin1Char('%'), QStringLiteral("%%"));
    } else {
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    }
    return escapeString(argument);
}

// Splits at blanks outside quotes. Quotes may open and close within one argument, so a"b c"d gives
// the single argument ab cd.
QStringList XdgAutostartEntry::parseExec(const QString& value)
{
    const QString line = unescapeString(value);
    QStringList arguments;
    QString current;
    // Tells an empty argument from none: "" sets it while current stays empty, and still yields an
    // entry.
    bool inArgument = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            inArgument = true;
            // The inner loop stops on the closing quote, and the outer ++i then steps past it.
            for (++i;; ++i) {
                if (i == line.size()) {
                    // Arguments already collected are dropped too, so a caller gets the whole line
                    // or nothing.
                    return {}; // unterminated quote
                }
                const QChar q = line.at(i);
                if (q == QLatin1Char('"')) {
                    break;
                }
                // Inside quotes a backslash counts as an escape before the four characters of
                // kEscapedInQuotes; before others it stays as text.
                if (q == QLatin1Char('\\') && i + 1 < line.size() &&
                    kEscapedInQuotes.contains(line.at(i + 1))) {
                    current += line.at(++i);
                } else if (q == QLatin1Char('%') && i + 1 < line.size() &&
                           line.at(i + 1) == QLatin1Char('%')) {
                    current += q;
                    ++i;
                } else {
                    current += q;
                }
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) {
                arguments << current;
                current.clear();
                inArgument = false;
            }
        } else if (c == QLatin1Char('%') && i + 1 < line.size() &&
                   line.at(i + 1) == QLatin1Char('%')) {
            // A doubled percent sign gives one; a single one, as in %f, is kept unchanged and not
            // expanded.
            current += c;
            ++i;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to end it.
    if (inArgument) {
        arguments << current;
    }
    return arguments;
}

// The first match wins. The value starts after the first equals sign, so Exec=env A=1 x gives env
// A=1 x. Keys must match exactly, letter case included: Name[de] is not found under Name.
std::optional<QString> XdgAutostartEntry::entryValue(const QByteArray& contents, const QString& key)
{
    bool inGroup = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches matching off again, so a same-named key in an action
            // group is not picked up.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(m_filePath);
    // A file that cannot be opened counts as not enabled, with no error raised.
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray contents = file.readAll();
    if (entryValue(contents, QStringLiteral("Hidden")) == QStringLiteral("true")) {
        return false;
    }
    // A missing key gives nullopt, which differs from "false", so an entry without the key is
    // enabled.
    return entryValue(contents, QStringLiteral("X-GNOME-Autostart-enabled")) !=
           QStringLiteral("false");
}

void XdgAutostartEntry::enable() const
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("cannot create the folder \"%1\"").arg(folder));
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zentrova Search\n"
                                        "Comment=快速文件搜索\n"
                                        "Exec=%1\n"
                                        "Icon=zentrova-search\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(m_executable));
    QSaveFile file(m_filePath);
    // QSaveFile writes to a temporary file and commit() renames it into place, so a failure at any
    // of the three steps leaves an existing entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        // The two-argument arg() fills both places at once, so a %2 inside the path is not taken
        // for a placeholder.
        fail(QStringLiteral("cannot write \"%1\": %2").arg(m_filePath, file.errorString()));
    }
}

void XdgAutostartEntry::disable() const
{
    QFile file(m_filePath);
    // Makes a repeated disable() succeed, as remove() would fail on a missing file.
    if (!file.exists()) {
        return;
    }
    if (!file.remove()) {
        fail(QStringLiteral("cannot remove \"%1\": %2").arg(m_filePath, file.errorString()));
    }
}

} // namespace zs
