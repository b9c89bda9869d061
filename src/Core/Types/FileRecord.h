#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

struct stat;

namespace zs {

// The kind of an indexed object; the value is the integer of the `kind` column.
enum class FileKind : qint64 {
    file = 0,      // a regular file, or anything that is neither a folder nor a link
    directory = 1, // a folder
    symlink = 2,   // a symbolic link (never followed)
};

inline constexpr std::array<FileKind, 3> kAllFileKinds{FileKind::file, FileKind::directory,
                                                       FileKind::symlink};

// The kind stored as `raw`, or none for any other integer.
std::optional<FileKind> fileKindFromRaw(qint64 raw);

// One indexed file-system object. Names and paths are the file system's bytes,
// unchanged (a Linux name need not be valid UTF-8); decode them only to show them.
struct FileRecord {
    qint64 id = 0;    // row id in `files`; 0 for a record not read from the index
    QByteArray name;  // last path component
    QByteArray path;  // absolute path without a trailing slash; unique in the index
    qint64 size = 0;  // bytes; 0 for folders
    qint64 mtime = 0; // modification time, whole seconds since 1970 (toward zero)
    FileKind kind = FileKind::file;
    qint64 inode = 0; // the inode number

    // Builds the record of the object at `path` from lstat (a link is never
    // followed). No record when the object is gone or cannot be stat'ed.
    static std::optional<FileRecord> fromPath(const QByteArray& path);

    // Builds the record from an lstat result the caller already has (the walk).
    static FileRecord fromStat(const QByteArray& name, const QByteArray& path,
                               const struct stat& st);

    friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

size_t qHash(const FileRecord& record, size_t seed = 0) noexcept;

// One row of a result list; its identity is the record's id.
struct SearchResult {
    FileRecord record;

    qint64 id() const { return record.id; }
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

size_t qHash(const SearchResult& result, size_t seed = 0) noexcept;

// The coarse type categories of the type filter.
enum class FileTypeCategory {
    all,
    document,
    image,
    video,
    audio,
    archive,
    code,
    executable,
    folder,
};

inline constexpr std::array<FileTypeCategory, 9> kAllFileTypeCategories{
    FileTypeCategory::all,   FileTypeCategory::document,   FileTypeCategory::image,
    FileTypeCategory::video, FileTypeCategory::audio,      FileTypeCategory::archive,
    FileTypeCategory::code,  FileTypeCategory::executable, FileTypeCategory::folder};

QString rawValue(FileTypeCategory category);
std::optional<FileTypeCategory> fileTypeCategoryFromRaw(const QString& raw);

namespace FileTypes {
// The seven extension sets: lower-case extensions without the dot. The lists keep the
// order in which they are written here; the sets are for membership tests.
const QStringList& documentExtensions();
const QStringList& imageExtensions();
const QStringList& videoExtensions();
const QStringList& audioExtensions();
const QStringList& archiveExtensions();
const QStringList& codeExtensions();
const QStringList& executableExtensions();

// The extension list behind a category; empty for `all` and `folder`.
const QStringList& extensions(FileTypeCategory category);

// The category of one extension (without the dot), by the first set that holds its
// lower-case form in the order document, image, video, audio, archive, code,
// executable; `document` when none does. Never `all` or `folder`.
FileTypeCategory category(const QString& extension);
} // namespace FileTypes

} // namespace zs

Q_DECLARE_METATYPE(zs::FileRecord)
Q_DECLARE_METATYPE(zs::SearchResult)
