#pragma once

#include <functional>
#include <optional>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace zs {

class UserDefaults;

// What the indexer is doing and how many rows the index holds.
struct IndexStatus {
    enum class State { idle, indexing, paused, error };

    State state = State::idle;
    QString errorMessage;      // the message carried by `error`; empty otherwise
    qint64 totalFiles = 0;     // rows in `files` at the last count
    qint64 processedFiles = 0; // stored by the running rebuild, or the last rebuild's count
    std::optional<QDateTime> lastIndexDate; // when the last rebuild finished
    // Folders whose changes are not followed because the system's inotify watch limit is
    // reached (0: every folder is followed), and that limit (0 when unknown).
    qint64 unwatchedFolders = 0;
    qint64 watchLimit = 0;

    friend bool operator==(const IndexStatus&, const IndexStatus&) = default;
};

// The warning shown while the watch limit leaves folders unwatched, with the limit;
// empty while every folder is followed.
QString watchLimitWarning(const IndexStatus& status);

// The one shared index status. It lives on the main thread and is read and written
// only there; every write is announced with `changed`, so views redraw on each one.
// Workers hand their writes over with post(), which queues them on the main thread in
// the order they were posted and never waits.
class IndexStatusStore : public QObject {
    Q_OBJECT
public:
    explicit IndexStatusStore(QObject* parent = nullptr);

    IndexStatus value() const { return m_value; }

    // Main thread only: applies `edit` and announces the new value.
    void write(const std::function<void(IndexStatus&)>& edit);

    // Any thread: queues `edit` to be written on the store's thread.
    void post(std::function<void(IndexStatus&)> edit);

    // The time of the last finished rebuild outlives the program: it is read from
    // `defaults` now and written there whenever it changes. `defaults` must outlive the
    // store.
    void keepLastIndexDate(UserDefaults& defaults);
    static QString lastIndexDateKey() { return QStringLiteral("LastIndexDate"); }

    // Any thread: the index saw a change under its folders; announced with changeSeen
    // on the store's thread, after the status writes posted before it.
    void noteChange();

signals:
    void changed(const zs::IndexStatus& status);
    void changeSeen();

private:
    IndexStatus m_value;
};

} // namespace zs

Q_DECLARE_METATYPE(zs::IndexStatus)
