#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace zs {

// The program's XDG autostart entry, "$XDG_CONFIG_HOME/autostart/zentrova-search.desktop",
// which desktops read at login to start the program. Failures throw std::runtime_error
// whose what() is the diagnostic text.
class XdgAutostartEntry {
public:
    // The entry at `filePath` that starts `executable` (an absolute path).
    XdgAutostartEntry(QString filePath, QString executable);

    // "$XDG_CONFIG_HOME/autostart/zentrova-search.desktop" (~/.config when unset).
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    // True when the file exists and neither says Hidden=true nor
    // X-GNOME-Autostart-enabled=false (as a desktop's settings switch leaves it).
    bool isEnabled() const;
    // Writes the entry atomically, replacing whatever was there.
    void enable() const;
    // Removes the entry; nothing when there is none.
    void disable() const;

    // The command line an entry's Exec value stands for, per the Desktop Entry rules
    // (string escapes, then double-quoted arguments); empty for a malformed value.
    static QStringList parseExec(const QString& value);
    // The Exec value that runs `program` with no arguments, quoted where needed.
    static QString execValue(const QString& program);
    // The value of `key` in the [Desktop Entry] group of `contents`, if any.
    static std::optional<QString> entryValue(const QByteArray& contents, const QString& key);

private:
    QString m_filePath;
    QString m_executable;
};

} // namespace zs
