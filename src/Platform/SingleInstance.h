#pragma once

#include <QObject>
#include <QString>

namespace zs {

// One running program per user: two would write one index from two processes and fight
// over the hot key. The first start owns a name on the D-Bus session bus; a later start
// finds it there, asks it to show its panel, and ends. Whatever the bus says, the first
// start also holds an exclusive lock on a file in the data folder, so that starts that
// share no session bus (none at all, or separate logins) still never run side by side.
// Main thread, after the application object.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.zentrova.Search")
public:
    enum class Claim {
        First,      // this is the program: go on starting
        ShownOther, // the running program was asked to show its panel: end with status 0
        Refused,    // another program runs and could not be asked: print message(), status 1
    };

    static QString serviceName() { return QStringLiteral("io.github.zentrova.Search"); }
    static QString objectPath() { return QStringLiteral("/io/github/zentrova/Search"); }
    // "$XDG_DATA_HOME/Zentrova Search/zentrova-search.lock".
    static QString defaultLockFilePath();

    explicit SingleInstance(QString lockFilePath = defaultLockFilePath(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // The line to print for Claim::Refused.
    QString message() const { return m_message; }

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void ShowPanel();

signals:
    void showPanelRequested();

private:
    bool askRunningProgram();
    bool takeLock();

    QString m_lockFilePath;
    QString m_message;
    int m_lockFd = -1;
    bool m_ownsName = false;
};

} // namespace zs
