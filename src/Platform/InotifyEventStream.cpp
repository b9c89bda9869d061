#include "Platform/InotifyEventStream.h"

#include "Core/Index/PathAccess.h"
#include "Core/Types/BytePath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <QFile>
#include <QHash>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zs {

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR | IN_EXCL_UNLINK;
// A root may itself be a link to a folder; nothing below a root is watched through one.
constexpr quint32 kRootMask = kWatchMask;
constexpr quint32 kChildMask = kWatchMask | IN_DONT_FOLLOW;

// The most threads that place a start's watches, the start's own among them.
constexpr unsigned kMaxWatchThreads = 8;

// Longest latency honoured; longer ones are taken as this.
constexpr double kMaxLatencySeconds = 86400.0;

QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
    QByteArray path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (!dir.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

FileEvent::Kind kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileEvent::folder;
    if (S_ISLNK(mode))
        return FileEvent::symlink;
    return FileEvent::file;
}

// What is at `path` now, without following a link; a file when nothing is there.
FileEvent::Kind kindAt(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return FileEvent::file;
    return kindOfMode(st.st_mode);
}

// The system's limit on inotify watches per user, or 0 when it cannot be read.
qint64 watchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 limit = file.readAll().trimmed().toLongLong(&ok);
    return ok ? limit : 0;
}

FileEventId clockFloor()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return FileEventId(now.tv_sec) * 1000000u + FileEventId(now.tv_nsec) / 1000u;
}

// The identifiers the streams of this process have handed out. A stream that resumes
// from one of them follows on from a stream of this same run, which reported every
// change while it ran, so it needs no rescan: only a resume across runs does.
struct IssuedIds {
    std::mutex mutex;
    FileEventId first = 0;
    FileEventId last = 0;

    void note(FileEventId id)
    {
        std::lock_guard lock(mutex);
        if (first == 0)
            first = id;
        last = std::max(last, id);
    }
    bool contains(FileEventId id)
    {
        std::lock_guard lock(mutex);
        return first != 0 && id >= first && id <= last;
    }
};

IssuedIds& issuedIds()
{
    static IssuedIds ids;
    return ids;
}

// An absolute path without trailing slashes, or nothing for a relative or empty one.
std::optional<QByteArray> rootPath(QByteArray path)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    chopTrailingSlashes(path);
    return path;
}

