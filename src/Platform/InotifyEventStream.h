#pragma once

#include "Core/Index/FileEventStream.h"

#include <chrono>
#include <functional>
#include <QByteArray>

namespace zs {

// Stand-ins for the few system calls a test cannot provoke without privileges.
struct InotifyHooks {
    // Replaces inotify_add_watch(fd, path, mask): returns the watch descriptor, or -1
    // with errno set. A start calls it from several threads at once.
    std::function<int(int fd, const char* path, quint32 mask)> addWatch;
    // Sees the bytes of every read from the inotify descriptor before they are taken
    // apart, and may append raw events of its own (they come in with the next real read).
    std::function<void(QByteArray& bytes)> afterRead;
    // How often folders that the watch limit left unwatched are tried again while some
    // are; they are also tried as soon as one of the stream's watches is freed.
    std::chrono::milliseconds watchRetryInterval = std::chrono::minutes(1);
};

// Streams over inotify: every folder under each root is watched (never through a
// symbolic link) by the time start() returns, placed from a few threads that end with
// it (one per core, at most 8, the caller's among them), folders that appear are watched at once
// and what they already hold is reported as created, moves are paired by cookie, and
// events are coalesced over the latency and delivered in batches on the stream's queue
// by one reader thread per stream. A folder whose path is too long for a system call is
// watched through a descriptor opened a piece of the path at a time. Folders the watch
// limit leaves unwatched are tried again, and what they hold is reported as created
// once they are watched. inotify keeps no history, so a start that resumes from an
// identifier first asks for a rescan of each root. The factory returns nullptr when no inotify
// instance can be had.
FileEventStreamFactory inotifyFileEventStreamFactory();
FileEventStreamFactory inotifyFileEventStreamFactory(InotifyHooks hooks);

} // namespace zs
