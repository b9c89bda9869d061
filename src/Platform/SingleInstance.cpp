/*
 * Makes two claims in turn: a name on the session bus, then a lock on a file. claim() stops at the
 * name when it cannot be had and passes on how the running program answered; with the name won, or
 * with no bus at all, takeLock() decides. Both claims are held until the destructor gives them
 * back, so the object has to live as long as the program counts as running.
 */
#include "Platform/SingleInstance.h"

#include <cerrno>
#include <fcntl.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/file.h>
#include <unistd.h>

namespace zs {

namespace {
// A running program answers at once; one that hangs must not hang the start as well.
constexpr int kCallTimeoutMs = 5000;
} // namespace

QString SingleInstance::defaultLockFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrova Search/zentrova-search.lock");
}

SingleInstance::SingleInstance(QString lockFilePath, QObject* parent)
    : QObject(parent), m_lockFilePath(std::move(lockFilePath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_ownsName) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(serviceName());
    }
    // Closing the descriptor drops the flock too; the file itself stays on disk for the next start
    // to lock.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The object goes up before the name: a later start may call ShowPanel as soon as it finds
        // the name, and needs a receiver there.
        bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
        // Without queueing, a taken name is reported at once instead of being granted when its
        // owner exits.
        const auto reply = bus.interface()->registerService(
            serviceName(), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
        } else {
            bus.unregisterObject(objectPath());
            return askRunningProgram() ? Claim::ShownOther : Claim::Refused;
        }
    }
    return takeLock() ? Claim::First : Claim::Refused;
}

bool SingleInstance::askRunningProgram()
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(),
                                                       QStringLiteral("io.github.zentrova.Search"),
                                                       QStringLiteral("ShowPanel"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return true;
    }
    m_message = QStringLiteral("Zentrova Search is already running but did not answer: %1")
                    .arg(reply.errorMessage());
    return false;
}

bool SingleInstance::takeLock()
{
    QDir().mkpath(QFileInfo(m_lockFilePath).absolutePath());
    const QByteArray path = QFile::encodeName(m_lockFilePath);
    // A flock belongs to the open file, so without O_CLOEXEC a program started from this one could
    // keep the lock after this process ends.
    m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        // No lock to be had (a read-only data folder): the index cannot be written either,
        // and its own start-up says so.
        return true;
    }
    // flock, not a PID file: the kernel drops the lock with the process, however it ends.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // close() may overwrite errno, so it is saved first.
    const int error = errno;
    ::close(m_lockFd);
    m_lockFd = -1;
    // EWOULDBLOCK means another holder; any other failure lets the start go on without a lock.
    if (error != EWOULDBLOCK) {
        return true;
    }
    m_message =
        QStringLiteral("Zentrova Search is already running (it holds %1)").arg(m_lockFilePath);
    return false;
}

void SingleInstance::ShowPanel()
{
    emit showPanelRequested();
}

} // namespace zs
