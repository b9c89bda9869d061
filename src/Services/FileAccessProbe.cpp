/*
 * Decides from the sandbox's own traces whether the user's files are visible, and starts the
 * desktop's privacy panel. The overload without arguments supplies the real inputs to the one with
 * arguments, which checks for Snap first, then for the absence of a Flatpak file, and only then
 * parses that file's grants.
 */
#include "Services/FileAccessProbe.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace zs {

bool fullFileAccessGranted()
{
    return fullFileAccessGranted(QStringLiteral("/.flatpak-info"), qEnvironmentVariable("SNAP"));
}

bool fullFileAccessGranted(const QString& flatpakInfoPath, const QString& snapVariable)
{
    if (!snapVariable.isEmpty()) {
        return false;
    }
    if (!QFile::exists(flatpakInfoPath)) {
        return true;
    }
    // A key file: QSettings would read ';' as the start of a comment, so read it by hand.
    QFile file(flatpakInfoPath);
    // The file exists, so this is a sandbox; if its grants cannot be read, access counts as not
    // granted.
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString filesystems;
    bool inContext = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header switches this on or off, so a "filesystems=" line in another
            // section is ignored.
            inContext = line == QLatin1String("[Context]");
        } else if (inContext && line.startsWith(QLatin1String("filesystems="))) {
            filesystems = line.mid(int(qstrlen("filesystems=")));
        }
    }
    for (const QString& entry : filesystems.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Drops an access suffix: "xdg-download;home:ro" gives "xdg-download", which does not
        // match, then "home", which does. A read-only grant therefore counts as access.
        const QString grant = entry.section(QLatin1Char(':'), 0, 0);
        if (grant == QLatin1String("home") || grant == QLatin1String("host")) {
            return true;
        }
    }
    return false;
}

void openPrivacySettings()
{
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty()) {
        QProcess::startDetached(gnome, {QStringLiteral("privacy")});
        return;
    }
    const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    if (!kde.isEmpty()) {
        QProcess::startDetached(kde, {});
    }
}

} // namespace zs
