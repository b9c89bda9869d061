#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>

namespace zs::bench {

// What gen-tree made.
struct TreeStats {
    qint64 entries = 0; // everything below the root, which is not counted
    qint64 folders = 0;
    qint64 files = 0;
    qint64 links = 0;
    qint64 appBundles = 0;
    qint64 undecodableNames = 0; // names that are not valid UTF-8
    double seconds = 0;
};

// Makes a tree of exactly `entries` files, folders and links below `root`, shaped like
// a home folder: nested folders, names of words, camelCase, dates and numbers, every
// extension of the seven type sets and none, long, Chinese and several-dot names,
// hidden folders and files, links to files and folders (one of them to an ancestor),
// ".app" bundles, and a few names that are not valid UTF-8. Names, nesting, sizes,
// link targets and ages depend on `entries` and `seed` alone; the ages count back from
// the moment of generation so that the date presets find files. Sizes are sparse
// (ftruncate) and span every size preset without using the disk.
// `root` must not exist or be an empty folder; nothing that exists is changed or
// removed. None and `error` set on failure (the part made so far stays).
std::optional<TreeStats> generateTree(const QByteArray& root, qint64 entries, std::uint64_t seed,
                                      QString& error);

} // namespace zs::bench
