#pragma once

#include "Core/Index/FileEventStream.h"

#include <functional>
#include <QByteArray>

namespace zs {

// Stand-ins for the few system calls a test cannot provoke without privileges.
struct InotifyHooks {
    // Replaces inotify_add_watch(fd, path, mask): returns the watch descriptor, or -1
    // with errno set.
    std::function<int(int fd, const char* path, quint32 mask)> addWatch;
    // Sees the bytes of every read from the inotify descriptor before they are taken
    // apart, and may append raw events of its own (they come in with the next real read).
    std::function<void(QByteArray& bytes)> afterRead;
};

// Streams over inotify: every folder under each root is watched (never through a
// symbolic link) by the time start() returns, folders that appear are watched at once
// and what they already hold is reported as created, moves are paired by cookie, and
// events are coalesced over the latency and delivered in batches on the stream's queue
// by one reader thread per stream. inotify keeps no history, so a start that resumes from an
// identifier first asks for a rescan of each root. The factory returns nullptr when no inotify
// instance can be had.
FileEventStreamFactory inotifyFileEventStreamFactory();
FileEventStreamFactory inotifyFileEventStreamFactory(InotifyHooks hooks);

} // namespace zs
