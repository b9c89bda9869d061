/*
 * Holds the index configuration in memory while it is edited and runs one rebuild at a time
 * through the controller. The end of a rebuild arrives in a continuation, which either records the
 * error's text or saves the configuration. The running flag turns away a second start and is
 * cleared before the returned future finishes. Saving on request and restarting monitoring do not
 * depend on that flag.
 */
#include "ViewModels/IndexViewModel.h"

#include "Core/Index/IndexRules.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"
#include "ViewModels/IndexController.h"

#include <QFile>
#include <QMetaObject>
#include <QPromise>

namespace zs {

IndexViewModel::IndexViewModel(IndexController& controller, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_controller(controller), m_defaults(defaults),
      m_configuration(IndexConfiguration::load(defaults))
{
}

IndexViewModel::~IndexViewModel() = default;

void IndexViewModel::setConfiguration(const IndexConfiguration& configuration)
{
    m_configuration = configuration;
    emit configurationChanged();
}

bool IndexViewModel::isExcludedIncludedFolder(const QString& path) const
{
    // The rules are built anew on each call from the configuration held now, so edits that are not
    // saved yet count at once.
    const QByteArray folder = QFile::encodeName(path);
    return IndexRules({folder}, m_configuration).isExcluded(folder);
}

void IndexViewModel::setRebuilding(bool rebuilding)
{
    if (m_isRebuildingIndex == rebuilding)
        return;
    m_isRebuildingIndex = rebuilding;
    emit isRebuildingIndexChanged();
}

void IndexViewModel::setRebuildError(const std::optional<QString>& error)
{
    if (m_rebuildError == error)
        return;
    m_rebuildError = error;
    emit rebuildErrorChanged();
}

QFuture<void> IndexViewModel::startRebuild()
{
    // QPromise can only be moved, so a shared pointer holds it: the continuation can then be
    // copied and keeps the promise alive until the rebuild ends.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = promise->future();
    promise->start();
    if (m_isRebuildingIndex) {
        promise->finish();
        return ended;
    }
    // Set before the controller is called, so that a listener which calls startRebuild() again
    // from this signal gets the finished future.
    setRebuilding(true);
    setRebuildError(std::nullopt);
    whenFinished(m_controller.rebuildIndex(m_configuration), this,
                 [this, promise](const FutureOutcome<void>& outcome) {
                     if (outcome.error) {
                         setRebuildError(localizedDescription(outcome.error));
                     } else {
                         // Succeeded or replaced by a newer rebuild (also when the index
                         // was shut down under it): keep what the tab shows now.
                         m_configuration.save(m_defaults);
                     }
                     // The outcome is stored first, so listeners of this change already find the
                     // error. The promise finishes last, so code waiting on it can start the next
                     // rebuild.
                     setRebuilding(false);
                     promise->finish();
                 });
    return ended;
}

void IndexViewModel::saveConfiguration()
{
    m_configuration.save(m_defaults);
    // Read when it runs, so that an edit made before then is what monitoring follows.
    QMetaObject::invokeMethod(
        this, [this] { m_controller.startMonitoring(m_configuration); }, Qt::QueuedConnection);
}

} // namespace zs
