#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zs {

// The application's per-user key-value store. Keys are the names the rest of the
// program uses ("IndexConfiguration", "FSEventsLastEventID", ...). Data, text, Boolean,
// integer and list of texts read back as written, and a missing key is told apart from
// a present one. Backed by an INI file through QSettings, in its readable form (data
// that is UTF-8 text, such as JSON, as that text), readable by the user alone; files
// written in the older binary form are still read. Thread-safe: every call is
// serialised.
class UserDefaults {
public:
    // Store at an explicit file (tests use their own).
    explicit UserDefaults(const QString& fileName);

    // Where the program keeps its store: "$XDG_CONFIG_HOME/Zentrova Search/settings.ini".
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

    // Prints one line to standard error naming a key whose stored value cannot be read,
    // so its default is used; once per key until the key is written again. The typed
    // accessors call it themselves; callers that decode a value further call it when
    // that fails.
    void reportUnreadable(const QString& key) const;

private:
    template <class T, class Read> std::optional<T> typed(const QString& key, Read&& read) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    mutable QSet<QString> m_reported;
};

} // namespace zs
