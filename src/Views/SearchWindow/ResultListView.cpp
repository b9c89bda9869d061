/*
 * Shows the search results as a sort header over a list view, and turns mouse, keyboard and menu
 * input into selection changes or calls to the supplied actions. The view model owns the
 * selection: input handlers write it there, and its change signal comes back to start the fades
 * and repaint. The inner item view handles raw events and leaves the decisions to the list that
 * owns it. Row changes, scrolling, resizing and the end of a load all queue one check of the
 * sentinel, the extra row after the results, which asks for more rows once it comes into view.
 * Renaming and deleting go through window-modal dialogs whose answers arrive later.
 */
#include "Views/SearchWindow/ResultListView.h"

#include "Services/FileOperationService.h"
#include "ViewModels/SearchResultsModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/SearchWindow/FileIconCache.h"
#include "Views/SearchWindow/RenameSheet.h"
#include "Views/SearchWindow/ResultRowDelegate.h"
#include "Views/SearchWindow/SortHeader.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zs {

// ---- rows -------------------------------------------------------------------------

ResultItemView::ResultItemView(ResultListView& owner, QWidget* parent)
    : QListView(parent), m_owner(owner)
{
    setUniformItemSizes(true);
    // Qt's own selection is off because the selected ids live in the view model; the delegate
    // learns each row's look through the callback given to it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling by pixel makes the scroll bar's value a pixel offset, which checkSentinel()
    // subtracts from a row position.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    // Tab reaches the rows too (the search field hands them the focus with Down).
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ZT::zt().background);
    setPalette(pal);
}

namespace {
// The result under a point of the viewport; none on the sentinel or below the rows.
std::optional<SearchResult> resultAt(const QListView& view, const QPoint& pos)
{
    const QModelIndex index = view.indexAt(pos);
    const auto* model = qobject_cast<const SearchResultsModel*>(view.model());
    // The sentinel's row number equals resultCount(), so this comparison excludes it before the
    // model is asked for a result.
    if (!index.isValid() || !model || index.row() >= model->resultCount())
        return std::nullopt;
    return model->resultAt(index.row());
}
} // namespace

// Remembers the pressed row for mouseReleaseEvent(), and does not call the base class. The index
// is persistent, so it follows its row when others are inserted or removed and turns invalid if
// the row goes away.
void ResultItemView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

// A tap needs press and release on the same row, so dragging off a row before letting go cancels
// it. The remembered row is cleared in either case, and a stale press cannot pair with a later
// release.
void ResultItemView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool sameRow = index.isValid() && index == m_pressed;
    m_pressed = QPersistentModelIndex();
    if (!sameRow)
        return;
    if (const auto result = resultAt(*this, event->position().toPoint()))
        m_owner.handleTap(*result, event->modifiers());
}

// Qt sends press, release, double click, release. The row is remembered here again, so the final
// release also counts as a tap on it, after the file has been opened.
void ResultItemView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    m_pressed = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto result = resultAt(*this, event->position().toPoint())) {
        if (m_owner.m_actions.onOpenFile)
            m_owner.m_actions.onOpenFile(*result);
    }
}

void ResultItemView::mouseMoveEvent(QMouseEvent* event)
{
    const auto result = resultAt(*this, event->position().toPoint());
    // Over the sentinel or the empty space below the rows there is no result, and the hover is
    // cleared.
    m_owner.setHovered(result ? std::optional<qint64>(result->id()) : std::nullopt);
    event->accept();
}

void ResultItemView::leaveEvent(QEvent* event)
{
    m_owner.setHovered(std::nullopt);
    QListView::leaveEvent(event);
}

namespace {
// A key that edits a text: Backspace, or one that types a printable character (Shift
// allowed, no Ctrl, Alt or Super, which make shortcuts).
bool editsText(const QKeyEvent& event)
{
    // Backspace is tested before the modifiers, so Ctrl+Backspace counts as editing too.
    if (event.key() == Qt::Key_Backspace)
        return true;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}
} // namespace

