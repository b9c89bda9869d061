#pragma once

#include "Models/Bookmark.h"

#include <optional>
#include <QList>

namespace zs {

// What the bookmark files hold, each list none when its file is missing, unreadable or
// undecodable.
struct StoredBookmarks {
    std::optional<QList<SearchBookmark>> bookmarks;
    std::optional<QList<BookmarkCategory>> categories;
};

// Where the bookmark view model keeps its two lists between runs. Main thread only.
class BookmarkStore {
public:
    virtual ~BookmarkStore() = default;
    // Reads both lists. Writes nothing.
    virtual StoredBookmarks load() = 0;
    // Writes both lists in full, bookmarks first. A failed write is not reported: the
    // caller keeps its lists and the next save writes them again.
    virtual void save(const QList<SearchBookmark>& bookmarks,
                      const QList<BookmarkCategory>& categories) = 0;
};

} // namespace zs
