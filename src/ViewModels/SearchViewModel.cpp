/*
 * Turns edits of the query, filter and sort into asynchronous engine calls and folds the answers
 * back into the observable state. Edits pass through the debounce timer into performSearch(),
 * which takes a new generation number; publishSearch() or failSearch() ends that search, and
 * loadMore() with takePage() extends it from the stored query and offset. An answer carries the
 * generation it was started under, which is compared with the current one before rows or counts
 * are touched. Signals go out while a method is still running, so a directly connected slot can
 * see state that is only partly updated.
 */
#include "ViewModels/SearchViewModel.h"

#include "Core/Search/SearchEngine.h"
#include "Core/Search/SearchPaging.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"
#include "Core/Support/UserDefaults.h"
#include "ViewModels/DebounceTimer.h"

#include <QMetaObject>

namespace zs {

namespace {
// Texts that differ only in how their characters are composed (a precomposed "é"
// against "e" plus a combining accent) are the same search.
bool sameText(const QString& a, const QString& b)
{
    // The plain comparison comes first and spares equal texts the normalizing. Case still counts:
    // "Foo" and "foo" are two searches.
    return a == b ||
           a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

SearchViewModel::SearchViewModel(std::shared_ptr<SearchEngine> engine, UserDefaults& defaults,
                                 std::unique_ptr<DebounceTimer> debounceTimer, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_defaults(defaults),
      m_debounce(std::move(debounceTimer))
{
    // The debounced way into a search; updateSort() reaches performSearch() without the timer.
    m_debounce->setCallback([this] { performSearch(); });
    // A stored list is taken whole, even when longer than the cut, and only if every
    // element is a text.
    if (const auto stored = m_defaults.stringList(recentSearchesKey()))
        m_recentSearches = *stored;
}

// Defined here because the header only forward-declares DebounceTimer, and the unique_ptr needs
// the complete type to delete it.
SearchViewModel::~SearchViewModel() = default;

template <class T>
void SearchViewModel::assign(T& field, const T& value, void (SearchViewModel::*changed)())
{
    // The field is written before the signal, so a slot that reads the property back gets the new
    // value.
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void SearchViewModel::setQueryText(const QString& text)
{
    assign(m_queryText, text, &SearchViewModel::queryTextChanged);
    scheduleSearch();
}

void SearchViewModel::setFilter(const SearchFilter& filter)
{
    assign(m_filter, filter, &SearchViewModel::filterChanged);
    scheduleSearch();
}

void SearchViewModel::setSelectedIDs(const QSet<qint64>& ids)
{
    assign(m_selectedIDs, ids, &SearchViewModel::selectedIDsChanged);
}

QList<SearchResult> SearchViewModel::selectedResults() const
{
    QList<SearchResult> selected;
    // Walks the rows rather than the set, which gives the row order and skips selected ids that
    // have no loaded row.
    for (const SearchResult& result : m_results) {
        if (m_selectedIDs.contains(result.id()))
            selected.append(result);
    }
    return selected;
}

void SearchViewModel::scheduleSearch()
{
    // Stopping comes before the empty check, so that clearing the text also cancels a search still
    // waiting in the timer.
    m_debounce->stop();
    if (m_queryText.isEmpty() && !m_filter.isActive()) {
        // Only the visible rows go; a search still running is left to finish and
        // publish, so that its text still counts as a recent search.
        replaceResults({});
        assign(m_resultCount, qint64{0}, &SearchViewModel::resultCountChanged);
        assign(m_isSearching, false, &SearchViewModel::isSearchingChanged);
        return;
    }
    m_debounce->start(kDebounceInterval);
}

void SearchViewModel::performSearch()
{
    // With search 4 still running, this one becomes 5, and isCurrent(4) is false from here on.
    const quint64 generation = ++m_searchGeneration;
    m_pagingStopped = false;
    assign(m_isSearching, true, &SearchViewModel::isSearchingChanged);
    assign(m_errorMessage, QString(), &SearchViewModel::errorMessageChanged);
    assign(m_hasMore, false, &SearchViewModel::hasMoreChanged);
    m_currentOffset = 0;

    const SearchQuery query =
        SearchQuery::fromText(m_queryText, m_filter, m_sortBy, m_sortAscending);
    // Further pages are asked for with this copy, so they match the rows already shown even if the
    // user has typed on since.
    m_lastQuery = query;

    const auto stillWanted = [this, generation] { return isCurrent(generation); };
    whenFinished(searchFirstPage(*m_engine, query, this, stillWanted), this,
                 [this, generation, query](FutureOutcome<SearchPage> out) {
                     // A missing value means a failed or a cancelled future; failSearch() tells
                     // them apart by the error.
                     if (!out.value) {
                         failSearch(generation, out.error);
                         return;
                     }
                     publishSearch(generation, query, *out.value);
                 });
}

// Rows come first, then counts and paging state, and m_isSearching falls after them, so a slot on
// isSearchingChanged finds the complete answer. With 50 rows out of 120 matches, the offset
// becomes 50 and both counts 120.
void SearchViewModel::publishSearch(quint64 generation, const SearchQuery& query,
                                    const SearchPage& page)
{
    if (!isCurrent(generation))
        return;
    replaceResults(page.rows);
    assign(m_totalCount, page.total, &SearchViewModel::totalCountChanged);
    m_currentOffset = static_cast<qint64>(page.rows.size());
    assign(m_hasMore, page.hasMore, &SearchViewModel::hasMoreChanged);
    assign(m_resultCount, m_totalCount, &SearchViewModel::resultCountChanged);
    assign(m_isSearching, false, &SearchViewModel::isSearchingChanged);
    // A search by filter alone has no text to remember. The text is the query's own, since
    // m_queryText may have changed while the search ran.
    if (!query.text.isEmpty())
        recordRecent(query.text);
}

// The rows and counts of the previous search stay in place; paging stays off because
// performSearch() has already cleared m_hasMore.
void SearchViewModel::failSearch(quint64 generation, const std::exception_ptr& error)
{
    if (!isCurrent(generation))
        return;
    assign(m_isSearching, false, &SearchViewModel::isSearchingChanged);
    // A future cancelled by the engine (it is shutting down) carries no error: the
    // search just ends, with nothing to tell the user.
    if (error) {
        assign(m_errorMessage, QStringLiteral("搜索失败：") + localizedDescription(error),
               &SearchViewModel::errorMessageChanged);
    }
}

bool SearchViewModel::canLoadMore() const
{
    // m_lastQuery is checked because loadMore() dereferences it. During a search it already
    // belongs to the new query while the rows are still the old ones, hence the test of
    // m_isSearching.
    return m_hasMore && !m_isLoadingMore && !m_isSearching && m_lastQuery && !m_pagingStopped;
}

void SearchViewModel::loadMore()
{
    if (!canLoadMore())
        return;
    assign(m_isLoadingMore, true, &SearchViewModel::isLoadingMoreChanged);

    // Offset and row count can differ: after 100 rows were loaded and 3 removed, the offset is
    // still 100 and the row count 97.
    const QFuture<SearchPage> page =
        searchNextPage(*m_engine, *m_lastQuery, m_currentOffset,
                       static_cast<qint64>(m_results.size()), m_totalCount, this);
    whenFinished(page, this,
                 [this, generation = m_searchGeneration](FutureOutcome<SearchPage> out) {
                     // Only the value is handed on, so a failed page sets no error message.
                     takePage(generation, out.value);
                 });
}

void SearchViewModel::takePage(quint64 generation, const std::optional<SearchPage>& page)
{
    if (isCurrent(generation)) {
        if (!page) {
            m_pagingStopped = true;
        } else {
            if (!page->rows.isEmpty()) {
                // Taken before the append, as the index of the first new row: 20 rows after 50 are
                // signalled as (50, 20).
                const qsizetype first = m_results.size();
                m_results.append(page->rows);
                emit resultsAppended(first, page->rows.size());
                emit resultsChanged();
                m_currentOffset += page->rows.size();
            }
            assign(m_hasMore, page->hasMore, &SearchViewModel::hasMoreChanged);
        }
    }
    // Cleared for a stale page too. Only one page loads at a time, so the flag belongs to this
    // answer, and leaving it set would block paging in every later search.
    assign(m_isLoadingMore, false, &SearchViewModel::isLoadingMoreChanged);
}

void SearchViewModel::updateSort(SortField field)
{
    if (field == m_sortBy) {
        m_sortAscending = !m_sortAscending;
        emit sortAscendingChanged();
    } else {
        assign(m_sortBy, field, &SearchViewModel::sortByChanged);
        assign(m_sortAscending, true, &SearchViewModel::sortAscendingChanged);
    }
    m_currentOffset = 0;
    // Makes canLoadMore() refuse a page in the old order while the new search waits in the event
    // queue.
    assign(m_hasMore, false, &SearchViewModel::hasMoreChanged);
    // Searches on the next turn of the event loop rather than inside the click, and
    // leaves a pending debounce alone: it will search once more with the same sort.
    QMetaObject::invokeMethod(this, &SearchViewModel::performSearch, Qt::QueuedConnection);
}

void SearchViewModel::removeResults(const QSet<qint64>& ids)
{
    // Ids without a loaded row are ignored, but the signals below go out even when nothing
    // matched.
    m_results.removeIf([&ids](const SearchResult& r) { return ids.contains(r.id()); });
    emit resultsRemoved(ids);
    emit resultsChanged();
    assign(m_resultCount, static_cast<qint64>(m_results.size()),
           &SearchViewModel::resultCountChanged);
    m_selectedIDs.subtract(ids);
    emit selectedIDsChanged();
}

bool SearchViewModel::updateResult(const SearchResult& result)
{
    for (qsizetype row = 0; row < m_results.size(); ++row) {
        if (m_results.at(row).id() != result.id())
            continue;
        // An identical row counts as found, but signals nothing.
        if (m_results.at(row) != result) {
            m_results[row] = result;
            emit resultUpdated(row);
            emit resultsChanged();
        }
        return true;
    }
    return false;
}

void SearchViewModel::replaceResults(const QList<SearchResult>& rows)
{
    // A search that finds the same rows again emits nothing, which spares the list a reset.
    if (m_results == rows)
        return;
    m_results = rows;
    emit resultsReset();
    emit resultsChanged();
}

// Puts the text in front, drops its older twin and cuts the tail. With eight entries a to h,
// searching c gives c, a, b, d to h; searching a new x gives nine, and h falls off. An overlong
// stored list is shortened here as well.
void SearchViewModel::recordRecent(const QString& text)
{
    QStringList recent;
    recent.reserve(m_recentSearches.size() + 1);
    recent.append(text);
    for (const QString& entry : std::as_const(m_recentSearches)) {
        if (!sameText(entry, text))
            recent.append(entry);
    }
    if (recent.size() > kMaxRecentSearches)
        recent.resize(kMaxRecentSearches);
    assign(m_recentSearches, recent, &SearchViewModel::recentSearchesChanged);
    m_defaults.setStringList(recentSearchesKey(), recent);
}

} // namespace zs