// Keys handled here are accepted and stop; the rest fall through to QListView. Arrows with Shift,
// Ctrl or Alt are among those passed on.
void ResultItemView::keyPressEvent(QKeyEvent* event)
{
    const ResultListActions& actions = m_owner.m_actions;
    switch (event->key()) {
    case Qt::Key_Space:
        m_owner.handleSpaceKey();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_owner.handleReturnKey();
        event->accept();
        return;
    case Qt::Key_Delete:
        m_owner.handleDeleteKey();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Arrow keys on the numeric keypad carry KeypadModifier and must work like the plain ones.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            const int step = event->key() == Qt::Key_Up ? -1 : 1;
            // A false result for Up means there is no row above to go to, so the focus may leave
            // the list. Down never leaves it.
            if (!m_owner.moveSelection(step) && step < 0 && actions.onLeaveUpwards)
                actions.onLeaveUpwards();
            event->accept();
            return;
        }
        break;
    default:
        if (editsText(*event) && actions.onTypeIntoField) {
            // The whole event is handed over, not just its text, so the receiver can also tell
            // Backspace from typed characters.
            actions.onTypeIntoField(event);
            event->accept();
            return;
        }
        break;
    }
    QListView::keyPressEvent(event);
}

void ResultItemView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto result = resultAt(*this, event->pos());
    if (!result)
        return;
    // popup() returns at once, so the menu cannot be a local object; it deletes itself when
    // closed.
    QMenu* menu = m_owner.contextMenu(*result, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ResultItemView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The viewport narrows when the scroll bar comes: the header follows its columns.
    m_owner.m_header->setTrailingInset(width() - viewport()->geometry().right() - 1);
    // A taller viewport can uncover the sentinel without any scrolling.
    m_owner.scheduleSentinelCheck();
}

// ---- list -------------------------------------------------------------------------

ResultListView::ResultListView(SearchViewModel& viewModel, FileOperationService& files,
                               ResultListActions actions, QWidget* parent)
    : QWidget(parent), m_vm(viewModel), m_files(files), m_actions(std::move(actions))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZT::zt().background);
    setPalette(pal);

    m_model = new SearchResultsModel(m_vm, this);
    m_model->setFetchMoreHandler([this] {
        if (m_actions.onLoadMore)
            m_actions.onLoadMore();
    });
    m_icons = new FileIconCache(this);
    m_clock.start();
    // Starting from the present selection means the first change fades just the rows that differ
    // from it.
    m_shownSelection = m_vm.selectedIDs();
    // The callback is asked for a row's current blend amounts, so the delegate needs no knowledge
    // of timers or of the selection. The icon cache is created before it because the delegate
    // takes a reference to it.
    m_delegate = new ResultRowDelegate(
        *m_icons,
        [this](qint64 id) {
            return ResultRowDelegate::RowLook{
                amount(m_selectFades, id, m_shownSelection.contains(id)),
                amount(m_hoverFades, id, m_hoveredId && *m_hoveredId == id)};
        },
        this);
    // About sixty steps a second; startFade() starts the timer and stepFades() stops it when
    // nothing is left to blend.
    m_fadeTimer.setInterval(16);
    connect(&m_fadeTimer, &QTimer::timeout, this, &ResultListView::stepFades);

    m_header = new SortHeader(m_actions.onSortChange, this);
    m_view = new ResultItemView(*this, this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_view, 1);

    // The signals below announce changes only, so the header gets its first state directly.
    m_header->setSort(m_vm.sortBy(), m_vm.sortAscending());
    auto updateSort = [this] { m_header->setSort(m_vm.sortBy(), m_vm.sortAscending()); };
    connect(&m_vm, &SearchViewModel::sortByChanged, this, updateSort);
    connect(&m_vm, &SearchViewModel::sortAscendingChanged, this, updateSort);
    connect(&m_vm, &SearchViewModel::selectedIDsChanged, this, &ResultListView::onSelectionChanged);
    connect(&m_vm, &SearchViewModel::isLoadingMoreChanged, this, &ResultListView::onLoadingChanged);

    // A reset replaces the results, so the old icons are dropped. The hovered id is cleared
    // directly and not through setHovered(), because fading out a row of the old results would
    // serve nothing.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_icons->clear();
        m_hoveredId.reset();
        m_view->scrollToTop();
        scheduleSentinelCheck();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            &ResultListView::scheduleSentinelCheck);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            &ResultListView::scheduleSentinelCheck);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultListView::scheduleSentinelCheck);
    connect(m_icons, &FileIconCache::iconReady, this, [this](qint64 id) {
        const qsizetype row = m_model->rowOfId(id);
        // The answer may come after its record has left the list, in which case there is no row to
        // repaint.
        if (row >= 0)
            m_view->update(m_model->index(static_cast<int>(row)));
    });

    // Steps of 30 degrees every 50 ms make a full turn in 12 steps, or 600 ms. Just the last row
    // is repainted, and only while it is the sentinel.
    m_spinner.setInterval(50);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerPhase = (m_spinnerPhase + 30) % 360;
        m_delegate->setSpinnerPhase(m_spinnerPhase);
        if (m_model->hasSentinel())
            m_view->update(m_model->index(m_model->rowCount() - 1));
    });
}

