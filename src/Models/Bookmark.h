#pragma once

#include "Core/Types/SearchModels.h"

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace zs {

// A saved search: a name, the query text and filter to put back, filed in a category.
// Identity is `id`; equality takes every field.
struct SearchBookmark {
    QUuid id;
    QString name;
    QString query;
    SearchFilter filter;
    QUuid categoryID;
    QDateTime createdAt;
    qint64 sortOrder = 0;

    // One line under the name: the quoted query, then the labels of the category, size
    // and date presets that are set, joined by " · "; "空搜索" when there is none.
    QString displayDescription() const;

    // The record of "bookmarks.json": every key written; the filter in its own form.
    QJsonObject toJson() const;
    // None when a key is missing or has the wrong type, or a UUID is malformed.
    static std::optional<SearchBookmark> fromJson(const QJsonObject& object);

    friend bool operator==(const SearchBookmark&, const SearchBookmark&) = default;
};
size_t qHash(const SearchBookmark& bookmark, size_t seed = 0) noexcept;

// A user-defined group of bookmarks, shown as one sidebar section.
struct BookmarkCategory {
    QUuid id;
    QString name;
    qint64 sortOrder = 0;

    // The fixed category with the all-zero id, "未分类": where bookmarks filed nowhere
    // else live and where those of a deleted category go.
    static const BookmarkCategory& uncategorized();
    bool isUncategorized() const { return id.isNull(); }

    QJsonObject toJson() const;
    static std::optional<BookmarkCategory> fromJson(const QJsonObject& object);

    friend bool operator==(const BookmarkCategory&, const BookmarkCategory&) = default;
};
size_t qHash(const BookmarkCategory& category, size_t seed = 0) noexcept;

// The label of a preset as the bookmark summary shows it; empty for all / any.
QString bookmarkLabel(FileTypeCategory category);
QString bookmarkLabel(SizePreset preset);
QString bookmarkLabel(DatePreset preset);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in upper-case hexadecimal, no braces.
QString uuidText(const QUuid& id);
// The UUID of exactly that 36-character form (either case); none for anything else,
// braces included. The all-zero UUID is a valid result.
std::optional<QUuid> uuidFromText(const QString& text);

// The two files' contents: compact JSON arrays of records. Decoding fails whole
// (none, with `error` set when given) if the text is no array or any record is bad.
QByteArray encodeBookmarks(const QList<SearchBookmark>& bookmarks);
std::optional<QList<SearchBookmark>> decodeBookmarks(const QByteArray& json,
                                                     QString* error = nullptr);
QByteArray encodeCategories(const QList<BookmarkCategory>& categories);
std::optional<QList<BookmarkCategory>> decodeCategories(const QByteArray& json,
                                                        QString* error = nullptr);

} // namespace zs

Q_DECLARE_METATYPE(zs::SearchBookmark)
Q_DECLARE_METATYPE(zs::BookmarkCategory)
