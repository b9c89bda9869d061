/*
 * Turns lstat results into index records and file name extensions into type categories. fromPath()
 * trims a path, stats it and hands the result to fromStat(), which fills the fields. The second
 * half holds an extension list for each of seven categories, built on first use together with a
 * set of the same entries: extensions() hands out the list, category() looks in the sets. One name
 * table serves both directions between a category and its text.
 */
#include "Core/Types/FileRecord.h"

#include "Core/Types/BytePath.h"

#include <QHashFunctions>
#include <sys/stat.h>

namespace zs {

std::optional<FileKind> fileKindFromRaw(qint64 raw)
{
    // Comparing with the known kinds keeps a foreign integer from becoming an enum value: 2 gives
    // symlink, 3 gives none.
    for (FileKind kind : kAllFileKinds) {
        if (static_cast<qint64>(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

FileRecord FileRecord::fromStat(const QByteArray& name, const QByteArray& path,
                                const struct stat& st)
{
    FileRecord record;
    record.name = name;
    record.path = path;
    // A link shows up as one only if `st` comes from lstat; stat would describe its target.
    if (S_ISLNK(st.st_mode))
        record.kind = FileKind::symlink;
    else if (S_ISDIR(st.st_mode))
        record.kind = FileKind::directory;
    else
        record.kind = FileKind::file;
    // Folders report no size of their own that means anything to a user.
    record.size = record.kind == FileKind::directory ? 0 : static_cast<qint64>(st.st_size);
    // tv_sec already is the time truncated toward zero for dates after 1970; before
    // 1970 a positive nanosecond part belongs to the next second up.
    qint64 seconds = static_cast<qint64>(st.st_mtim.tv_sec);
    // Half a second before 1970 is tv_sec -1 with tv_nsec 500000000 and becomes 0; exactly one
    // second before has tv_nsec 0 and stays -1.
    if (seconds < 0 && st.st_mtim.tv_nsec > 0)
        seconds += 1;
    record.mtime = seconds;
    record.inode = static_cast<qint64>(st.st_ino);
    return record;
}

std::optional<FileRecord> FileRecord::fromPath(const QByteArray& rawPath)
{
    QByteArray path = rawPath;
    // Has to come before lstat: with its trailing slash, "/a/link/" would be resolved to the
    // folder the link points to. It also leaves a name after the last slash and gives "/a/b" and
    // "/a/b/" the same record path.
    chopTrailingSlashes(path);
    if (path.isEmpty())
        return std::nullopt;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "b"; "/" gives an empty name, replaced below by the path itself.
    QByteArray name = slash < 0 ? path : path.mid(slash + 1);
    if (name.isEmpty())
        name = path; // the root folder
    return fromStat(name, path, st);
}

size_t qHash(const FileRecord& r, size_t seed) noexcept
{
    // Hashes only fields that FileRecord's operator== compares, so equal records hash alike; a
    // field hashed but not compared would break that.
    return qHashMulti(seed, r.id, r.name, r.path, r.size, r.mtime, static_cast<qint64>(r.kind),
                      r.inode);
}

size_t qHash(const SearchResult& result, size_t seed) noexcept
{
    return qHash(result.record, seed);
}

namespace {
struct CategoryName {
    FileTypeCategory category;
    const char* raw;
};
// Both lookups below scan this table, so each text leads back to its category. A category without
// a row would have an empty text and could not be read back.
constexpr CategoryName kCategoryNames[] = {
    {FileTypeCategory::all, "all"},       {FileTypeCategory::document, "document"},
    {FileTypeCategory::image, "image"},   {FileTypeCategory::video, "video"},
    {FileTypeCategory::audio, "audio"},   {FileTypeCategory::archive, "archive"},
    {FileTypeCategory::code, "code"},     {FileTypeCategory::executable, "executable"},
    {FileTypeCategory::folder, "folder"},
};

struct ExtensionSet {
    QStringList list;
    QSet<QString> set;
    // Members are initialised in the order of declaration, so `set` must stay below `list`: it
    // copies from `list`, as `l` has been moved from by then.
    explicit ExtensionSet(QStringList l) : list(std::move(l)), set(list.begin(), list.end()) {}
};

// The local static is built once, on the first call, even if several threads race to it, and
// callers may keep the reference; the six functions below work alike.
const ExtensionSet& documentSet()
{
    static const ExtensionSet s({"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf",
                                 "md", "pages", "numbers", "key", "odt", "ods", "odp", "csv",
                                 "epub", "mobi"});
    return s;
}
const ExtensionSet& imageSet()
{
    static const ExtensionSet s({"jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif", "webp", "heic",
                                 "heif", "raw", "cr2", "nef", "arw", "svg", "ico", "psd", "ai"});
    return s;
}
const ExtensionSet& videoSet()
{
    static const ExtensionSet s({"mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "m4v", "3gp",
                                 "ts", "mts", "m2ts", "vob", "rm", "rmvb"});
    return s;
}
const ExtensionSet& audioSet()
{
    static const ExtensionSet s({"mp3", "aac", "wav", "flac", "ogg", "wma", "m4a", "aiff", "aif",
                                 "mid", "midi", "opus", "ape"});
    return s;
}
const ExtensionSet& archiveSet()
{
    static const ExtensionSet s({"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "dmg", "pkg", "iso",
                                 "tgz", "tar.gz", "tar.bz2"});
    return s;
}
const ExtensionSet& codeSet()
{
    static const ExtensionSet s({"swift", "py", "js",   "ts",  "java", "c",   "cpp",  "h",   "hpp",
                                 "go",    "rs", "rb",   "php", "html", "css", "json", "xml", "yaml",
                                 "yml",   "sh", "bash", "zsh", "sql",  "m",   "kt",   "dart"});
    return s;
}
const ExtensionSet& executableSet()
{
    static const ExtensionSet s({"app", "pkg", "dmg", "exe", "msi", "ipa"});
    return s;
}
} // namespace

QString rawValue(FileTypeCategory category)
{
    for (const auto& entry : kCategoryNames) {
        if (entry.category == category)
            return QString::fromLatin1(entry.raw);
    }
    return {};
}

std::optional<FileTypeCategory> fileTypeCategoryFromRaw(const QString& raw)
{
    for (const auto& entry : kCategoryNames) {
        if (raw == QLatin1String(entry.raw))
            return entry.category;
    }
    return std::nullopt;
}

namespace FileTypes {
const QStringList& documentExtensions()
{
    return documentSet().list;
}
const QStringList& imageExtensions()
{
    return imageSet().list;
}
const QStringList& videoExtensions()
{
    return videoSet().list;
}
const QStringList& audioExtensions()
{
    return audioSet().list;
}
const QStringList& archiveExtensions()
{
    return archiveSet().list;
}
const QStringList& codeExtensions()
{
    return codeSet().list;
}
const QStringList& executableExtensions()
{
    return executableSet().list;
}

const QStringList& extensions(FileTypeCategory category)
{
    // Static because a reference to it is returned.
    static const QStringList none;
    switch (category) {
    case FileTypeCategory::document:
        return documentExtensions();
    case FileTypeCategory::image:
        return imageExtensions();
    case FileTypeCategory::video:
        return videoExtensions();
    case FileTypeCategory::audio:
        return audioExtensions();
    case FileTypeCategory::archive:
        return archiveExtensions();
    case FileTypeCategory::code:
        return codeExtensions();
    case FileTypeCategory::executable:
        return executableExtensions();
    case FileTypeCategory::all:
    case FileTypeCategory::folder:
        break;
    }
    return none;
}

FileTypeCategory category(const QString& extension)
{
    // The entries are lower case and contains() compares exactly, so "PDF" must become "pdf"
    // first.
    const QString lower = extension.toLower();
    // The order settles entries found in two sets: "ts" is video rather than code, "dmg" and "pkg"
    // are archive rather than executable.
    const std::pair<FileTypeCategory, const ExtensionSet*> order[] = {
        {FileTypeCategory::document, &documentSet()},     {FileTypeCategory::image, &imageSet()},
        {FileTypeCategory::video, &videoSet()},           {FileTypeCategory::audio, &audioSet()},
        {FileTypeCategory::archive, &archiveSet()},       {FileTypeCategory::code, &codeSet()},
        {FileTypeCategory::executable, &executableSet()},
    };
    for (const auto& [cat, set] : order) {
        if (set->set.contains(lower))
            return cat;
    }
    // Reached for an unknown extension and for an empty one.
    return FileTypeCategory::document;
}
} // namespace FileTypes

} // namespace zs