ResultListView::~ResultListView()
{
    // The sheet and the question belong to the window, which may outlive the list;
    // their answers would reach a list that is gone.
    delete m_renameSheet.data();
    delete m_deleteBox.data();
}

// Mouse moves inside one row end at the first test, so they neither restart its fade nor repaint
// it. Otherwise the old row fades out while the new one fades in, each over 80 ms.
void ResultListView::setHovered(std::optional<qint64> id)
{
    if (m_hoveredId == id)
        return;
    const auto old = m_hoveredId;
    m_hoveredId = id;
    if (old)
        startFade(m_hoverFades, *old, false, 80);
    if (id)
        startFade(m_hoverFades, *id, true, 80);
    for (const auto& changed : {old, id}) {
        if (!changed)
            continue;
        const qsizetype row = m_model->rowOfId(*changed);
        if (row >= 0)
            m_view->update(m_model->index(static_cast<int>(row)));
    }
}

// Gives a blend amount from 0 to 1. Without a running fade the plain state `now` decides. A 100 ms
// fade in is at 0.125 after 25 ms, 0.5 after 50 ms and 0.875 after 75 ms; a fade out gives one
// minus these values.
qreal ResultListView::amount(const QHash<qint64, Fade>& fades, qint64 id, bool now) const
{
    const auto fade = fades.constFind(id);
    if (fade == fades.constEnd())
        return now ? 1.0 : 0.0;
    // The clamp matters because a row may be painted after its fade has run out but before
    // stepFades() removes the entry.
    const qreal t =
        std::clamp(qreal(m_clock.elapsed() - fade->startMs) / fade->durationMs, 0.0, 1.0);
    // Ease in and out.
    const qreal eased = t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2;
    return fade->on ? eased : 1 - eased;
}

void ResultListView::startFade(QHash<qint64, Fade>& fades, qint64 id, bool on, int durationMs)
{
    // Inserting replaces a fade still running for the same id, so a row has at most one fade of
    // each kind.
    fades.insert(id, Fade{m_clock.elapsed(), durationMs, on});
    if (!m_fadeTimer.isActive())
        m_fadeTimer.start();
}

void ResultListView::onSelectionChanged()
{
    const QSet<qint64> now = m_vm.selectedIDs();
    // Only the rows whose state changed fade; a large range selected at once is
    // shown at once (fading ten thousand rows nobody sees buys nothing).
    QSet<qint64> changed = now;
    changed.unite(m_shownSelection);
    // Union minus intersection leaves the ids whose state differs. From {1, 2} to {2, 3} that is
    // {1, 3}: row 1 fades out, row 3 fades in and row 2 stays as it is.
    changed.subtract(QSet<qint64>(now).intersect(m_shownSelection));
    if (changed.size() <= 64) {
        for (const qint64 id : std::as_const(changed))
            startFade(m_selectFades, id, now.contains(id), 100);
    }
    // Stored after the comparison, which needs the previous selection; amount() falls back on it
    // for rows without a fade.
    m_shownSelection = now;
    m_view->viewport()->update();
}