Clock::duration latencyOf(double seconds)
{
    if (!(seconds > 0.0)) // also NaN
        return Clock::duration::zero();
    const double bounded = std::min(seconds, kMaxLatencySeconds);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// The events gathered for one delivery. Several events for one path become one, with
// all their changes and kinds, at the place where the path first appeared.
class PendingBatch {
public:
    qsizetype add(const QByteArray& path, FileEvent::Changes changes, FileEvent::Kinds kinds = {})
    {
        const auto it = m_index.constFind(path);
        if (it != m_index.cend()) {
            FileEvent& event = m_events[*it];
            event.changes |= changes;
            event.kinds |= kinds;
            return *it;
        }
        m_index.insert(path, m_events.size());
        m_events.append(FileEvent{path, changes, kinds, 0});
        return m_events.size() - 1;
    }

    FileEvent::Kinds kindsOf(const QByteArray& path) const
    {
        const auto it = m_index.constFind(path);
        return it == m_index.cend() ? FileEvent::Kinds() : m_events.at(*it).kinds;
    }

    void addKindIfNone(qsizetype index, FileEvent::Kinds kinds)
    {
        if (!m_events.at(index).kinds)
            m_events[index].kinds = kinds;
    }

    bool isEmpty() const { return m_events.isEmpty(); }

    // Hands the events over with the identifiers that follow `lastId`, and empties.
    FileEventBatch take(FileEventId& lastId)
    {
        FileEventBatch batch;
        batch.events = std::exchange(m_events, {});
        for (FileEvent& event : batch.events)
            event.id = ++lastId;
        m_index.clear();
        return batch;
    }

    void clear()
    {
        m_events.clear();
        m_index.clear();
    }

private:
    QList<FileEvent> m_events;
    QHash<QByteArray, qsizetype> m_index;
};

// Stands between the reader thread's jobs and the callback: once closed, jobs still on
// the queue call nothing, and the callback (with what it holds) is released.
struct Delivery {
    std::mutex mutex;
    FileEventStream::Callback callback;
    bool open = true;
    std::atomic<std::thread::id> runningOn{};

    void deliver(const FileEventBatch& batch)
    {
        std::lock_guard lock(mutex);
        if (!open || !callback)
            return;
        runningOn = std::this_thread::get_id();
        callback(batch);
        runningOn = std::thread::id();
        if (!open) // closed by the callback itself
            callback = nullptr;
    }

    void close()
    {
        if (runningOn.load() == std::this_thread::get_id()) {
            open = false; // the running delivery holds the lock and releases the callback
            return;
        }
        std::lock_guard lock(mutex);
        open = false;
        callback = nullptr;
    }
};

class InotifyEventStream final : public FileEventStream {
public:
    InotifyEventStream(Parameters parameters, InotifyHooks hooks)
        : m_paths(std::move(parameters.paths)), m_latency(latencyOf(parameters.latency)),
          m_noDefer(parameters.flags & FileEventStreamFlag::noDefer),
          m_watchesFolder(std::move(parameters.watchesFolder)),
          m_onShortfall(std::move(parameters.onWatchShortfall)), m_hooks(std::move(hooks)),
          m_delivery(std::make_shared<Delivery>()), m_buffer(64 * 1024)
    {
        m_delivery->callback = std::move(parameters.callback);
        if (parameters.sinceWhen != kFileEventSinceNow) {
            m_lastId = parameters.sinceWhen;
            m_resume = !issuedIds().contains(parameters.sinceWhen);
        }
        openInstance();
    }

    ~InotifyEventStream() override { invalidate(); }

    InotifyEventStream(const InotifyEventStream&) = delete;
    InotifyEventStream& operator=(const InotifyEventStream&) = delete;

    bool isUsable() const { return m_fd >= 0; }

    void setDispatchQueue(FileEventQueue queue) override
    {
        std::lock_guard lock(m_lock);
        m_queue = std::move(queue);
    }

    bool start() override
    {
        std::lock_guard lock(m_lock);
        if (m_running)
            return true;
        if (m_invalidated || !m_queue || (m_fd < 0 && !openInstance()))
            return false;
        for (const QByteArray& given : m_paths) {
            if (const std::optional<QByteArray> path = rootPath(given); path && watches(*path)) {
                const int wd = addWatch(*path, kRootMask);
                if (wd >= 0)
                    m_roots.push_back(Root{*path, wd, false});
            }
        }
        if (m_roots.empty()) {
            closeInstance();
            return false;
        }
        // Every folder is watched before start() returns, so that nothing changed from
        // then on goes unreported.
        m_stopRequested = false;
        watchBelowRoots();
        noteShortfall();
        m_lastId = std::max(m_lastId, clockFloor());
        m_readerQueue = m_queue;
        m_running = true;
        m_reader = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        m_stopRequested = true; // cuts short a walk that a start() on another thread is in
        std::lock_guard lock(m_lock);
        if (!m_running)
            return;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
        m_reader.join();
        m_running = false;
        closeInstance();
        // Nothing is followed until the next start, so that one begins with a rescan.
        m_resume = true;
    }

    void invalidate() override
    {
        stop();
        std::lock_guard lock(m_lock);
        m_invalidated = true;
        closeInstance();
        m_queue = {};
        m_readerQueue = {};
        m_delivery->close();
    }

private:
    struct Root {
        QByteArray path;
        int wd = -1;
        bool changeReported = false;
    };

    // A MOVED_FROM waiting for its MOVED_TO.
    struct PendingMove {
        quint32 cookie = 0;
        qsizetype index = 0;       // of the old path's event in the batch
        std::vector<int> detached; // the watches of the folder moved, if one was
    };

    // ---- Instance, under m_lock (or before the reader starts) ----

    bool openInstance()
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_stopFd < 0) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        return true;
    }

    void closeInstance()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_fd = m_stopFd = -1;
        m_roots.clear();
        m_wdPath.clear();
        m_pathWd.clear();
        m_moves.clear();
        m_batch.clear();
        m_deadline.reset();
        m_unwatched.clear();
        m_reportedUnwatched = 0; // a start again tells its own shortfall
    }

    // ---- Watches (the reader thread, or start()'s threads before it runs) ----

    bool watches(const QByteArray& folder) const
    {
        return !m_watchesFolder || m_watchesFolder(folder);
    }

    int addWatchAt(const char* path, quint32 mask)
    {
        return m_hooks.addWatch ? m_hooks.addWatch(m_fd, path, mask)
                                : ::inotify_add_watch(m_fd, path, mask);
    }

    int addWatch(const QByteArray& path, quint32 mask)
    {
        int wd = -1;
        if (path.size() < PATH_MAX) {
            wd = addWatchAt(path.constData(), mask);
        } else {
            // Too long for the call: the folder is opened a piece at a time and watched
            // through its descriptor, whose own path is short. The open already refused
            // a link where the mask does.
            const int fd = openFolder(path, !(mask & IN_DONT_FOLLOW));
            if (fd >= 0) {
                const QByteArray byFd = "/proc/self/fd/" + QByteArray::number(fd);
                wd = addWatchAt(byFd.constData(), mask & ~quint32(IN_DONT_FOLLOW));
                const int error = errno;
                ::close(fd);
                errno = error;
            }
        }
        const int error = errno;
        std::lock_guard lock(m_watchesLock);
        if (wd < 0) {
            if (error == ENOSPC) {
                reportWatchLimit(path);
                m_unwatched.insert(path);
            }
            errno = error; // the caller tells the limit from other refusals
            return -1;
        }
        m_unwatched.erase(path);
        const auto known = m_wdPath.constFind(wd);
        if (known != m_wdPath.cend() && *known != path)
            forgetPath(*known, wd);
        m_wdPath.insert(wd, path);
        m_pathWd[path] = wd;
        return wd;
    }

    void reportWatchLimit(const QByteArray& folder)
    {
        if (m_watchLimitReported)
            return;
        m_watchLimitReported = true;
        const QByteArray line = "[FSEvents] Cannot watch " + folder +
                                ": the inotify watch limit (fs.inotify.max_user_watches) is "
                                "reached; changes in folders not yet watched are not followed.\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }

    void forgetPath(const QByteArray& path, int wd)
    {
        const auto it = m_pathWd.find(path);
        if (it != m_pathWd.end() && it->second == wd)
            m_pathWd.erase(it);
    }

    void forgetWatch(int wd)
    {
        const auto it = m_wdPath.find(wd);
        if (it == m_wdPath.end())
            return;
        forgetPath(*it, wd);
        m_wdPath.erase(it);
    }

    // Takes the watches of `path` and of every folder below it out of the maps.
    std::vector<int> detachSubtree(const QByteArray& path)
    {
        std::vector<int> wds;
        const auto take = [&](std::map<QByteArray, int>::iterator it) {
            wds.push_back(it->second);
            m_wdPath.remove(it->second);
            return m_pathWd.erase(it);
        };
        if (const auto self = m_pathWd.find(path); self != m_pathWd.end())
            take(self);
        QByteArray prefix = path.endsWith('/') ? path : path + '/';
        auto it = m_pathWd.lower_bound(prefix);
        prefix.back() = char(prefix.back() + 1);
        const auto end = m_pathWd.lower_bound(prefix);
        while (it != end)
            it = take(it);
        return wds;
    }

    // Removes from the kernel those detached watches that were not taken up again.
    void releaseDetached(const std::vector<int>& wds)
    {
        for (const int wd : wds) {
            if (!m_wdPath.contains(wd))
                ::inotify_rm_watch(m_fd, wd);
        }
    }

    // Watches every folder below `top` (already watched). With `report`, every entry
    // met is recorded as created. A folder is watched before it is read, so what is made
    // in it from then on comes as an event and what was there before is read.
    void watchBelow(const QByteArray& top, bool report, bool followTop)
    {
        std::vector<QByteArray> folders{top};
        bool follow = followTop;
        while (!folders.empty() && !m_stopRequested.load(std::memory_order_relaxed)) {
            const QByteArray folder = std::move(folders.back());
            folders.pop_back();
            watchInside(folder, std::exchange(follow, false), report, folders);
        }
    }

    // Watches the folders below every root for start(), from the start's own thread and
    // a few helpers that live only until it returns: listing the folders again costs
    // more than the kernel's adding of the watches (which it does one at a time per
    // instance), and the listing goes in parallel. The threads share one stack of
    // folders, each already watched when it is put there and read by whichever thread
    // takes it; the stream's maps take their part of a watch under m_watchesLock. Each
    // thread ends once the stack is empty and no thread is reading, or after the folder
    // it reads when stop() is called.
    void watchBelowRoots()
    {
        struct Pending {
            QByteArray folder;
            bool follow = false; // a root, which may be a link to its folder
        };
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Pending> stack;
        int reading = 0;
        for (const Root& root : m_roots)
            stack.push_back(Pending{root.path, true});

        const auto work = [&] {
            std::vector<QByteArray> found;
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(
                    lock, [&] { return !stack.empty() || reading == 0 || m_stopRequested.load(); });
                if (stack.empty() || m_stopRequested.load())
                    break;
                const Pending next = std::move(stack.back());
                stack.pop_back();
                ++reading;
                lock.unlock();
                watchInside(next.folder, next.follow, false, found);
                lock.lock();
                --reading;
                for (QByteArray& folder : found)
                    stack.push_back(Pending{std::move(folder), false});
                found.clear();
                changed.notify_all();
            }
            changed.notify_all(); // the others see the end too
        };

        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(cores, kMaxWatchThreads) - 1;
        std::vector<std::thread> pool;
        pool.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break; // fewer helpers: the start's own thread does the rest
            }
        }
        work();
        for (std::thread& helper : pool)
            helper.join();
    }

    // Reads `folder` (opened following a link in its last component when `follow`),
    // watches each folder in it worth watching and appends those to `found`. With
    // `report` (the reader thread only), every entry is recorded as created.
    void watchInside(const QByteArray& folder, bool follow, bool report,
                     std::vector<QByteArray>& found)
    {
        const int fd = openFolder(folder, follow);
        if (fd < 0)
            return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            FileEvent::Kind kind = FileEvent::file;
            switch (entry->d_type) {
            case DT_DIR:
                kind = FileEvent::folder;
                break;
            case DT_LNK:
                kind = FileEvent::symlink;
                break;
            case DT_UNKNOWN: {
                struct stat st;
                kind = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                          : FileEvent::file;
                break;
            }
            default:
                kind = FileEvent::file;
            }
            if (!report && kind != FileEvent::folder)
                continue; // a start's files: nothing to record
            QByteArray path = joinPath(folder, QByteArray(name));
            if (report)
                m_batch.add(path, FileEvent::created, kind);
            if (kind == FileEvent::folder && watches(path) && addWatch(path, kChildMask) >= 0)
                found.push_back(std::move(path));
        }
        ::closedir(dir);
    }

    // ---- The reader thread ----

    void run()
    {
        if (std::exchange(m_resume, false)) {
            for (const Root& root : m_roots)
                m_batch.add(root.path, FileEvent::rescanNeeded);
            deliver();
        }

        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        m_retryAt = Clock::now() + m_hooks.watchRetryInterval;
        while (!m_stopRequested) {
            std::optional<Clock::time_point> wake = m_deadline;
            if (!m_unwatched.empty())
                wake = wake ? std::min(*wake, m_retryAt) : m_retryAt;
            int timeout = -1;
            if (wake) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
                timeout = int(std::clamp<qint64>(left.count(), 0, INT_MAX));
            }
            if (::poll(fds, 2, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents || (fds[0].revents & (POLLERR | POLLNVAL)))
                return;
            if (fds[0].revents & POLLIN)
                readEvents();
            Clock::time_point now = Clock::now();
            if (!m_unwatched.empty() && (m_watchFreed || now >= m_retryAt)) {
                retryUnwatched();
                now = Clock::now();
            }
            m_watchFreed = false;
            noteShortfall();
            if (!m_deadline && !m_batch.isEmpty()) {
                const bool quiet = !m_lastDelivery || now - *m_lastDelivery >= m_latency;
                m_deadline = m_noDefer && quiet ? now : now + m_latency;
            }
            if (m_deadline && now >= *m_deadline)
                deliver();
        }
    }

    // Tries the folders the watch limit left unwatched, until the limit stops it again.
    // What a folder holds now is reported as created: nothing of it was followed.
    void retryUnwatched()
    {
        m_retryAt = Clock::now() + m_hooks.watchRetryInterval;
        const std::vector<QByteArray> folders(m_unwatched.cbegin(), m_unwatched.cend());
        for (const QByteArray& folder : folders) {
            if (m_stopRequested)
                return;
            struct stat st;
            if (!watches(folder) || !lstatPath(folder, st) || !S_ISDIR(st.st_mode)) {
                m_unwatched.erase(folder); // gone, or no longer wanted
                continue;
            }
            if (addWatch(folder, kChildMask) < 0) {
                if (errno == ENOSPC)
                    return; // still at the limit: the rest would fail alike
                m_unwatched.erase(folder);
                continue;
            }
            watchBelow(folder, true, false);
        }
    }

    void noteShortfall()
    {
        const qsizetype count = qsizetype(m_unwatched.size());
        if (count == m_reportedUnwatched || !m_onShortfall)
            return;
        m_reportedUnwatched = count;
        m_onShortfall(WatchShortfall{count, count ? watchLimit() : 0});
    }

    // Reads and takes apart what the kernel holds, if anything.
    void readEvents()
    {
        ssize_t n;
        do {
            n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return;
        if (m_hooks.afterRead) {
            QByteArray bytes(m_buffer.data(), n);
            m_hooks.afterRead(bytes);
            parse(bytes.constData(), bytes.size());
        } else {
            parse(m_buffer.data(), n);
        }
    }

    void parse(const char* data, qsizetype size)
    {
        constexpr auto header = qsizetype(sizeof(inotify_event));
        qsizetype offset = 0;
        while (offset + header <= size) {
            inotify_event event;
            std::memcpy(&event, data + offset, sizeof event);
            if (offset + header + qsizetype(event.len) > size)
                break;
            const char* name = data + offset + header;
            handle(event, QByteArray(name, qsizetype(::strnlen(name, event.len))));
            offset += header + qsizetype(event.len);
        }
    }

    // The kinds for an event on `path`: a folder when the kernel says so, else what the
    // batch already knows, else what is there now (when `probe`).
    FileEvent::Kinds kindFor(const QByteArray& path, bool isDir, bool probe) const
    {
        if (isDir)
            return FileEvent::folder;
        if (const FileEvent::Kinds known = m_batch.kindsOf(path))
            return known;
        return probe ? FileEvent::Kinds(kindAt(path)) : FileEvent::Kinds();
    }

    void handle(const inotify_event& event, const QByteArray& name)
    {
        if (event.mask & IN_IGNORED)
            m_watchFreed = true; // room for one of the folders not yet watched
        if (event.mask & IN_Q_OVERFLOW) {
            for (const Root& root : m_roots)
                m_batch.add(root.path, FileEvent::overflow);
            return;
        }
        const auto known = m_wdPath.constFind(event.wd);
        if (known == m_wdPath.cend())
            return; // a watch given up; what it still says no longer applies
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            handleSelf(event.wd, event.mask);
            return;
        }
        if (name.isEmpty())
            return; // a change of the folder itself, which its parent reports
        const QByteArray path = joinPath(*known, name);
        const bool isDir = event.mask & IN_ISDIR;

        if (event.mask & IN_CREATE) {
            m_batch.add(path, FileEvent::created, kindFor(path, isDir, true));
            if (isDir && watches(path) && addWatch(path, kChildMask) >= 0)
                watchBelow(path, true, false);
        } else if (event.mask & IN_DELETE) {
            // Nothing is left to look at.
            const FileEvent::Kinds kinds = kindFor(path, isDir, false);
            m_batch.add(path, FileEvent::removed, kinds ? kinds : FileEvent::file);
        } else if (event.mask & IN_MOVED_FROM) {
            PendingMove move;
            move.cookie = event.cookie;
            move.index = m_batch.add(path, FileEvent::renamedFrom, kindFor(path, isDir, false));
            if (isDir)
                move.detached = detachSubtree(path);
            m_moves.push_back(std::move(move));
        } else if (event.mask & IN_MOVED_TO) {
            handleMovedTo(event.cookie, path, isDir);
        } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
            m_batch.add(path, FileEvent::modified, kindFor(path, isDir, true));
        } else if (event.mask & IN_ATTRIB) {
            m_batch.add(path, FileEvent::modified | FileEvent::attributesChanged,
                        kindFor(path, isDir, true));
        }
    }

    void handleMovedTo(quint32 cookie, const QByteArray& path, bool isDir)
    {
        const FileEvent::Kinds kinds = kindFor(path, isDir, true);
        m_batch.add(path, FileEvent::renamedTo, kinds);
        const auto from = std::find_if(m_moves.begin(), m_moves.end(),
                                       [&](const PendingMove& m) { return m.cookie == cookie; });
        std::vector<int> detached;
        if (from != m_moves.end()) {
            m_batch.addKindIfNone(from->index, kinds);
            detached = std::move(from->detached);
            m_moves.erase(from);
        }
        // A folder moved within keeps its watches (the kernel hands back the same ones,
        // now under the new path); one moved in is watched afresh. Either way what it
        // holds is reported under its new path.
        if (isDir && watches(path) && addWatch(path, kChildMask) >= 0)
            watchBelow(path, true, false);
        releaseDetached(detached);
    }

    void handleSelf(int wd, quint32 mask)
    {
        for (Root& root : m_roots) {
            if (root.wd != wd)
                continue;
            if (!root.changeReported) {
                root.changeReported = true;
                m_batch.add(root.path, FileEvent::rootChanged);
            }
            // Moved away, the root's watches would name paths that are no longer true.
            if (mask & IN_MOVE_SELF)
                releaseDetached(detachSubtree(root.path));
        }
        if (mask & IN_IGNORED)
            forgetWatch(wd);
    }

    // Hands the gathered events to the queue. A move whose second half has not come is
    // a move out of the watched folders.
    void deliver()
    {
        if (!m_moves.empty())
            readEvents(); // the second half of a move is usually already waiting
        for (PendingMove& move : m_moves) {
            m_batch.addKindIfNone(move.index, FileEvent::file);
            releaseDetached(move.detached);
        }
        m_moves.clear();
        m_deadline.reset();
        m_lastDelivery = Clock::now();
        if (m_batch.isEmpty() || !m_readerQueue)
            return;
        FileEventBatch batch = m_batch.take(m_lastId);
        issuedIds().note(batch.events.isEmpty() ? m_lastId : batch.events.first().id);
        issuedIds().note(m_lastId);
        m_readerQueue(
            [delivery = m_delivery, batch = std::move(batch)] { delivery->deliver(batch); });
    }

    // Fixed at creation.
    const QByteArrayList m_paths;
    const Clock::duration m_latency;
    const bool m_noDefer;
    const std::function<bool(const QByteArray&)> m_watchesFolder;
    const std::function<void(const WatchShortfall&)> m_onShortfall;
    const InotifyHooks m_hooks;
    const std::shared_ptr<Delivery> m_delivery;

    // Lifecycle, under m_lock.
    std::mutex m_lock;
    FileEventQueue m_queue;
    std::thread m_reader;
    bool m_running = false;
    bool m_invalidated = false;
    std::atomic<bool> m_stopRequested{false};
    int m_fd = -1;
    int m_stopFd = -1;

    // Owned by the reader thread while it runs (set up by start() before it does; while
    // start() places the watches from several threads, addWatch() changes the maps, the
    // unwatched folders and the limit's report under m_watchesLock, and nothing else
    // touches them).
    std::mutex m_watchesLock;
    FileEventQueue m_readerQueue;
    std::vector<Root> m_roots;
    QHash<int, QByteArray> m_wdPath;
    std::map<QByteArray, int> m_pathWd; // ordered, so a folder's subtree is one range
    std::vector<PendingMove> m_moves;
    PendingBatch m_batch;
    std::optional<Clock::time_point> m_deadline;
    std::optional<Clock::time_point> m_lastDelivery;
    std::vector<char> m_buffer;
    FileEventId m_lastId = 0;
    bool m_resume = false;
    bool m_watchLimitReported = false;
    // Folders the watch limit left unwatched (ordered, for a stable order of retries),
    // and when they are tried next.
    std::set<QByteArray> m_unwatched;
    Clock::time_point m_retryAt;
    bool m_watchFreed = false;
    qsizetype m_reportedUnwatched = 0;
};

} // namespace

FileEventStreamFactory inotifyFileEventStreamFactory()
{
    return inotifyFileEventStreamFactory(InotifyHooks{});
}

FileEventStreamFactory inotifyFileEventStreamFactory(InotifyHooks hooks)
{
    return [hooks = std::move(hooks)](
               FileEventStream::Parameters parameters) -> std::unique_ptr<FileEventStream> {
        auto stream = std::make_unique<InotifyEventStream>(std::move(parameters), hooks);
        if (!stream->isUsable())
            return nullptr;
        return stream;
    };
}

} // namespace zs
