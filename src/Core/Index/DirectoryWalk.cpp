#include "Core/Index/DirectoryWalk.h"

#include "Core/Index/PathAccess.h"
#include "Core/Types/BytePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zs {

namespace {

// Folders are shared out among this many threads at most; one stat per entry keeps a
// single thread waiting on the kernel most of the time.
constexpr unsigned kMaxWorkers = 8;
// Records a worker gathers before it adds them to the batch being filled.
constexpr std::size_t kChunkRecords = 512;
// The room reserved for a batch, whatever batch size is asked for.
constexpr qint64 kMaxReservedRecords = 65536;
constexpr std::size_t kEntryBufferBytes = 32 * 1024;
// The walk yields to interactive work: a nice value for its threads.
constexpr int kWalkNice = 10;

void lowerThreadPriority()
{
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= kWalkNice)
        return;
    ::setpriority(PRIO_PROCESS, thread, kWalkNice);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A folder still to be listed. Below a root it must still be the object that its
// parent's listing saw (device and inode), so that no link put in its place is entered.
struct Folder {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    bool isRoot = false;
};

// What one worker reuses from folder to folder.
struct WorkerBuffers {
    std::vector<char> entries = std::vector<char>(kEntryBufferBytes);
    QByteArray path; // the folder's path and a slash, then the current entry's name
    std::vector<FileRecord> chunk;
    std::vector<Folder> found;
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class DirectoryWalk {
public:
    DirectoryWalk(std::shared_ptr<ScanStream::State> state, IndexRules rules, qint64 batchSize,
                  FileSystemScanner::ProgressCallback progress)
        : m_state(std::move(state)), m_rules(std::move(rules)), m_batchSize(batchSize),
          m_progress(std::move(progress))
    {
        m_batch = freshBatch();
    }

    // Walks every root with the workers and finishes the stream; on the walk's thread.
    void run()
    {
        lowerThreadPriority();
        for (const QByteArray& root : m_rules.walkRoots())
            m_stack.push_back(Folder{root, 0, 0, true});
        // The first root on top.
        std::reverse(m_stack.begin(), m_stack.end());

        std::vector<std::thread> helpers;
        if (!m_stack.empty()) {
            const unsigned workers =
                std::clamp(std::thread::hardware_concurrency(), 1U, kMaxWorkers);
            for (unsigned i = 1; i < workers; ++i) {
                try {
                    helpers.emplace_back([this] {
                        lowerThreadPriority();
                        work();
                    });
                } catch (const std::system_error&) {
                    break; // walk with the threads there are
                }
            }
            work();
        }
        for (std::thread& helper : helpers)
            helper.join();

        if (!m_state->isTerminated() && !m_batch.isEmpty() &&
            m_state->handOver(std::exchange(m_batch, {})) && m_progress)
            m_progress(m_produced);
        m_state->finish();
    }

private:
    RecordBatch freshBatch() const
    {
        RecordBatch batch;
        batch.reserve(std::clamp<qint64>(m_batchSize, 1, kMaxReservedRecords));
        return batch;
    }

    // One worker: lists folders until none is left or the stream is terminated.
    void work()
    {
        WorkerBuffers buffers;
        Folder folder;
        while (takeFolder(folder)) {
            walkFolder(folder, buffers);
            folderDone(buffers.found);
        }
    }

    // The next folder to list, waiting while other workers may still find some. False
    // when every folder is listed or the stream is terminated.
    bool takeFolder(Folder& out)
    {
        std::unique_lock lock(m_queueMutex);
        m_queueChanged.wait(
            lock, [this] { return m_state->isTerminated() || !m_stack.empty() || m_busy == 0; });
        if (m_state->isTerminated() || m_stack.empty())
            return false;
        out = std::move(m_stack.back());
        m_stack.pop_back();
        ++m_busy;
        return true;
    }

    void folderDone(std::vector<Folder>& found)
    {
        const std::size_t added = m_state->isTerminated() ? 0 : found.size();
        bool allDone = false;
        {
            std::lock_guard lock(m_queueMutex);
            for (std::size_t i = 0; i < added; ++i)
                m_stack.push_back(std::move(found[i]));
            --m_busy;
            allDone = m_busy == 0 && m_stack.empty();
        }
        found.clear();
        if (allDone || added > 1 || m_state->isTerminated())
            m_queueChanged.notify_all();
        else if (added == 1)
            m_queueChanged.notify_one();
    }

    // Lists one folder: a record for each entry the rules keep, its subfolders to
    // `buffers.found`. Folders that cannot be opened and entries that vanish are passed
    // over. False when the stream was terminated.
    bool walkFolder(const Folder& folder, WorkerBuffers& buffers)
    {
        // A root may itself be a link to a folder; nothing below one is entered through one.
        const FileDescriptor fd(openFolder(folder.path, folder.isRoot));
        if (fd.get() < 0)
            return true;
        if (!folder.isRoot) {
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0 || st.st_dev != folder.device ||
                st.st_ino != folder.inode)
                return true;
        }
        QByteArray& path = buffers.path;
        path.resize(0);
        path.append(folder.path.constData(), folder.path.size());
        if (path != "/")
            path.append('/');
        const qsizetype prefix = path.size();

        for (;;) {
            const ssize_t got =
                ::getdents64(fd.get(), buffers.entries.data(), buffers.entries.size());
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry =
                    reinterpret_cast<const struct dirent64*>(buffers.entries.data() + at);
                at += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                if (m_state->isTerminated() || !visit(fd.get(), entry->d_name, prefix, buffers))
                    return false;
            }
        }
        return deliver(buffers.chunk);
    }