// Drops the finished fades and repaints. Their rows then take the plain state from amount(), which
// equals the end value of the fade, so nothing jumps. The repaint also follows the last removal,
// to draw that final state.
void ResultListView::stepFades()
{
    const qint64 now = m_clock.elapsed();
    for (auto* fades : {&m_selectFades, &m_hoverFades}) {
        fades->removeIf(
            [now](const auto& it) { return now - it.value().startMs > it.value().durationMs; });
    }
    if (m_selectFades.isEmpty() && m_hoverFades.isEmpty())
        m_fadeTimer.stop();
    m_view->viewport()->update();
}

// Ctrl toggles the row, Shift selects a range and a plain click selects just this row. Ctrl is
// tested first and wins when both are held. Each path ends in setSelectedIDs(), never in a direct
// repaint.
void ResultListView::handleTap(const SearchResult& result, Qt::KeyboardModifiers modifiers)
{
    QSet<qint64> selection = m_vm.selectedIDs();
    if (modifiers & Qt::ControlModifier) {
        if (selection.contains(result.id()))
            selection.remove(result.id());
        else
            selection.insert(result.id());
        m_vm.setSelectedIDs(selection);
        return;
    }
    // The emptiness test also guards the dereference of cbegin() below.
    if ((modifiers & Qt::ShiftModifier) && !selection.isEmpty()) {
        const qint64 anchor = *selection.cbegin();
        const QList<SearchResult> results = m_vm.results();
        qsizetype a = -1;
        qsizetype c = -1;
        for (qsizetype i = 0; i < results.size() && (a < 0 || c < 0); ++i) {
            if (a < 0 && results.at(i).id() == anchor)
                a = i;
            if (c < 0 && results.at(i).id() == result.id())
                c = i;
        }
        // The ends may come in either order: rows 5 and 2 select rows 2 to 5, replacing the old
        // selection. If an end is not among the results, the click is treated as a plain one.
        if (a >= 0 && c >= 0) {
            QSet<qint64> range;
            for (qsizetype i = std::min(a, c); i <= std::max(a, c); ++i)
                range.insert(results.at(i).id());
            m_vm.setSelectedIDs(range);
            return;
        }
    }
    m_vm.setSelectedIDs({result.id()});
}

std::optional<SearchResult> ResultListView::firstSelected() const
{
    const QSet<qint64> selection = m_vm.selectedIDs();
    if (selection.isEmpty())
        return std::nullopt;
    const qint64 first = *selection.cbegin();
    // A selected id need not have a row in the model; then there is nothing to act on, and Space
    // or Return does nothing.
    const qsizetype row = m_model->rowOfId(first);
    if (row < 0)
        return std::nullopt;
    return m_model->resultAt(row);
}

void ResultListView::handleSpaceKey()
{
    if (const auto result = firstSelected(); result && m_actions.onPreview)
        m_actions.onPreview(*result);
}

void ResultListView::handleReturnKey()
{
    if (const auto result = firstSelected(); result && m_actions.onOpenFile)
        m_actions.onOpenFile(*result);
}

// Selects the first result in place of any earlier selection and takes the focus. On an empty list
// it changes nothing and returns false, so the caller can tell that the focus has not moved.
bool ResultListView::enterFromAbove()
{
    const QList<SearchResult> results = m_vm.results();
    if (results.isEmpty())
        return false;
    m_vm.setSelectedIDs({results.first().id()});
    m_view->scrollTo(m_model->index(0));
    m_view->setFocus(Qt::TabFocusReason);
    return true;
}

