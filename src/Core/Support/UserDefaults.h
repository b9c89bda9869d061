#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace zs {

// The application's per-user key-value store. Keys are the names the rest of the
// program uses ("IndexConfiguration", "FSEventsLastEventID", ...). Values keep their
// type: data, text, Boolean, integer and list of texts read back as written, and a
// missing key is told apart from a present one. Backed by an INI file through
// QSettings. Thread-safe: every call is serialised.
class UserDefaults {
public:
    // Store at an explicit file (tests use their own).
    explicit UserDefaults(const QString& fileName);

    // The program's store: "$XDG_CONFIG_HOME/Zentrova Search/settings.ini".
    static UserDefaults& standard();
    static QString standardFileName();

    QString fileName() const;

    bool contains(const QString& key) const;
    void remove(const QString& key);

    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<quint64> unsignedInteger(const QString& key) const;
    // A list of texts; no value when the key is missing or holds something else.
    std::optional<QStringList> stringList(const QString& key) const;
    // The raw stored value, for callers that must look at what kind of value it is.
    QVariant value(const QString& key) const;

    void setData(const QString& key, const QByteArray& value);
    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setUnsignedInteger(const QString& key, quint64 value);
    void setStringList(const QString& key, const QStringList& value);
    void setValue(const QString& key, const QVariant& value);

    // Writes pending changes to disk.
    void sync();

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zs
