#pragma once

#include "Core/Search/SearchPaging.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zs {

class DebounceTimer;
class SearchEngine;
class UserDefaults;

// The state behind the search panel: the query text and filter the user edits, the
// sort, the loaded rows page by page, the selection, the counts of the status bar and
// the recent searches (user-defaults key "RecentSearches"). Edits become searches
// 150 ms after the last change; a newer search makes every older search and page
// answer stale, and stale answers publish nothing.
//
// Lives on the main thread: every member is called there, and engine answers are
// taken up there through continuations, so the thread never waits for the engine.
// Every property signals when its value changes; assigning an equal value stores it
// silently, while in-place edits (appending a page, removing rows, toggling the
// direction, shrinking the selection) always signal.
class SearchViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(QList<zs::SearchResult> results READ results NOTIFY resultsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(
        QSet<qint64> selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(zs::SearchFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(zs::SortField sortBy READ sortBy NOTIFY sortByChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortAscendingChanged)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(qint64 resultCount READ resultCount NOTIFY resultCountChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QStringList recentSearches READ recentSearches NOTIFY recentSearchesChanged)

public:
    static constexpr qint64 kPageSize = kSearchPageSize;
    static constexpr std::chrono::milliseconds kDebounceInterval{150};
    static constexpr qsizetype kMaxRecentSearches = 8;
    static QString recentSearchesKey() { return QStringLiteral("RecentSearches"); }

    // Searches through `engine` (shared with the rest of the program), keeps recent
    // searches in `defaults` (which must outlive this object) and debounces with
    // `debounceTimer`.
    SearchViewModel(std::shared_ptr<SearchEngine> engine, UserDefaults& defaults,
                    std::unique_ptr<DebounceTimer> debounceTimer, QObject* parent = nullptr);
    ~SearchViewModel() override;

    QString queryText() const { return m_queryText; }
    // Stores the text and schedules a search, also when the text is unchanged.
    void setQueryText(const QString& text);

    SearchFilter filter() const { return m_filter; }
    // Stores the filter and schedules a search, also when the filter is unchanged.
    void setFilter(const SearchFilter& filter);

    QSet<qint64> selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(const QSet<qint64>& ids);

    // The rows loaded for the current search, in the engine's order.
    QList<SearchResult> results() const { return m_results; }
    bool isSearching() const { return m_isSearching; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    SortField sortBy() const { return m_sortBy; }
    bool sortAscending() const { return m_sortAscending; }
    // The matches of the last completed search.
    qint64 totalCount() const { return m_totalCount; }
    // The number the status bar reports as found.
    qint64 resultCount() const { return m_resultCount; }
    bool hasMore() const { return m_hasMore; }
    // "搜索失败：…" after a failed search; empty when there is none.
    QString errorMessage() const { return m_errorMessage; }
    // Recent query texts, newest first.
    QStringList recentSearches() const { return m_recentSearches; }

    // The loaded results whose record id is selected, in the order of results().
    QList<SearchResult> selectedResults() const;

    // Restarts the 150 ms debounce, or, for empty text without an active filter,
    // clears the shown rows at once.
    void scheduleSearch();
    // Starts a search now with the current text, filter and sort and returns without
    // waiting for it; any older search becomes stale.
    void performSearch();
    // Asks for the next page of the last search when one can be loaded and none is
    // loading; otherwise does nothing.
    void loadMore();
    // Whether loadMore() would fetch a page now.
    bool canLoadMore() const;
    // Searches at once by `field`: the current field flips the direction, another one
    // becomes the sort field, ascending.
    void updateSort(SortField field);
    // Drops the rows of `ids` (and their selection), e.g. after they went to the Trash.
    void removeResults(const QSet<qint64>& ids);
    // Puts `result` in place of the loaded row with the same record id (e.g. after the
    // file was renamed, so that later actions reach the file under its new name).
    // False when no loaded row has that id.
    bool updateResult(const SearchResult& result);

signals:
    void queryTextChanged();
    // Every change of results(); one of the four signals below says which kind it was,
    // and is emitted just before this one.
    void resultsChanged();
    // results() was replaced as a whole (a new search, the text cleared).
    void resultsReset();
    // `count` rows were appended at `first` (a further page).
    void resultsAppended(qsizetype first, qsizetype count);
    // The rows of these ids left results(); the others kept their order.
    void resultsRemoved(const QSet<qint64>& ids);
    // The row at `row` now holds other values under the same record id.
    void resultUpdated(qsizetype row);
    void isSearchingChanged();
    void isLoadingMoreChanged();
    void selectedIDsChanged();
    void filterChanged();
    void sortByChanged();
    void sortAscendingChanged();
    void totalCountChanged();
    void resultCountChanged();
    void hasMoreChanged();
    void errorMessageChanged();
    void recentSearchesChanged();

private:
    bool isCurrent(quint64 generation) const { return generation == m_searchGeneration; }
    void publishSearch(quint64 generation, const SearchQuery& query, const SearchPage& page);
    void failSearch(quint64 generation, const std::exception_ptr& error);
    void takePage(quint64 generation, const std::optional<SearchPage>& page);
    void recordRecent(const QString& text);
    void replaceResults(const QList<SearchResult>& rows);

    // Stores `value` in `field`, signalling only when it differs.
    template <class T> void assign(T& field, const T& value, void (SearchViewModel::*changed)());

    std::shared_ptr<SearchEngine> m_engine;
    UserDefaults& m_defaults;
    std::unique_ptr<DebounceTimer> m_debounce;

    QString m_queryText;
    QList<SearchResult> m_results;
    bool m_isSearching = false;
    bool m_isLoadingMore = false;
    QSet<qint64> m_selectedIDs;
    SearchFilter m_filter;
    SortField m_sortBy = SortField::relevance;
    bool m_sortAscending = true;
    qint64 m_totalCount = 0;
    qint64 m_resultCount = 0;
    bool m_hasMore = false;
    QString m_errorMessage;
    QStringList m_recentSearches;

    qint64 m_currentOffset = 0;
    std::optional<SearchQuery> m_lastQuery;
    // Bumped by every search start; an answer tagged with an older number is stale.
    quint64 m_searchGeneration = 0;
    // Set when a page fails, so that a list stuck at its end does not ask again and
    // again; the next search clears it.
    bool m_pagingStopped = false;
};

} // namespace zs
