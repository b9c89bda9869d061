#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"
#include "Views/SearchWindow/RenameSheet.h"

#include <functional>
#include <optional>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class QKeyEvent;
class QMenu;
#include <QMessageBox>

namespace zs {

class FileIconCache;
class FileOperationService;

class ResultRowDelegate;
class SearchResultsModel;
class SearchViewModel;
class SortHeader;
class ResultListView;

// What the result list asks its creator to do. Each is called on the GUI thread and
// may be left empty (the request is then dropped).
struct ResultListActions {
    // A column header was clicked (the view model decides whether the direction flips).
    std::function<void(SortField)> onSortChange;
    // Open this result (double click, Return, "打开").
    std::function<void(const SearchResult&)> onOpenFile;
    // Preview this result (Space, "快速预览").
    std::function<void(const SearchResult&)> onPreview;
    // Move these results to the Trash; called only after the user confirmed. The
    // creator moves them and drops the rows of the files that went.
    std::function<void(const QList<SearchResult>&)> onDelete;
    // The sentinel after the last loaded row came into view: fetch the next page.
    // Asked only when the view model can load one, so once per arrival at the end.
    std::function<void()> onLoadMore;
    // Up on the first row: the search field takes the focus back.
    std::function<void()> onLeaveUpwards;
    // A key that edits text (a printable character or Backspace) typed in the list:
    // the search field takes the focus and the key, so typing always edits the query.
    std::function<void(QKeyEvent*)> onTypeIntoField;
};

// The rows inside the list: a QListView with uniform rows, painted by the row
// delegate, whose mouse and keys go to the ResultListView.
class ResultItemView : public QListView {
    Q_OBJECT
public:
    explicit ResultItemView(ResultListView& owner, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ResultListView& m_owner;
    QPersistentModelIndex m_pressed;
};

// The result list of the search panel: the sort header above the rows of the search
// view model's results, the paging sentinel after the last loaded row, selection by
// the view model's id set (click, Ctrl-click, Shift-click, Up and Down), double click
// and Return to open, Space to preview, Delete to move to the Trash after a
// confirmation, a context menu per row, and the rename sheet. Only the rows in view
// are painted.
//
// Delete is the key Linux file managers trash with; Backspace edits the query instead,
// so that a user who typed into the list by mistake never trashes a file with it.
//
// Reads the results, the sort and the loading state from `viewModel` and writes only
// its selection (and a renamed row); everything else goes out through `actions`.
// Renaming is done here, through `files`. Both must outlive the list.
class ResultListView : public QWidget {
    Q_OBJECT
public:
    ResultListView(SearchViewModel& viewModel, FileOperationService& files,
                   ResultListActions actions, QWidget* parent = nullptr);
    ~ResultListView() override;

    SearchResultsModel* model() const { return m_model; }
    ResultItemView* itemView() const { return m_view; }
    SortHeader* header() const { return m_header; }
    FileIconCache* icons() const { return m_icons; }
    std::optional<qint64> hoveredId() const { return m_hoveredId; }

    // A click on `result` with `modifiers`: Ctrl toggles it (Ctrl wins over Shift);
    // Shift selects the range from the selection's first id to it when that id is
    // loaded; otherwise the selection becomes `result` alone.
    void handleTap(const SearchResult& result, Qt::KeyboardModifiers modifiers);
    // Preview / open the selection's first loaded result; nothing without one.
    void handleSpaceKey();
    void handleReturnKey();
    // Asks to move the selected loaded results to the Trash.
    void handleDeleteKey();
    // Selects the first row and gives the rows the keyboard focus; false (and nothing
    // changes) when there is no row.
    bool enterFromAbove();
    // Selects the row `step` rows after the selected ones (before them for a negative
    // step), alone, and scrolls it into view; at the last row it stays. False when the
    // step leads above the first row or there is no row.
    bool moveSelection(int step);

    // The menu of the row of `result` (owned by the caller). Its items act on that
    // result alone, except "移到回收站" on a selected row, which asks for the whole
    // selection.
    QMenu* contextMenu(const SearchResult& result, QWidget* parent);
    // Opens the rename sheet for `result`, prefilled with its name.
    void beginRename(const SearchResult& result);
    // Opens the window-modal confirmation for moving `results` to the Trash.
    void confirmDelete(const QList<SearchResult>& results);
    static QString deleteAlertTitle(const QList<SearchResult>& results);

    // The open sheet and confirmation, if any (for the window that hosts the list).
    RenameSheet* renameSheet() const { return m_renameSheet; }
    QMessageBox* deleteConfirmation() const { return m_deleteBox; }
    QString renameText() const { return m_renameText; }

private:
    friend class ResultItemView;
    void setHovered(std::optional<qint64> id);
    void scheduleSentinelCheck();
    void checkSentinel();
    void onLoadingChanged();
    void finishRename(const QString& text);
    std::optional<SearchResult> firstSelected() const;
    // Row fades: a change of selection eases over 100 ms, of hover over 80 ms.
    struct Fade {
        qint64 startMs = 0;
        int durationMs = 0;
        bool on = false;
    };
    qreal amount(const QHash<qint64, Fade>& fades, qint64 id, bool now) const;
    void startFade(QHash<qint64, Fade>& fades, qint64 id, bool on, int durationMs);
    void onSelectionChanged();
    void stepFades();

    SearchViewModel& m_vm;
    FileOperationService& m_files;
    ResultListActions m_actions;
    SearchResultsModel* m_model = nullptr;
    FileIconCache* m_icons = nullptr;
    ResultRowDelegate* m_delegate = nullptr;
    SortHeader* m_header = nullptr;
    ResultItemView* m_view = nullptr;

    std::optional<qint64> m_hoveredId;
    std::optional<SearchResult> m_renameTarget;
    QString m_renameText;
    QList<SearchResult> m_pendingDelete;
    QPointer<RenameSheet> m_renameSheet;
    QPointer<QMessageBox> m_deleteBox;
    QTimer m_spinner;
    int m_spinnerPhase = 0;
    bool m_sentinelCheckQueued = false;
    QSet<qint64> m_shownSelection;
    QHash<qint64, Fade> m_selectFades;
    QHash<qint64, Fade> m_hoverFades;
    QElapsedTimer m_clock;
    QTimer m_fadeTimer;
};

} // namespace zs