    // The rules for one entry, in this order: hidden, excluded, then the object's own
    // (readable, following a link; not a skipped link). False when the stream was
    // terminated.
    bool visit(int dirFd, const char* name, qsizetype prefix, WorkerBuffers& buffers)
    {
        const auto length = static_cast<qsizetype>(std::strlen(name));
        if (m_rules.skipsName(QByteArrayView(name, length)))
            return true;
        QByteArray& path = buffers.path;
        path.resize(prefix);
        path.append(name, length);
        struct stat st {};
        if (m_rules.isExcluded(path) || !m_rules.keepsObject(dirFd, name, st))
            return true;
        // Exact copies: the record must not keep the scratch path's spare room.
        FileRecord record = FileRecord::fromStat(QByteArray(name, length),
                                                 QByteArray(path.constData(), path.size()), st);
        if (S_ISDIR(st.st_mode) && !m_rules.isClosedPackage(QByteArrayView(name, length)))
            buffers.found.push_back(Folder{record.path, st.st_dev, st.st_ino, false});
        buffers.chunk.push_back(std::move(record));
        return buffers.chunk.size() < kChunkRecords || deliver(buffers.chunk);
    }

    // Adds a worker's records to the batch being filled, handing each full batch over
    // (waiting while the stream is full) and reporting progress after it. False, and
    // nothing more handed over, once the stream is terminated.
    bool deliver(std::vector<FileRecord>& chunk)
    {
        if (m_state->isTerminated()) {
            chunk.clear();
            return false;
        }
        std::lock_guard lock(m_batchMutex);
        for (FileRecord& record : chunk) {
            m_batch.append(std::move(record));
            ++m_produced;
            if (m_batch.size() < m_batchSize)
                continue;
            if (!m_state->handOver(std::exchange(m_batch, freshBatch()))) {
                chunk.clear();
                return false;
            }
            if (m_progress)
                m_progress(m_produced);
        }
        chunk.clear();
        return true;
    }

    const std::shared_ptr<ScanStream::State> m_state;
    const IndexRules m_rules;
    const qint64 m_batchSize;
    const FileSystemScanner::ProgressCallback m_progress;

    // The folders still to list, the last found on top; `m_busy` workers list one now.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::vector<Folder> m_stack;
    std::size_t m_busy = 0;

    // The batch being filled, shared by the workers; hand-overs happen under the lock.
    std::mutex m_batchMutex;
    RecordBatch m_batch;
    qint64 m_produced = 0;
};

} // namespace

void startDirectoryWalk(std::shared_ptr<ScanStream::State> state, const IndexRules& rules,
                        qint64 batchSize, FileSystemScanner::ProgressCallback progressCallback)
{
    auto walk =
        std::make_unique<DirectoryWalk>(state, rules, batchSize, std::move(progressCallback));
    try {
        std::thread([walk = std::move(walk), state]() mutable {
            walk->run();
            // Whatever the walk held (the caller's callback among it) goes before the
            // end is announced.
            walk.reset();
            state->markWalkEnded();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to walk on: the stream ends without a batch.
        state->finish();
        state->markWalkEnded();
    }
}

} // namespace zs
