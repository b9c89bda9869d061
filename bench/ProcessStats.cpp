/*
 * Measures this process and its children: memory from /proc, wall time from the steady clock, and
 * a child's exit code, output and peak memory. runChild does one complete run, childTrial wraps it
 * as a Trial, and measure repeats a Trial, dropping the warm-up seconds and collecting the rest in
 * a Timing. To get the peak of one phase, resetPeakResident has to come before the work and
 * peakResidentBytes after it. Failures come back as values and text, not as exceptions thrown
 * here.
 */
#include "ProcessStats.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <QFile>
#include <QStandardPaths>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zs::bench {

qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            // The line has the form "VmHWM:   1234 kB". Dropping six characters and the padding
            // leaves the number as the first word, so 1234 gives 1263616 bytes.
            if (line.startsWith("VmHWM:")) {
                bool ok = false;
                const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
                if (ok)
                    return kib * 1024;
            }
        }
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

ResidentSplit residentNow(const QByteArray& mappedFile)
{
    ResidentSplit split;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return split;
    // Both flags describe the mapping whose first line was read last. They carry over to the lines
    // after it, so its Rss line is booked to the right mapping.
    bool inFile = false;
    bool anonymous = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty())
            continue;
        // A mapping's first line: address range, permissions, offset, device, inode, path.
        if (fields.first().contains('-') && !fields.first().endsWith(':')) {
            // The path is cut from the raw line at its first slash, because simplified() and
            // split() would break a path that contains spaces.
            const QByteArray path = fields.size() >= 6 ? line.mid(line.indexOf('/')) : QByteArray();
            inFile = !mappedFile.isEmpty() && fields.size() >= 6 && path == mappedFile;
            // Inode 0 catches mappings such as [heap], which have a sixth field but no file behind
            // them.
            anonymous = fields.size() < 6 || fields.at(4) == "0";
            continue;
        }
        if (fields.first() != "Rss:" || fields.size() < 2)
            continue;
        const qint64 bytes = fields.at(1).toLongLong() * 1024;
        split.totalBytes += bytes;
        // Pages of any other file go into the total only, so the total can exceed the sum of the
        // two parts.
        if (inFile)
            split.fileBytes += bytes;
        else if (anonymous)
            split.anonymousBytes += bytes;
    }
    return split;
}

bool resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak resident size (Linux 4.0 and later).
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

QString ChildRun::failureText() const
{
    if (!started)
        return error;
    QString text = exitCode < 0 ? QStringLiteral("killed by a signal")
                                : QStringLiteral("exit code %1").arg(exitCode);
    // Only the first line of the child's error output is kept, so the text stays on one line, as
    // in "exit code 2: no such database".
    const QByteArray firstLine = errorOutput.trimmed().split('\n').value(0);
    if (!firstLine.isEmpty())
        text += QStringLiteral(": ") + QString::fromLocal8Bit(firstLine);
    return text;
}

QByteArray findExecutable(const QByteArray& name)
{
    return QStandardPaths::findExecutable(QString::fromLocal8Bit(name)).toLocal8Bit();
}

namespace {

// Owns both descriptors. -1 marks an end as closed, so closeEnd may be called twice and the
// destructor covers every early return of runChild.
struct Pipe {
    int fds[2] = {-1, -1};
    bool open() { return ::pipe2(fds, O_CLOEXEC) == 0; }
    void closeEnd(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
};

// Reads both pipes until both reach their end, so that neither child stream fills up.
void drain(int outFd, QByteArray& out, int errFd, QByteArray& err)
{
    // poll skips negative descriptors and reports no events for them. An output that is not
    // captured and a pipe that has ended both drop out this way.
    pollfd polls[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* sinks[2] = {&out, &err};
    int open = (outFd >= 0) + (errFd >= 0);
    char buffer[65536];
    while (open > 0) {
        if (::poll(polls, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0)
                continue;
            const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real read error retires this pipe; an interrupted read is tried
                // again on the next round.
                polls[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

ChildRun runChild(const QList<QByteArray>& argv, bool captureOutput)
{
    ChildRun run;
    if (argv.isEmpty()) {
        run.error = QStringLiteral("no command");
        return run;
    }
    Pipe out;
    Pipe err;
    // Without capture `out` is never opened and its ends stay -1, which drain accepts.
    if ((captureOutput && !out.open()) || !err.open()) {
        run.error = QStringLiteral("cannot make a pipe: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);

    // The pointers refer to the bytes held by `argv`, which must stay alive until the spawn
    // returns. The null entry ends the list.
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argv.size()) + 1);
    for (const QByteArray& arg : argv)
        args.push_back(const_cast<char*>(arg.constData()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so the message is built from `spawned` and not
    // from errno.
    if (spawned != 0) {
        run.error = QStringLiteral("cannot run %1: %2")
                        .arg(QString::fromLocal8Bit(argv[0]),
                             QString::fromLocal8Bit(std::strerror(spawned)));
        return run;
    }
    run.started = true;
    // The parent's write ends must be closed before draining. While they are open the pipes never
    // reach their end, and drain would wait forever.
    out.closeEnd(1);
    err.closeEnd(1);
    drain(out.fds[0], run.output, err.fds[0], run.errorOutput);

    int status = 0;
    struct rusage usage {};
    // Reaping comes after draining, since a child blocked on a full pipe would never exit. wait4
    // also returns the resource usage of this one child.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            run.error = QStringLiteral("lost the child process");
            run.started = false;
            return run;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakResidentBytes = static_cast<qint64>(usage.ru_maxrss) * 1024;
    return run;
}

double Timing::median() const
{
    if (seconds.empty())
        return 0;
    // Sorting a copy keeps `seconds` in run order. For 1, 2, 3, 10 the index is 2 and the median
    // (2 + 3) / 2 = 2.5.
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

double Timing::minimum() const
{
    return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
}

std::optional<Timing> measure(int warmups, int runs, const Trial& trial, QString& failure)
{
    for (int i = 0; i < warmups; ++i) {
        if (!trial(failure))
            return std::nullopt;
    }
    Timing timing;
    for (int i = 0; i < runs; ++i) {
        const std::optional<double> seconds = trial(failure);
        if (!seconds)
            return std::nullopt;
        timing.seconds.push_back(*seconds);
    }
    return timing;
}

Trial childTrial(const QList<QByteArray>& argv, qint64* peak, int alsoSucceeds)
{
    // The command is captured by value, but `peak` is a plain pointer and must outlive the trial.
    // Warm-up runs raise it too.
    return [argv, peak, alsoSucceeds](QString& failure) -> std::optional<double> {
        const ChildRun run = runChild(argv, false);
        // With `alsoSucceeds` at 1, exit codes 0 and 1 both give a time. A child that never
        // started fails in either case.
        if (!run.succeeded() && !(run.started && run.exitCode == alsoSucceeds)) {
            failure = run.failureText();
            return std::nullopt;
        }
        if (peak)
            *peak = std::max(*peak, run.peakResidentBytes);
        return run.seconds;
    };
}

double timeCall(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace zs::bench
