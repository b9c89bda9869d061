#pragma once

#include "Core/Types/SearchModels.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace zs {

// One saved search as the start view shows it: a chip that applies its text and filter.
struct BookmarkChip {
    QUuid id;
    QString name;
    QString query;
    SearchFilter filter;
};

// Where the start view gets the first saved searches from. The bookmark view model
// provides it; without bookmarks an empty source stands in.
class BookmarkChipSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The first `limit` stored bookmarks in their stored order.
    virtual QList<BookmarkChip> firstBookmarks(int limit) const = 0;

signals:
    void bookmarksChanged();
};

// A source with no bookmarks.
class EmptyBookmarkChipSource : public BookmarkChipSource {
    Q_OBJECT
public:
    using BookmarkChipSource::BookmarkChipSource;
    QList<BookmarkChip> firstBookmarks(int) const override { return {}; }
};

} // namespace zs
