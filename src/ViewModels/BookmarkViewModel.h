#pragma once

#include "Models/Bookmark.h"
#include "ViewModels/BookmarkChipSource.h"
#include "ViewModels/BookmarkStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QSet>
#include <QUuid>

namespace zs {

class SearchViewModel;

// The saved searches and their categories, as one list each, and every change to them.
// Each change is written through the store before it returns; a failed write keeps the
// change in memory and the next change writes everything again.
//
// Stored order of `bookmarks` is creation order until a move; display order is
// bookmarks(in:), by sortOrder. Only moves renumber: additions take the count of all
// bookmarks as their number, deletions leave gaps.
//
// Main thread only. Each field signals when it changes; an equal value signals nothing.
// As the start view's chip source it offers the first stored bookmarks.
class BookmarkViewModel final : public BookmarkChipSource {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Loads both lists from `store` at once. `now` stamps new bookmarks.
    explicit BookmarkViewModel(std::shared_ptr<BookmarkStore> store, Clock now = {},
                               QObject* parent = nullptr);

    const QList<SearchBookmark>& bookmarks() const { return m_bookmarks; }
    const QList<BookmarkCategory>& categories() const { return m_categories; }

    // The category chosen in the settings tab; no operation here changes it.
    std::optional<QUuid> selectedCategoryID() const { return m_selectedCategoryID; }
    void setSelectedCategoryID(const std::optional<QUuid>& id);

    // What the add-bookmark sheet shows and saves: the search as prepareNew() found it.
    QString pendingBookmarkQuery() const { return m_pendingQuery; }
    SearchFilter pendingBookmarkFilter() const { return m_pendingFilter; }

    // Re-reads both lists: an unreadable bookmarks file gives no bookmarks; an
    // unreadable or empty categories file gives "未分类" alone. Writes nothing.
    void load();

    // Appends a bookmark named `name`, else the query, else "新书签".
    void addBookmark(const QString& name, const QString& query, const SearchFilter& filter,
                     const QUuid& categoryID);
    // Removes every bookmark with `id`; saves also when none matched.
    void deleteBookmark(const QUuid& id);
    // Moves rows within one category's list in display order: the rows at `from`
    // (offsets before the move) go before the row that stood at `to`, or to the end
    // when `to` is the list's length. Other categories' bookmarks keep their places;
    // then every bookmark is numbered by its place, from 0. Offsets outside the list
    // are ignored and `to` is clamped into it.
    void moveBookmarks(const QSet<int>& from, int to, const QUuid& categoryID);
    // Appends a category named exactly `name`, numbered by the count before it.
    void addCategory(const QString& name);
    // Files the category's bookmarks under "未分类" (their numbers kept) and removes
    // it; "未分类" itself is never removed and the call then writes nothing.
    void deleteCategory(const QUuid& id);
    // Renames the first category with `id`; writes nothing when there is none.
    void renameCategory(const QUuid& id, const QString& name);

    // The bookmarks of `categoryID`, or all of them, stably sorted by sortOrder.
    QList<SearchBookmark> bookmarks(const std::optional<QUuid>& categoryID) const;

    // Takes the search's current text and filter as the pending bookmark.
    void prepareNew(const SearchViewModel& search);

    QList<BookmarkChip> firstBookmarks(int limit) const override;

signals:
    // bookmarksChanged() comes from BookmarkChipSource.
    void categoriesChanged();
    void selectedCategoryIDChanged();
    void pendingBookmarkChanged();

private:
    void setBookmarks(QList<SearchBookmark> bookmarks);
    void setCategories(QList<BookmarkCategory> categories);
    void save();

    std::shared_ptr<BookmarkStore> m_store;
    Clock m_now;
    QList<SearchBookmark> m_bookmarks;
    QList<BookmarkCategory> m_categories;
    std::optional<QUuid> m_selectedCategoryID;
    QString m_pendingQuery;
    SearchFilter m_pendingFilter;
};

// Puts a bookmark's text and filter into the search (each assignment schedules a
// search, as typing would).
void applyBookmark(SearchViewModel& search, const SearchBookmark& bookmark);

} // namespace zs
