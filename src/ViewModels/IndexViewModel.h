#pragma once

#include "Core/Index/IndexConfiguration.h"

#include <memory>
#include <optional>
#include <QFuture>
#include <QObject>
#include <QString>

namespace zs {

class IndexController;
class UserDefaults;

// The index configuration that the index settings tab edits, and the rebuilds the tab
// starts. There is one for the program; every settings window shows the same one, so
// edits that were not saved survive closing the window (not the process).
//
// Main thread only. Every assignment of the configuration is announced, also of an
// equal value; the two rebuild fields announce only a change.
class IndexViewModel : public QObject {
    Q_OBJECT
public:
    // Loads the configuration from `defaults`, where it is saved again. `controller` and
    // `defaults` must outlive this object.
    IndexViewModel(IndexController& controller, UserDefaults& defaults, QObject* parent = nullptr);
    ~IndexViewModel() override;

    // The configuration shown and edited by the tab.
    IndexConfiguration configuration() const { return m_configuration; }
    // Replaces it in memory only; saveConfiguration() or a successful rebuild stores it.
    void setConfiguration(const IndexConfiguration& configuration);

    // Whether an exclusion of the configuration covers the included folder `path`, so
    // that nothing of it is indexed. A default exclusion that holds it does not count:
    // it does not apply to a folder the user included.
    bool isExcludedIncludedFolder(const QString& path) const;

    // True while a rebuild that this object started runs.
    bool isRebuildingIndex() const { return m_isRebuildingIndex; }
    // The description of the last failed rebuild; cleared when the next one starts.
    std::optional<QString> rebuildError() const { return m_rebuildError; }

    // Rebuilds the index from a copy of the configuration. The future finishes when the
    // rebuild has ended, and never with an error: a failure goes to rebuildError(), a
    // success (or a rebuild replaced by a newer one) saves the configuration as it is
    // then, with the edits made meanwhile. While a rebuild of this object runs, a second
    // call does nothing and returns a finished future.
    QFuture<void> startRebuild();

    // Saves the configuration now, then restarts monitoring with the configuration as it
    // is when the restart runs, in a later turn of the event loop. Nothing is walked:
    // a newly added folder enters the index with the next rebuild.
    void saveConfiguration();

signals:
    void configurationChanged();
    void isRebuildingIndexChanged();
    void rebuildErrorChanged();

private:
    void setRebuilding(bool rebuilding);
    void setRebuildError(const std::optional<QString>& error);

    IndexController& m_controller;
    UserDefaults& m_defaults;
    IndexConfiguration m_configuration;
    bool m_isRebuildingIndex = false;
    std::optional<QString> m_rebuildError;
};

} // namespace zs
