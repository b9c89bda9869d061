/*
 * Holds the bookmark and category lists and pushes each edit to the store. An edit builds a
 * changed copy, hands it to setBookmarks() or setCategories(), which signal only on a real
 * difference, and then calls save() to write both lists. Directly connected listeners therefore
 * run before the write. load() goes through the same setters but does not save. The pending query
 * and filter and the selected category live only in memory.
 */
#include "ViewModels/BookmarkViewModel.h"

#include "ViewModels/SearchViewModel.h"

#include <algorithm>

namespace zs {

BookmarkViewModel::BookmarkViewModel(std::shared_ptr<BookmarkStore> store, Clock now,
                                     QObject* parent)
    : BookmarkChipSource(parent), m_store(std::move(store)), m_now(std::move(now))
{
    // An empty Clock is replaced here, so addBookmark() can call m_now without a check.
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    // Needs a non-null store. Signals emitted by this call reach nobody, as nothing can be
    // connected yet.
    load();
}

void BookmarkViewModel::setSelectedCategoryID(const std::optional<QUuid>& id)
{
    if (m_selectedCategoryID == id)
        return;
    m_selectedCategoryID = id;
    emit selectedCategoryIDChanged();
}

// The comparison needs the old list intact, so callers edit a copy and not m_bookmarks itself.
void BookmarkViewModel::setBookmarks(QList<SearchBookmark> bookmarks)
{
    if (m_bookmarks == bookmarks)
        return;
    m_bookmarks = std::move(bookmarks);
    emit bookmarksChanged();
}

void BookmarkViewModel::setCategories(QList<BookmarkCategory> categories)
{
    if (m_categories == categories)
        return;
    m_categories = std::move(categories);
    emit categoriesChanged();
}

void BookmarkViewModel::load()
{
    StoredBookmarks stored = m_store->load();
    setBookmarks(stored.bookmarks.value_or(QList<SearchBookmark>{}));
    QList<BookmarkCategory> categories = stored.categories.value_or(QList<BookmarkCategory>{});
    // A list without "未分类" stays so; only an empty or unreadable one gets it.
    if (categories.isEmpty())
        categories = {BookmarkCategory::uncategorized()};
    setCategories(std::move(categories));
}

void BookmarkViewModel::save()
{
    m_store->save(m_bookmarks, m_categories);
}

void BookmarkViewModel::addBookmark(const QString& name, const QString& query,
                                    const SearchFilter& filter, const QUuid& categoryID)
{
    SearchBookmark b;
    b.id = QUuid::createUuid();
    // The first non-empty text wins: an empty name with the query "pdf" gives "pdf".
    b.name = !name.isEmpty() ? name : !query.isEmpty() ? query : QStringLiteral("新书签");
    b.query = query;
    b.filter = filter;
    b.categoryID = categoryID;
    b.createdAt = m_now();
    // Can repeat a number after a deletion: with 1 and 2 left of 0, 1, 2, the new bookmark also
    // gets 2. The stable sort in bookmarks() then shows it after the older one.
    b.sortOrder = m_bookmarks.size();
    QList<SearchBookmark> next = m_bookmarks;
    next.append(b);
    setBookmarks(std::move(next));
    save();
}

void BookmarkViewModel::deleteBookmark(const QUuid& id)
{
    QList<SearchBookmark> next = m_bookmarks;
    // When nothing matches, the list stays equal and no signal is sent.
    next.removeIf([&](const SearchBookmark& b) { return b.id == id; });
    setBookmarks(std::move(next));
    save();
}

// Works in three steps: pick the category's rows out of the full display order, reorder them on
// their own, then put them back into the same slots.
void BookmarkViewModel::moveBookmarks(const QSet<int>& from, int to, const QUuid& categoryID)
{
    // Offsets refer to what the user sees, so this starts from the sorted list and not from stored
    // order.
    QList<SearchBookmark> all = bookmarks(std::nullopt);
    QList<qsizetype> positions;
    QList<SearchBookmark> section;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).categoryID == categoryID) {
            // Remembers the slots this category occupies. If the full order is A1, B1, A2, A3,
            // category A has the slots 0, 2 and 3.
            positions.append(i);
            section.append(all.at(i));
        }
    }
    const int count = int(section.size());
    QList<int> sources;
    for (int offset : from) {
        if (offset >= 0 && offset < count)
            sources.append(offset);
    }
    // A QSet has no order, and the binary search below needs a sorted list.
    std::sort(sources.begin(), sources.end());
    to = std::clamp(to, 0, count);

    // The destination counts rows before the move: the moved rows above it no longer
    // stand in front of it once they are taken out.
    QList<SearchBookmark> moved;
    QList<SearchBookmark> rest;
    // With rows A, B, C, D, moving row 0 to 3 leaves B, C, D. One moved row stood before 3, so the
    // insertion index is 2 and the result is B, C, A, D.
    int insertAt = to;
    for (int i = 0; i < count; ++i) {
        if (std::binary_search(sources.begin(), sources.end(), i)) {
            moved.append(section.at(i));
            if (i < to)
                --insertAt;
        } else {
            rest.append(section.at(i));
        }
    }
    // Adding k keeps several moved rows together and in their former relative order.
    for (qsizetype k = 0; k < moved.size(); ++k)
        rest.insert(insertAt + k, moved.at(k));

    // After the insertion `rest` is as long as `positions` again, so each slot receives exactly
    // one row.
    for (qsizetype k = 0; k < positions.size(); ++k)
        all[positions.at(k)] = rest.at(k);
    // Numbers all categories together. As `all` becomes the stored list, stored order and display
    // order agree after a move.
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i].sortOrder = i;
    setBookmarks(std::move(all));
    save();
}

