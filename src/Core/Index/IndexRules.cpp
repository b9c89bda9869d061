#include "Core/Index/IndexRules.h"

#include "Core/Index/PathAccess.h"
#include "Core/Types/BytePath.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

// The path with every symbolic link resolved, as far as it exists: the part that does
// not exist yet is appended as it is.
QByteArray resolvedPath(const QByteArray& path)
{
    QByteArray existing = withoutTrailingSlashes(path).toByteArray();
    QByteArray rest;
    while (!existing.isEmpty()) {
        if (char* real = ::realpath(existing.constData(), nullptr)) {
            QByteArray out(real);
            std::free(real);
            if (!rest.isEmpty())
                out = withoutTrailingSlashes(out).toByteArray() + rest;
            return out;
        }
        const qsizetype slash = existing.lastIndexOf('/');
        if (slash < 0)
            break;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return path;
}

// The given and the resolved form of a folder are equal when no link is involved, and one entry is
// then enough.
void appendUnique(QByteArrayList& list, const QByteArray& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

bool isPackageName(QByteArrayView name)
{
    // Compared byte by byte, so case counts: Foo.app is a package name and Foo.APP is not.
    static constexpr QByteArrayView kSuffix = ".app";
    // ".app" alone is a hidden name, not a bundle.
    return name.size() > kSuffix.size() && name.endsWith(kSuffix);
}

IndexRules::IndexRules(const QByteArrayList& roots, const IndexConfiguration& config,
                       const QByteArrayList& ownFolders)
    : m_skipHidden(config.skipHiddenFiles), m_skipPackages(config.skipPackageContents),
      m_skipLinks(config.skipSymlinks)
{
    for (const QByteArray& root : roots)
        if (root.startsWith('/'))
            m_roots.append(withoutTrailingSlashes(root).toByteArray());
    // The default exclusions keep volatile file systems out of a home-wide index; a
    // folder the user included inside one of them (a home under /tmp in a live session
    // or a container) was asked for, so such an exclusion does not apply within it.
    const QStringList defaults = IndexConfiguration::defaultExcludedPaths();
    for (const QString& excluded : config.excludedPaths) {
        const QByteArray path = QFile::encodeName(excluded);
        if (path.isEmpty())
            continue;
        QByteArrayList kept;
        if (defaults.contains(excluded)) {
            for (const QByteArray& root : std::as_const(m_roots))
                if (pathIsWithin(root, path))
                    appendUnique(kept, root);
        }
        if (kept.isEmpty())
            m_excluded.append(path);
        else
            m_waived.append({path, kept});
    }

    // Events and listings name the program's files by the path they were reached by,
    // which differs from the configured one when a link lies on the way.
    QByteArrayList resolvedRoots;
    for (const QByteArray& root : std::as_const(m_roots))
        resolvedRoots.append(resolvedPath(root));
    for (const QByteArray& given : ownFolders) {
        if (!given.startsWith('/'))
            continue;
        const QByteArray folder = withoutTrailingSlashes(given).toByteArray();
        const QByteArray real = resolvedPath(folder);
        // A folder that holds a root is not left out: the user asked for what is in it.
        const auto holdsRoot = [&](const QByteArray& root) {
            return pathIsWithin(root, folder) || pathIsWithin(root, real);
        };
        if (std::any_of(m_roots.cbegin(), m_roots.cend(), holdsRoot) ||
            std::any_of(resolvedRoots.cbegin(), resolvedRoots.cend(), holdsRoot))
            continue;
        appendUnique(m_own, folder);
        appendUnique(m_own, real);
        for (qsizetype i = 0; i < m_roots.size(); ++i) {
            const QByteArray& realRoot = resolvedRoots.at(i);
            if (pathIsWithin(real, realRoot) && real != realRoot)
                appendUnique(m_own, withoutTrailingSlashes(m_roots.at(i)).toByteArray() +
                                        real.mid(realRoot == "/" ? 0 : realRoot.size()));
        }
    }
    m_excluded += m_own;
}

IndexRules IndexRules::fromConfiguration(const IndexConfiguration& config,
                                         const QByteArrayList& ownFolders)
{
    return IndexRules(encodedPaths(config.includedPaths), config, ownFolders);
}

QByteArrayList IndexRules::walkRoots() const
{
    QByteArrayList out;
    // An exclusion wins over a root: one that lies in an excluded folder is not walked at all.
    for (const QByteArray& root : m_roots)
        if (!isExcluded(root))
            out.append(root);
    return out;
}

bool IndexRules::isExcluded(QByteArrayView path) const
{
    if (std::any_of(m_excluded.cbegin(), m_excluded.cend(),
                    [path](const QByteArray& excluded) { return pathIsWithin(path, excluded); }))
        return true;
    return std::any_of(m_waived.cbegin(), m_waived.cend(), [path](const WaivedExclusion& w) {
        return pathIsWithin(path, w.path) &&
               std::none_of(w.keptRoots.cbegin(), w.keptRoots.cend(),
                            [path](const QByteArray& root) { return pathIsWithin(path, root); });
    });
}

bool IndexRules::isOwn(QByteArrayView path) const
{
    return std::any_of(m_own.cbegin(), m_own.cend(),
                       [path](const QByteArray& own) { return pathIsWithin(path, own); });
}

bool IndexRules::isRootOrAbove(QByteArrayView path) const
{
    QByteArrayView trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    // The arguments are the other way round than in isExcluded, as here the root must lie within
    // the path. For the root /Users/a, both /Users/ and /Users/a match and /Users/a/b does not.
    return std::any_of(m_roots.cbegin(), m_roots.cend(),
                       [trimmed](const QByteArray& root) { return pathIsWithin(root, trimmed); });
}

bool IndexRules::isClosedPackage(QByteArrayView name) const
{
    return m_skipPackages && isPackageName(name);
}

bool IndexRules::coveredBelow(QByteArrayView path, QByteArrayView root) const
{
    if (!pathIsWithin(path, root))
        return false;
    // Repeated slashes count as one separator, so no empty name reaches the tests below.
    const auto skipSlashes = [](QByteArrayView view) {
        while (view.startsWith('/'))
            view = view.sliced(1);
        return view;
    };
    // Names up to and including the root are not judged, so a hidden folder given as a root can
    // still have its contents indexed.
    QByteArrayView rest = skipSlashes(path.sliced(root == "/" ? 0 : root.size()));
    if (rest.isEmpty())
        return false; // the root itself
    // With package contents skipped and the root /r, the path /r/A.app passes because nothing is
    // left after that name, while /r/A.app/x fails at it. A hidden name fails at any depth, the
    // last one included.
    while (!rest.isEmpty()) {
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView name = slash < 0 ? rest : rest.first(slash);
        rest = slash < 0 ? QByteArrayView() : skipSlashes(rest.sliced(slash));
        if (skipsName(name))
            return false;
        // A package is kept itself; only what lies inside it is left out.
        if (!rest.isEmpty() && isClosedPackage(name))
            return false;
    }
    return true;
}

bool IndexRules::coversPath(QByteArrayView path) const
{
    if (isExcluded(path))
        return false;
    // One root that covers the path is enough. With hidden names skipped and the roots /r and
    // /r/.cfg, the path /r/.cfg/x fails below the first but passes below the second.
    return std::any_of(m_roots.cbegin(), m_roots.cend(),
                       [&](const QByteArray& root) { return coveredBelow(path, root); });
}

bool IndexRules::listsContentsOf(QByteArrayView path) const
{
    if (isExcluded(path))
        return false;
    for (const QByteArray& root : m_roots) {
        // Tested before the package rule, so a package given as a root is entered. The comparison
        // is exact, so the path must come without trailing slashes.
        if (path == root)
            return true;
        if (!coveredBelow(path, root))
            continue;
        const qsizetype slash = path.lastIndexOf('/');
        // A closed package does not end the search, since a later root may be this very path.
        if (!isClosedPackage(path.sliced(slash + 1)))
            return true;
    }
    return false;
}

bool IndexRules::keepsObject(int dirFd, const char* name, struct stat& st) const
{
    // The read test follows a link: one whose target is gone or unreadable is left out.
    if (::faccessat(dirFd, name, R_OK, 0) != 0)
        return false;
    // Without following links, st describes the link itself, which the S_ISLNK test below depends
    // on. Callers may read st only after a true result.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return !(m_skipLinks && S_ISLNK(st.st_mode));
}

std::optional<FileRecord> IndexRules::recordAt(const QByteArray& given) const
{
    const QByteArray path = withoutTrailingSlashes(given).toByteArray();
    if (!coversPath(path))
        return std::nullopt;
    const ParentFolder parent(path);
    struct stat st {};
    if (!parent.isOpen() || !keepsObject(parent.fd(), parent.name(), st))
        return std::nullopt;
    return FileRecord::fromStat(path.mid(path.lastIndexOf('/') + 1), path, st);
}

} // namespace zs
