#pragma once

#include "Core/Index/IndexStatus.h"
#include "Models/Bookmark.h"
#include "ViewModels/BookmarkChipSource.h"
#include "Views/Common/PermissionGuideView.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QStackedWidget;

namespace zs {

class BookmarkViewModel;
class BookmarksSidebarView;
class EmptyStateView;
class FileOperationService;
class FilterPanelView;
class IndexStatusStore;
class NoResultsView;
class NotificationCenter;
class PermissionGuideView;
class ResultListView;
class SearchBarView;
class SearchViewModel;
class StatusBarView;
class UserDefaults;

// What the search view shows below its bars, decided afresh on every change of the text,
// the filter, the rows and the searching state (first match wins).
enum class SearchContent { start, noResults, results };
SearchContent searchContentFor(const QString& queryText, bool filterActive, bool resultsEmpty,
                               bool isSearching);

// Whether `status` tells of the very first index being built: no rebuild has finished,
// the index holds no rows, and a build is under way (or has stored rows into the file
// that is not in place yet). Searches find nothing until it ends.
bool firstIndexRunning(const IndexStatus& status);

// The whole content of the search panel: the search bar, the filter panel (sliding in
// under it), the bookmarks sidebar (sliding in from the left) beside the start view,
// the no-result view or the result list, and the status bar. It carries out what the
// list and the start view ask for (open, preview, move to the Trash, sort, load more,
// apply a recent search or a bookmark) and handles the panel's Esc and Space.
//
// When the index has been built, rebuilt or reconciled, the search on show runs again,
// so that a query typed during the first index finds its files without retyping.
//
// From the keyboard: Down in the search field selects the first row and moves there,
// Up from the first row goes back; Return in the field opens the selected result or
// the first one; Tab from the field reaches the rows; a printable key or Backspace
// typed in the rows goes on in the field.
//
// Everything it shows lives in the two view models and the index status, which must
// outlive it; the view keeps only its display state. Main thread only.
class SearchView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 220;
    static constexpr int kAnimationMs = 180;
    static QString permissionGuideShownKey() { return QStringLiteral("PermissionGuideShown"); }

    // How the view reaches files and the desktop; tests replace each.
    struct Services {
        FileOperationService* files = nullptr;          // required
        NotificationCenter* notifications = nullptr;    // required; the settings button posts here
        std::function<void(const QByteArray&)> preview; // default: none
        std::function<void(const QByteArray&)> open;    // default: the desktop's app
        std::function<bool()> fullFileAccess;           // default: the platform probe
    };

    SearchView(SearchViewModel& searchVM, BookmarkViewModel& bookmarkVM,
               const IndexStatusStore& indexStatus, UserDefaults& defaults, Services services,
               std::function<void()> onClose, QWidget* parent = nullptr);
    ~SearchView() override;

    SearchContent content() const { return m_content; }
    // The path last previewed from the result list, until Esc forgets it.
    std::optional<QByteArray> previewPath() const { return m_previewPath; }
    bool showsFilters() const;
    bool showsBookmarks() const;

    SearchBarView* searchBar() const { return m_bar; }
    FilterPanelView* filterPanel() const { return m_filters; }
    BookmarksSidebarView* sidebar() const { return m_sidebar; }
    EmptyStateView* startView() const { return m_start; }
    NoResultsView* noResultsView() const { return m_noResults; }
    ResultListView* resultList() const { return m_list; }
    StatusBarView* statusBar() const { return m_status; }
    PermissionGuideView* permissionGuide() const { return m_guide; }

    // Sets the search's text and filter from the bookmark and hides the sidebar.
    void applyBookmark(const QString& query, const SearchFilter& filter);

    // What every showing of the panel does: the search field takes the focus with its
    // whole text selected, so that typing replaces the last query and no key goes to a
    // row or a button that held the focus when the panel was hidden.
    void startNewQuery();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshContent();
    void handleSpaceKey();
    void indexStatusChanged(const IndexStatus& status);
    // Return in the search field: opens the selected result, else the first one.
    void openFromField();
    void checkPermissions();
    void slide(QWidget* box, QPropertyAnimation* animation, bool show, bool horizontal);

    SearchViewModel& m_vm;
    BookmarkViewModel& m_bookmarks;
    UserDefaults& m_defaults;
    Services m_services;
    std::function<void()> m_onClose;

    SearchContent m_content = SearchContent::start;
    IndexStatus::State m_indexState = IndexStatus::State::idle;
    std::optional<QByteArray> m_previewPath;

    SearchBarView* m_bar = nullptr;
    QWidget* m_filterBox = nullptr;
    FilterPanelView* m_filters = nullptr;
    QWidget* m_sidebarBox = nullptr;
    BookmarksSidebarView* m_sidebar = nullptr;
    QStackedWidget* m_stack = nullptr;
    EmptyStateView* m_start = nullptr;
    NoResultsView* m_noResults = nullptr;
    QWidget* m_noResultsPage = nullptr; // the no-result view in its scroll area
    ResultListView* m_list = nullptr;
    StatusBarView* m_status = nullptr;
    QPropertyAnimation* m_filterAnimation = nullptr;
    QPropertyAnimation* m_sidebarAnimation = nullptr;
    QPointer<PermissionGuideView> m_guide;
};

} // namespace zs