void BookmarkViewModel::addCategory(const QString& name)
{
    QList<BookmarkCategory> next = m_categories;
    next.append(BookmarkCategory{QUuid::createUuid(), name, m_categories.size()});
    setCategories(std::move(next));
    save();
}

void BookmarkViewModel::deleteCategory(const QUuid& id)
{
    // Refused because bookmarks of deleted categories are filed under this id.
    if (id == BookmarkCategory::uncategorized().id)
        return;
    QList<SearchBookmark> bookmarks = m_bookmarks;
    for (SearchBookmark& b : bookmarks) {
        if (b.categoryID == id)
            b.categoryID = BookmarkCategory::uncategorized().id;
    }
    QList<BookmarkCategory> categories = m_categories;
    categories.removeIf([&](const BookmarkCategory& c) { return c.id == id; });
    // The bookmarks are refiled before the category goes, so a listener on either signal finds no
    // bookmark still pointing at the removed category.
    setBookmarks(std::move(bookmarks));
    setCategories(std::move(categories));
    save();
}

void BookmarkViewModel::renameCategory(const QUuid& id, const QString& name)
{
    auto it = std::find_if(m_categories.cbegin(), m_categories.cend(),
                           [&](const BookmarkCategory& c) { return c.id == id; });
    if (it == m_categories.cend())
        return;
    QList<BookmarkCategory> next = m_categories;
    // The iterator belongs to m_categories, so it is turned into an index before it is applied to
    // the copy.
    next[it - m_categories.cbegin()].name = name;
    setCategories(std::move(next));
    save();
}

QList<SearchBookmark> BookmarkViewModel::bookmarks(const std::optional<QUuid>& categoryID) const
{
    QList<SearchBookmark> out;
    for (const SearchBookmark& b : m_bookmarks) {
        if (!categoryID || b.categoryID == *categoryID)
            out.append(b);
    }
    // Stability matters because numbers can repeat; equal ones keep their stored order.
    std::stable_sort(out.begin(), out.end(), [](const SearchBookmark& a, const SearchBookmark& b) {
        return a.sortOrder < b.sortOrder;
    });
    return out;
}

// Changes only the pending values; nothing is stored until addBookmark() is called.
void BookmarkViewModel::prepareNew(const SearchViewModel& search)
{
    const QString query = search.queryText();
    const SearchFilter filter = search.filter();
    if (query == m_pendingQuery && filter == m_pendingFilter)
        return;
    m_pendingQuery = query;
    m_pendingFilter = filter;
    emit pendingBookmarkChanged();
}

QList<BookmarkChip> BookmarkViewModel::firstBookmarks(int limit) const
{
    QList<BookmarkChip> chips;
    // Walks the stored order without sorting. A limit of zero or less stops before the first chip.
    for (const SearchBookmark& b : m_bookmarks) {
        if (chips.size() >= limit)
            break;
        chips.append(BookmarkChip{b.id, b.name, b.query, b.filter});
    }
    return chips;
}

void applyBookmark(SearchViewModel& search, const SearchBookmark& bookmark)
{
    search.setQueryText(bookmark.query);
    search.setFilter(bookmark.filter);
}

} // namespace zs