// Moves to a single row next to the selected block. With rows 3 to 5 selected, Up goes to 2 and
// Down to 6. Down on the last row stays there and still returns true, while Up on row 0 returns
// false. With no selected row in the list, Down picks row 0 and Up returns false.
bool ResultListView::moveSelection(int step)
{
    const QList<SearchResult> results = m_vm.results();
    if (results.isEmpty())
        return false;
    const QSet<qint64> selection = m_vm.selectedIDs();
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (selection.contains(results.at(i).id())) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    qsizetype target = 0;
    if (first >= 0)
        target = step < 0 ? first + step : std::min(last + step, results.size() - 1);
    else if (step < 0)
        return false;
    if (target < 0)
        return false;
    m_vm.setSelectedIDs({results.at(target).id()});
    m_view->scrollTo(m_model->index(static_cast<int>(target)));
    return true;
}

void ResultListView::handleDeleteKey()
{
    const QList<SearchResult> selected = m_vm.selectedResults();
    if (!selected.isEmpty())
        confirmDelete(selected);
}

QString ResultListView::deleteAlertTitle(const QList<SearchResult>& results)
{
    if (results.size() == 1) {
        // The record's name is held as file system bytes and has to be decoded for display.
        return QStringLiteral("将「") + QFile::decodeName(results.first().record.name) +
               QStringLiteral("」移到回收站？");
    }
    return QStringLiteral("将 ") + QString::number(results.size()) +
           QStringLiteral(" 个文件移到回收站？");
}

