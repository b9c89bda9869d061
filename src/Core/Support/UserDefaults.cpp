/*
 * Keeps settings in an INI file and converts between what callers store and what the file can show
 * as text. Writes pass through setValue(), which picks a plain form with storedForm() and syncs at
 * once. The typed readers share typed(), which fetches the value, hands it to a converter lambda
 * and reports a value the converter rejects. m_mutex is not recursive, so a method holding it must
 * not call another that locks.
 */
#include "Core/Support/UserDefaults.h"

#include <cstdio>
#include <fcntl.h>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {
// Files written before values were kept readable hold each one as a QDataStream image
// of its QVariant, inside "@ByteArray(...)". Such a value reads back as what it held.
QVariant oldImage(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    in >> value;
    // The whole input must be consumed: bytes that merely begin like an image leave a remainder
    // and are refused. The invalid result tells normalized() to keep the bytes as they are.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !value.isValid())
        return {};
    return value;
}

QVariant normalized(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QByteArray) {
        const QVariant old = oldImage(stored.toByteArray());
        if (old.isValid())
            return old;
    }
    return stored;
}

// Malformed bytes decode to U+FFFD, which encodes as three other bytes, so the round trip differs:
// a lone 0xFF comes back as EF BF BD.
bool isValidUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The form each value is written in: what QSettings writes as plain text where it can
// (texts, numbers, Booleans, lists of texts), so that the file can be read and edited.
// Data that is UTF-8 text, such as the JSON values, is written as that text.
QVariant storedForm(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::UInt:
        return value.toULongLong();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // data() turns the text back into the same bytes; anything else stays a byte array so that
        // nothing is lost.
        return isValidUtf8(bytes) ? QVariant(QString::fromUtf8(bytes)) : value;
    }
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant& element : value.toList()) {
            // One element that is not text keeps the whole list in its own form.
            if (element.typeId() != QMetaType::QString)
                return value;
            texts << element.toString();
        }
        return texts;
    }
    default:
        return value;
    }
}

std::optional<qint64> signedFrom(const QVariant& v)
{
    // Numbers loaded from the INI file arrive as text, so text is accepted beside the integer
    // types.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Values above the signed maximum wrap, and unsignedInteger() casts them back:
        // 18446744073709551615 is -1 here and returns as itself.
        return static_cast<qint64>(v.toULongLong());
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        // Text too large for the signed parse, from 9223372036854775808 up, gets a second try as
        // unsigned and wraps the same way.
        const quint64 u = v.toString().trimmed().toULongLong(&ok);
        return ok ? std::optional<qint64>(static_cast<qint64>(u)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
} // namespace

UserDefaults::UserDefaults(const QString& fileName)
{
    // open() creates the file but not its folders, so they must exist first.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Only the user may read the settings (they name the folders indexed). A file that
    // exists keeps its mode when it is rewritten, so it is made, or narrowed, first.
    const QByteArray path = QFile::encodeName(fileName);
    // O_EXCL makes this fail on an existing file, whose mode is then handled below.
    if (const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    struct stat st {};
    // Drops the group and other bits and keeps the owner's: 0644 & 077 is 044, so the mode becomes
    // 0600.
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(path.constData(), st.st_mode & 0700);
    m_settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}

QString UserDefaults::standardFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zentrova Search/settings.ini");
}

QString UserDefaults::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // QSettings also removes the keys below this one, such as "a/b" for "a". Unlike setValue(),
    // this does not sync.
    m_settings->remove(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_settings->contains(key))
        return {};
    return normalized(m_settings->value(key));
}

void UserDefaults::reportUnreadable(const QString& key) const
{
    {
        // Checking and marking under one lock lets a single thread print the line when several
        // meet the same key.
        std::lock_guard lock(m_mutex);
        if (m_reported.contains(key))
            return;
        m_reported.insert(key);
    }
    // The lock must be released by now, because fileName() takes the same mutex.
    const QByteArray line = "[Settings] Cannot read the stored value of \"" + key.toUtf8() +
                            "\" in " + QFile::encodeName(fileName()) + "; using the default.\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

template <class T, class Read>
std::optional<T> UserDefaults::typed(const QString& key, Read&& read) const
{
    const QVariant v = value(key);
    // An invalid value under a present key goes on to the converter: stringList() reads it as an
    // empty list, the others reject it.
    if (!v.isValid() && !contains(key))
        return std::nullopt;
    std::optional<T> out = read(v);
    if (!out)
        reportUnreadable(key);
    return out;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    return typed<QByteArray>(key, [](const QVariant& v) -> std::optional<QByteArray> {
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray();
        if (v.typeId() == QMetaType::QString)
            return v.toString().toUtf8();
        return std::nullopt;
    });
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    return typed<QString>(key, [](const QVariant& v) -> std::optional<QString> {
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return std::nullopt;
    });
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    return typed<bool>(key, [](const QVariant& v) -> std::optional<bool> {
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        if (v.typeId() == QMetaType::QString) {
            const QString text = v.toString().trimmed();
            // The match is exact after trimming: "True" or "1" is reported as unreadable.
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
        return std::nullopt;
    });
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    return typed<qint64>(key, [](const QVariant& v) { return signedFrom(v); });
}

std::optional<quint64> UserDefaults::unsignedInteger(const QString& key) const
{
    return typed<quint64>(key, [](const QVariant& v) -> std::optional<quint64> {
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            // Parsed directly as unsigned, so the full range fits and "-5" gives no value.
            const quint64 n = v.toString().trimmed().toULongLong(&ok);
            return ok ? std::optional<quint64>(n) : std::nullopt;
        }
        const std::optional<qint64> n = signedFrom(v);
        return n ? std::optional<quint64>(static_cast<quint64>(*n)) : std::nullopt;
    });
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    return typed<QStringList>(key, [](const QVariant& v) -> std::optional<QStringList> {
        // An empty list is written as "@Invalid()", one of a single text as that text.
        if (!v.isValid())
            return QStringList{};
        if (v.typeId() == QMetaType::QString)
            return QStringList{v.toString()};
        if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
            return std::nullopt;
        QStringList out;
        for (const QVariant& element : v.toList()) {
            // One element of another type makes the whole list unreadable rather than shorter.
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            out << element.toString();
        }
        return out;
    });
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QVariant stored = storedForm(value);
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, stored);
    m_settings->sync();
    // Lets the key be reported again if its new value proves unreadable too.
    m_reported.remove(key);
}

void UserDefaults::setData(const QString& key, const QByteArray& v)
{
    setValue(key, v);
}
void UserDefaults::setString(const QString& key, const QString& v)
{
    setValue(key, v);
}
void UserDefaults::setBoolean(const QString& key, bool v)
{
    setValue(key, v);
}
void UserDefaults::setInteger(const QString& key, qint64 v)
{
    setValue(key, v);
}
void UserDefaults::setUnsignedInteger(const QString& key, quint64 v)
{
    setValue(key, v);
}
void UserDefaults::setStringList(const QString& key, const QStringList& v)
{
    setValue(key, v);
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    // Also writes out what remove() has left pending.
    m_settings->sync();
}

} // namespace zs
