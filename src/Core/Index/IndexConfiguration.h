#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QStringList>

namespace zs {

class UserDefaults;

// What the index covers: the folders to walk and watch, the paths to leave out, and
// three switches. Stored as JSON under "IndexConfiguration" in the user defaults.
struct IndexConfiguration {
    QStringList includedPaths;
    QStringList excludedPaths;
    bool skipHiddenFiles = false;
    bool skipPackageContents = true;
    bool skipSymlinks = false;

    // The pseudo and volatile file systems that must never be walked.
    static QStringList defaultExcludedPaths();
    // The user's home folder as the only root, the default exclusions, hidden files and
    // links indexed, package contents skipped.
    static IndexConfiguration defaultConfiguration();

    // The stored configuration, or the default when none is stored or it does not
    // decode; the stored value is left as it is.
    static IndexConfiguration load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    // Whether `path` is one of `excludedPaths` or lies below one, by whole path
    // components: "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc".
    bool shouldExclude(QByteArrayView path) const;

    QJsonObject toJson() const;
    static std::optional<IndexConfiguration> fromJson(const QJsonObject& object);

    friend bool operator==(const IndexConfiguration&, const IndexConfiguration&) = default;
};

// Whether `path` equals `root` or lies below it, by whole path components. Trailing
// slashes on `root` are ignored, so "/" covers every absolute path; an empty root
// covers nothing.
bool pathIsWithin(QByteArrayView path, QByteArrayView root);

} // namespace zs