// Asks before anything is deleted, with one question open at a time. The results are kept in
// m_pendingDelete until a button is clicked, so a selection change in the meantime does not alter
// what is deleted.
void ResultListView::confirmDelete(const QList<SearchResult>& results)
{
    if (m_deleteBox)
        m_deleteBox->close();
    m_pendingDelete = results;
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(deleteAlertTitle(results));
    box->setInformativeText(QStringLiteral("此操作可在回收站中撤销。"));
    QPushButton* trash = box->addButton(QStringLiteral("移到回收站"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so pressing Return or Esc straight away
    // deletes nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    trash->setProperty("destructive", true);
    QPalette danger = trash->palette();
    danger.setColor(QPalette::ButtonText, ZT::zt().danger);
    trash->setPalette(danger);
    connect(box, &QMessageBox::buttonClicked, this, [this, trash](QAbstractButton* clicked) {
        // Taking the list out empties the member whichever button was clicked, so a cancelled
        // request leaves nothing behind.
        const QList<SearchResult> pending = std::exchange(m_pendingDelete, {});
        if (clicked == trash && m_actions.onDelete)
            m_actions.onDelete(pending);
    });
    m_deleteBox = box;
    // open() does not wait for the answer, which arrives through the connection above.
    box->open();
}

// Builds the menu without showing it; contextMenuEvent() pops it up. Each action captures its own
// copy of the result, so it still acts on the row that was clicked if the list is replaced while
// the menu is open.
QMenu* ResultListView::contextMenu(const SearchResult& result, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QColor tint = palette().color(QPalette::WindowText);
    auto add = [&](const QString& text, const QString& symbol, auto&& act) {
        QAction* action = menu->addAction(tintedSymbolIcon(symbol, 16, tint), text);
        connect(action, &QAction::triggered, this, act);
        return action;
    };
    add(QStringLiteral("打开"), QStringLiteral("doc"), [this, result] {
        if (m_actions.onOpenFile)
            m_actions.onOpenFile(result);
    });
    add(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
        [this, result] { m_files.reveal(result.record.path, window()); });
    add(QStringLiteral("快速预览"), QStringLiteral("eye"), [this, result] {
        if (m_actions.onPreview)
            m_actions.onPreview(result);
    });
    menu->addSeparator();
    add(QStringLiteral("复制文件"), QStringLiteral("doc.on.doc"),
        [result] { FileOperationService::copyFile(result.record.path); });
    add(QStringLiteral("复制路径"), QStringLiteral("link"),
        [result] { FileOperationService::copyPath(result.record.path); });
    menu->addSeparator();
    add(QStringLiteral("重命名"), QStringLiteral("pencil"),
        [this, result] { beginRename(result); });
    menu->addSeparator();
    QAction* trash = menu->addAction(tintedSymbolIcon(QStringLiteral("trash"), 16, ZT::zt().danger),
                                     QStringLiteral("移到回收站"));
    connect(trash, &QAction::triggered, this, [this, result] {
        // On a row that is part of the selection this covers the whole selection: with three rows
        // selected, the question is about three files. On any other row it covers that row alone
        // and leaves the selection untouched.
        if (m_vm.selectedIDs().contains(result.id()))
            confirmDelete(m_vm.selectedResults());
        else
            confirmDelete({result});
    });
    return menu;
}

// Opens the sheet for one result, closing an earlier one first. The target is remembered here
// because confirming hands back just the typed text, which finishRename() joins with it.
void ResultListView::beginRename(const SearchResult& result)
{
    if (m_renameSheet)
        m_renameSheet->close();
    m_renameTarget = result;
    m_renameText = QFile::decodeName(result.record.name);
    auto* sheet = new RenameSheet(
        m_renameText, [this](const QString& text) { finishRename(text); }, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet->field(), &QLineEdit::textChanged, this,
            [this](const QString& text) { m_renameText = text; });
    m_renameSheet = sheet;
    sheet->open();
}

void ResultListView::finishRename(const QString& text)
{
    if (!m_renameTarget)
        return;
    const SearchResult target = *m_renameTarget;
    const auto newPath = m_files.rename(target.record.path, text, window());
    // No new path, or an unchanged one, means the row already shows the right name and nothing is
    // updated.
    if (!newPath || *newPath == target.record.path)
        return;
    // The row follows the file, so that a later open or trash acts on the renamed file
    // and not on whatever takes the old name.
    SearchResult renamed = target;
    renamed.record.path = *newPath;
    // The name is what follows the last slash: in /home/a/b.txt the slash is at 7, so mid(8) gives
    // b.txt. Without a slash, lastIndexOf() gives -1 and the whole path is kept.
    renamed.record.name = newPath->mid(newPath->lastIndexOf('/') + 1);
    m_vm.updateResult(renamed);
    m_renameTarget = renamed;
}

// Several triggers can fire during one update, such as inserted rows together with a scroll. The
// flag folds them into a single queued check.
void ResultListView::scheduleSentinelCheck()
{
    if (m_sentinelCheckQueued)
        return;
    m_sentinelCheckQueued = true;
    // After the view has laid out the rows that just changed.
    QMetaObject::invokeMethod(this, &ResultListView::checkSentinel, Qt::QueuedConnection);
}

void ResultListView::checkSentinel()
{
    // Cleared before the work, so that changes caused by fetching can queue the next check.
    m_sentinelCheckQueued = false;
    if (!m_model->hasSentinel() || !m_model->canFetchMore({}) || !m_view->isVisible())
        return;
    const int rowHeight = ResultRowDelegate::kRowHeight + ResultRowDelegate::kSeparator;
    // The sentinel's place is computed from the fixed row height. If rows took 50 pixels, 100
    // results scrolled by 4500 would put it at 5000 - 4500 = 500, inside a viewport 600 high, and
    // more rows would be fetched. The product is 64-bit, so a long list cannot overflow it.
    const qint64 sentinelTop =
        qint64(m_model->resultCount()) * rowHeight - m_view->verticalScrollBar()->value();
    if (sentinelTop < m_view->viewport()->height())
        m_model->fetchMore({});
}

// Runs the spinner timer just while a page is loading. The check queued at the end lets a tall
// window keep loading pages until its rows fill the viewport or no more can be fetched.
void ResultListView::onLoadingChanged()
{
    if (m_vm.isLoadingMore()) {
        m_spinner.start();
        return;
    }
    m_spinner.stop();
    // The sentinel takes the spinner's place: if the end is still in view, ask again.
    scheduleSentinelCheck();
}

} // namespace zs
