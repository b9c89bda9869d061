#include "Core/Support/UserDefaults.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zs {

namespace {
// Each value is kept as a QDataStream image of its QVariant, so that it reads back
// with the type it was written with (an INI file alone would turn every scalar and
// every list element into text).
QByteArray encode(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << value;
    return bytes;
}

QVariant decode(const QVariant& stored)
{
    const QByteArray bytes = stored.toByteArray();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    in >> value;
    if (in.status() != QDataStream::Ok)
        return {};
    return value;
}
} // namespace

UserDefaults::UserDefaults(const QString& fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    m_settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}

QString UserDefaults::standardFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Zentrova Search/settings.ini");
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(standardFileName());
    return defaults;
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
    m_settings->remove(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_settings->contains(key))
        return {};
    return decode(m_settings->value(key));
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::ULongLong)
        return static_cast<qint64>(v.toULongLong());
    return std::nullopt;
}

std::optional<quint64> UserDefaults::unsignedInteger(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::ULongLong)
        return v.toULongLong();
    if (v.typeId() == QMetaType::LongLong)
        return static_cast<quint64>(v.toLongLong());
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& element : v.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        out << element.toString();
    }
    return out;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QVariant stored = value;
    if (value.typeId() == QMetaType::Int)
        stored = value.toLongLong();
    else if (value.typeId() == QMetaType::UInt)
        stored = value.toULongLong();
    else if (value.typeId() == QMetaType::QStringList)
        stored = QVariantList(value.toList());
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, encode(stored));
    m_settings->sync();
}

void UserDefaults::setData(const QString& key, const QByteArray& v) { setValue(key, v); }
void UserDefaults::setString(const QString& key, const QString& v) { setValue(key, v); }
void UserDefaults::setBoolean(const QString& key, bool v) { setValue(key, v); }
void UserDefaults::setInteger(const QString& key, qint64 v) { setValue(key, v); }
void UserDefaults::setUnsignedInteger(const QString& key, quint64 v) { setValue(key, v); }
void UserDefaults::setStringList(const QString& key, const QStringList& v) { setValue(key, v); }

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

} // namespace zs
