#pragma once

#include "Core/Types/SearchModels.h"
#include "Views/SearchWindow/StatusMessage.h"

#include <functional>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace zs {

class BusySpinner;
class ElidedLabel;
class IndexStatusStore;
class SearchViewModel;

// The 32-pixel strip along the bottom of the search view: on the left one message
// (search error, searching, index build, results found, files indexed, ready; see
// statusMessageFor), on the right, while there are results, a menu choosing the sort.
//
// Inputs: the search view model's resultCount, isSearching, errorMessage, sortBy and
// sortAscending, and the index status store's value, each followed through its change
// signal; both must outlive the bar. `onSortChange` is called with the field picked in
// the menu (the current field too, which flips the direction); the bar itself changes
// nothing. Main thread only.
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    StatusBarView(const SearchViewModel& searchVM, const IndexStatusStore& indexStatus,
                  std::function<void(SortField)> onSortChange, QWidget* parent = nullptr);

    // What the bar shows now.
    StatusMessage message() const { return m_message; }
    // The sort button; hidden while there are no results.
    QToolButton* sortButton() const { return m_sortButton; }
    QMenu* sortMenu() const { return m_sortMenu; }

private:
    void refreshMessage();
    void refreshSort();

    const SearchViewModel& m_vm;
    const IndexStatusStore& m_indexStatus;
    std::function<void(SortField)> m_onSortChange;
    StatusMessage m_message;

    QLabel* m_warningIcon;
    BusySpinner* m_spinner;
    ElidedLabel* m_text;
    QToolButton* m_sortButton;
    QMenu* m_sortMenu;
};

} // namespace zs
