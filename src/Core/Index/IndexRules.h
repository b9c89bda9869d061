#pragma once

#include "Core/Index/IndexConfiguration.h"
#include "Core/Types/FileRecord.h"

#include <optional>
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

struct stat;

namespace zs {

// The one rule for what is indexed, built once from a configuration, in bytes: the
// walk, the check of a single path and the handling of change events all ask it, so a
// rebuild and the incremental path agree on every object.
//
// An object is indexed when it lies strictly below a root, and on the way down from
// that root no name is excluded, hidden (when hidden entries are skipped) or a package
// whose contents are skipped; and then, looking at the object itself, the process can
// read it (following a link, so a dangling link is left out) and it is no link when
// links are skipped. The program's own folders count as excluded, also where a root
// reaches them through a symbolic link; an own folder that holds a root does not. A
// default exclusion (IndexConfiguration::defaultExcludedPaths) that holds a root does
// not apply below that root either; exclusions the user added always apply.
class IndexRules {
public:
    // Covers nothing.
    IndexRules() = default;
    // The walk of `roots` (absolute paths; others are ignored) under `config`'s rules;
    // `config.includedPaths` plays no part.
    IndexRules(const QByteArrayList& roots, const IndexConfiguration& config,
               const QByteArrayList& ownFolders = {});
    // Rooted at `config.includedPaths`.
    static IndexRules fromConfiguration(const IndexConfiguration& config,
                                        const QByteArrayList& ownFolders = {});

    // The absolute roots without trailing slashes, in the given order, repeats kept.
    const QByteArrayList& roots() const { return m_roots; }
    // Those the walk enters: the roots that are not excluded.
    QByteArrayList walkRoots() const;

    bool skipsHidden() const { return m_skipHidden; }
    bool skipsLinks() const { return m_skipLinks; }
    bool skipsPackageContents() const { return m_skipPackages; }

    // Whether `path` is one of the exclusions or lies below one, by whole components.
    bool isExcluded(QByteArrayView path) const;
    // Whether `path` lies in one of the program's own folders (or is one).
    bool isOwn(QByteArrayView path) const;
    // Whether `path` is a root or a folder above one: never a record of its own.
    bool isRootOrAbove(QByteArrayView path) const;

    // Whether a name is left out when met in a listing (a hidden name).
    bool skipsName(QByteArrayView name) const { return m_skipHidden && name.startsWith('.'); }
    // Whether a folder of this name is listed but not entered.
    bool isClosedPackage(QByteArrayView name) const;

    // Judged by the names alone: whether an object at `path` may be indexed.
    bool coversPath(QByteArrayView path) const;
    // Whether the contents of the folder `path` may be indexed: a root the walk enters,
    // or a covered folder that is not a closed package. Nothing else needs watching.
    bool listsContentsOf(QByteArrayView path) const;

    // The rules on the object itself, for an entry `name` of the folder open as `dirFd`
    // (AT_FDCWD with a whole path as `name` will do): readable, following a link; not a
    // link when links are skipped. Fills `st` with its lstat.
    bool keepsObject(int dirFd, const char* name, struct stat& st) const;

    // The single-path check: the record of the object at `path` when the rules keep
    // it, judged as the walk would; none when they do not or nothing is there.
    std::optional<FileRecord> recordAt(const QByteArray& path) const;

    friend bool operator==(const IndexRules&, const IndexRules&) = default;

private:
    bool coveredBelow(QByteArrayView path, QByteArrayView root) const;

    QByteArrayList m_roots;
    // A default exclusion that holds roots: it applies only outside them.
    struct WaivedExclusion {
        QByteArray path;
        QByteArrayList keptRoots;
        friend bool operator==(const WaivedExclusion&, const WaivedExclusion&) = default;
    };

    QByteArrayList m_excluded; // the configuration's exclusions, then the own folders
    QList<WaivedExclusion> m_waived;
    QByteArrayList m_own; // the own folders as given, resolved and as seen below roots
    bool m_skipHidden = false;
    bool m_skipPackages = true;
    bool m_skipLinks = false;
};

// Whether a folder name counts as a package whose contents are not listed.
bool isPackageName(QByteArrayView name);

} // namespace zs
