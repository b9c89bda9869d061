#pragma once

#include <atomic>
#include <functional>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>

struct sqlite3;

namespace zs {

// What a connection of one role opens with, as data: its open flags, its busy timeout
// and the pragmas it runs right after the open, in order. Every connection the index
// store opens takes one of the roles below.
struct ConnectionRole {
    int openFlags = 0;      // SQLITE_OPEN_*
    int busyTimeoutMs = 0;  // 0: none (the owner may set a busy handler of its own)
    QByteArrayList pragmas; // each run as "PRAGMA " + text

    // The writer and the reader of the live index: write-ahead log, a large cache.
    static ConnectionRole index();
    // A rebuild's fresh file, which nobody else opens until it is finished: no
    // journal, no syncing, one lock for the whole build.
    static ConnectionRole freshFile(qint64 cacheKiB);
    // A short read of the live file beside the index's own connections.
    static ConnectionRole liveRead();
    // The finished fresh file, read to be copied in.
    static ConnectionRole copySource();
    // The reconcile's read of every row of the live index, on a thread of its own; its
    // owner sets a busy handler that gives up when the read is stopped.
    static ConnectionRole rowScan();
    // A file looked at before any connection of the index uses it.
    static ConnectionRole fileCheck();
    // One part of the first read of every name: a small cache, no mapping.
    static ConnectionRole nameLoader();
    // The finished fresh file, read or written by the raise of its full-text segments.
    static ConnectionRole segments(bool write);
};

// One connection to an SQLite file, closed when it goes. Move-only; one thread at a
// time, but stopWhile()'s flag and sqlite3_interrupt() may be set from any thread.
class Connection {
public:
    Connection() = default;
    // Opens `path` as `role` says; `beforePragmas` (a busy handler, a stop) runs on it
    // after the open. Throws DatabaseError::openFailed, or execFailed when a pragma fails.
    Connection(const QString& path, const ConnectionRole& role,
               const std::function<void(Connection&)>& beforePragmas = {});
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens without throwing: an empty connection when it fails, with SQLite's code and
    // its message in `code` and `message`.
    static Connection tryOpen(const QByteArray& file, const ConnectionRole& role, int* code,
                              QString* message);

    sqlite3* get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    // Closes at once; false, and still open, while a statement of it is prepared.
    bool tryClose();
    // While `*flag` is set, the running statement and every later one stop (with
    // SQLITE_INTERRUPT), looked at every `steps` steps of SQLite's program.
    void stopWhile(const std::atomic<bool>* flag, int steps = 1000);

private:
    sqlite3* m_db = nullptr;
};

} // namespace zs
