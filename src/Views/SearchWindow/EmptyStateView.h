#pragma once

#include "ViewModels/BookmarkChipSource.h"

#include <functional>
#include <QList>
#include <QScrollArea>

namespace zs {

class CapsuleButton;
class RecentSearchRow;
class SearchViewModel;

// The start view, shown while the query is empty and no filter is active: the recent
// searches ("最近搜索") as rows, then the first five bookmarks ("常用书签") as chips
// that wrap into rows; with neither, a short hint on how to search. It scrolls
// vertically when it runs out of height.
//
// Inputs: `searchVM`'s recentSearches and `bookmarks`' first five, each followed through
// its change signal (both must outlive the view); `onSelectRecent` is called with the
// text of the row clicked, `onSelectBookmark` with the chip's bookmark. Left empty, they
// set `searchVM`'s query text to the row's text, and the chip's query text and then its
// filter (one debounced search runs, with both); the search view passes its own, which
// also closes the bookmarks sidebar. Main thread only.
class EmptyStateView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxBookmarkChips = 5;
    // A chip's name is cut with an ellipsis beyond this width.
    static constexpr int kMaxChipTextWidth = 240;

    EmptyStateView(SearchViewModel& searchVM, const BookmarkChipSource& bookmarks,
                   std::function<void(const QString&)> onSelectRecent,
                   std::function<void(const BookmarkChip&)> onSelectBookmark,
                   QWidget* parent = nullptr);

    QList<RecentSearchRow*> recentRows() const { return m_recentRows; }
    QList<CapsuleButton*> bookmarkChips() const { return m_chips; }
    // True when the how-to-search hint is shown (no recent searches, no bookmarks).
    bool showsHint() const { return m_showsHint; }

private:
    void rebuild();

    SearchViewModel& m_vm;
    const BookmarkChipSource& m_bookmarks;
    std::function<void(const QString&)> m_onSelectRecent;
    std::function<void(const BookmarkChip&)> m_onSelectBookmark;
    QList<RecentSearchRow*> m_recentRows;
    QList<CapsuleButton*> m_chips;
    bool m_showsHint = false;
};

} // namespace zs
