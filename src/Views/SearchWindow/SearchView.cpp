#include "Views/SearchWindow/SearchView.h"

#include "Core/Support/UserDefaults.h"
#include "Services/FileAccessProbe.h"
#include "Services/FileOperationService.h"
#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Palette.h"
#include "Views/Common/PermissionGuideView.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/SearchWindow/BookmarksSidebarView.h"
#include "Views/SearchWindow/EmptyStateView.h"
#include "Views/SearchWindow/FilterPanelView.h"
#include "Views/SearchWindow/NoResultsView.h"
#include "Views/SearchWindow/ResultListView.h"
#include "Views/SearchWindow/SearchBarView.h"
#include "Views/SearchWindow/SearchTextField.h"
#include "Views/SearchWindow/StatusBarView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zs {

// Decides the page from four plain values. An active filter counts as a search even with an empty
// query, and an empty query without a filter gives the start page whatever results are still held.
SearchContent searchContentFor(const QString& queryText, bool filterActive, bool resultsEmpty,
                               bool isSearching)
{
    if (queryText.isEmpty() && !filterActive) {
        return SearchContent::start;
    }
    // Only a finished search may report nothing found. While "abc" is still being searched with no
    // hits yet, the result list stays up, so the no-results page does not flash by.
    if (resultsEmpty && !isSearching) {
        return SearchContent::noResults;
    }
    return SearchContent::results;
}

namespace {

// A stack as large as the page it shows. QStackedWidget asks for the room of its largest
// page, so the no-result view's height would be taken from the filter panel while the
// list is up, squeezing its rows together. It also gives way to the panel above it down
// to no height at all: at the smallest window the filter panel keeps its own height and
// the page shows what fits (the no-result page scrolls).
class CurrentPageStack final : public QStackedWidget {
public:
    explicit CurrentPageStack(QWidget* parent) : QStackedWidget(parent)
    {
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        return currentWidget() != nullptr ? currentWidget()->sizeHint() : QSize();
    }
    QSize minimumSizeHint() const override
    {
        return {currentWidget() != nullptr ? currentWidget()->minimumSizeHint().width() : 0, 0};
    }
};

// `page` in a frameless scroll area of its own background: never cut off, however
// little room the panel leaves it, and centred as before when it fits.
QWidget* scrolledPage(QWidget* page, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    fillBackground(area->viewport(), ZT::zt().background);
    return area;
}

} // namespace

bool firstIndexRunning(const IndexStatus& status)
{
    return status.state != IndexStatus::State::error && !status.lastIndexDate &&
           status.totalFiles == 0 &&
           (status.state == IndexStatus::State::indexing || status.processedFiles > 0);
}

SearchView::SearchView(SearchViewModel& searchVM, BookmarkViewModel& bookmarkVM,
                       const IndexStatusStore& indexStatus, UserDefaults& defaults,
                       Services services, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_vm(searchVM), m_bookmarks(bookmarkVM), m_defaults(defaults),
      m_services(std::move(services)), m_onClose(std::move(onClose))
{
    if (!m_services.preview) {
        m_services.preview = [](const QByteArray&) {};
    }
    if (!m_services.open) {
        m_services.open = [this](const QByteArray& path) {
            m_services.files->open(path, window());
        };
    }
    if (!m_services.fullFileAccess) {
        m_services.fullFileAccess = [] { return fullFileAccessGranted(); };
    }
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);

    const ZT& zt = ZT::zt();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new SearchBarView(m_vm, *m_services.notifications, defaultTypeChips(), this);
    column->addWidget(m_bar);
    // A click on the background gives the focus to the field, never to the view
    // itself, where typed keys would be lost.
    setFocusProxy(m_bar->searchField());

    // The filter panel and its separator slide in as one box.
    m_filterBox = new QWidget(this);
    auto* filterColumn = new QVBoxLayout(m_filterBox);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(0);
    m_filters = new FilterPanelView(m_vm, m_filterBox);
    filterColumn->addWidget(m_filters);
    filterColumn->addWidget(separatorLine(Qt::Horizontal, zt.separator, m_filterBox));
    m_filterBox->setMaximumHeight(0);
    m_filterBox->hide();
    column->addWidget(m_filterBox);
    m_filterAnimation = new QPropertyAnimation(m_filterBox, "maximumHeight", this);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebarBox = new QWidget(this);
    auto* sidebarRow = new QHBoxLayout(m_sidebarBox);
    sidebarRow->setContentsMargins(0, 0, 0, 0);
    sidebarRow->setSpacing(0);
    m_sidebar = new BookmarksSidebarView(
        m_bookmarks, m_vm,
        [this](const SearchBookmark& bookmark) { applyBookmark(bookmark.query, bookmark.filter); },
        m_sidebarBox);
    m_sidebar->setFixedWidth(kSidebarWidth);
    sidebarRow->addWidget(m_sidebar);
    sidebarRow->addWidget(separatorLine(Qt::Vertical, zt.separator, m_sidebarBox));
    m_sidebarBox->setMaximumWidth(0);
    m_sidebarBox->hide();
    row->addWidget(m_sidebarBox);
    m_sidebarAnimation = new QPropertyAnimation(m_sidebarBox, "maximumWidth", this);

    m_stack = new CurrentPageStack(this);
    m_start = new EmptyStateView(
        m_vm, m_bookmarks, [this](const QString& text) { m_vm.setQueryText(text); },
        [this](const BookmarkChip& chip) { applyBookmark(chip.query, chip.filter); }, m_stack);
    m_noResults = new NoResultsView(m_vm);
    m_noResultsPage = scrolledPage(m_noResults, m_stack);
    ResultListActions actions;
    actions.onSortChange = [this](SortField field) { m_vm.updateSort(field); };
    actions.onOpenFile = [this](const SearchResult& result) {
        m_services.open(result.record.path);
    };
    actions.onPreview = [this](const SearchResult& result) {
        m_previewPath = result.record.path;
        m_services.preview(result.record.path);
    };
    actions.onDelete = [this](const QList<SearchResult>& results) {
        // One file after the other, each failure with its alert; only the files that
        // went leave the list, and a file that stayed keeps its row and selection.
        m_vm.removeResults(m_services.files->moveToTrash(results, window()));
    };
    actions.onLoadMore = [this] { m_vm.loadMore(); };
    actions.onLeaveUpwards = [this] { m_bar->searchField()->setFocus(Qt::OtherFocusReason); };
    actions.onTypeIntoField = [this](QKeyEvent* key) {
        // The key continues the query where it ends, whatever was selected in it.
        SearchTextField* field = m_bar->searchField();
        field->setFocus(Qt::OtherFocusReason);
        field->deselect();
        field->end(false);
        QCoreApplication::sendEvent(field, key);
    };
    m_list = new ResultListView(m_vm, *m_services.files, std::move(actions), m_stack);
    m_stack->addWidget(m_start);
    m_stack->addWidget(m_noResultsPage);
    m_stack->addWidget(m_list);
    row->addWidget(m_stack, 1);
    column->addLayout(row, 1);

    column->addWidget(separatorLine(Qt::Horizontal, zt.separator, this));
    m_status = new StatusBarView(
        m_vm, indexStatus, [this](SortField field) { m_vm.updateSort(field); }, this);
    column->addWidget(m_status);

    connect(m_bar, &SearchBarView::showFiltersChanged, this,
            [this](bool show) { slide(m_filterBox, m_filterAnimation, show, false); });
    connect(m_bar, &SearchBarView::showBookmarksChanged, this,
            [this](bool show) { slide(m_sidebarBox, m_sidebarAnimation, show, true); });
    for (auto signal : {&SearchViewModel::queryTextChanged, &SearchViewModel::filterChanged,
                        &SearchViewModel::resultsChanged, &SearchViewModel::isSearchingChanged}) {
        connect(&m_vm, signal, this, &SearchView::refreshContent);
    }
    connect(&indexStatus, &IndexStatusStore::changed, this, &SearchView::indexStatusChanged);
    indexStatusChanged(indexStatus.value());
    refreshContent();
    // Tab from the field goes to the rows first.
    setTabOrder(m_bar->searchField(), m_list->itemView());
    // Space on a button of the view previews instead of pressing the button, and Down
    // and Return in the field reach the rows; the filter sees them before the widget.
    qApp->installEventFilter(this);
}

SearchView::~SearchView()
{
    // qApp is null once the application object is gone, which can happen before this view is
    // destroyed.
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

// Reads the bar's flag, which changes at the click, so it already gives the new state while the
// slide is still running.
bool SearchView::showsFilters() const
{
    return m_bar->showFilters();
}
bool SearchView::showsBookmarks() const
{
    return m_bar->showBookmarks();
}

void SearchView::refreshContent()
{
    m_content = searchContentFor(m_vm.queryText(), m_vm.filter().isActive(),
                                 m_vm.results().isEmpty(), m_vm.isSearching());
    QWidget* shown = m_content == SearchContent::start       ? static_cast<QWidget*>(m_start)
                     : m_content == SearchContent::noResults ? m_noResultsPage
                                                             : static_cast<QWidget*>(m_list);
    if (m_stack->currentWidget() != shown) {
        m_stack->setCurrentWidget(shown);
    }
}

// Opens or closes a box by animating its maximum size. A slide reversed midway starts from the
// size reached so far, because the current limit is read after the stop.
void SearchView::slide(QWidget* box, QPropertyAnimation* animation, bool show, bool horizontal)
{
    animation->stop();
    // The sidebar's full width is known, plus one for the separator beside it; the filter panel's
    // height depends on its content and is asked for each time.
    const int full = horizontal ? kSidebarWidth + 1 : box->sizeHint().height();
    const int now = horizontal ? box->maximumWidth() : box->maximumHeight();
    if (show) {
        // Must come before the animation, since a hidden widget gets no space in the layout
        // however large its limit is.
        box->show();
    }
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // If the panel itself is not on screen, the box is not visible even after show(), and the
    // slide starts from zero.
    animation->setStartValue(box->isVisible() ? now : 0);
    animation->setEndValue(show ? full : 0);
    // Drops the handler of the previous slide. Otherwise handlers would pile up, and one left from
    // a closing slide would hide the box at the end of the next opening.
    disconnect(animation, &QPropertyAnimation::finished, nullptr, nullptr);
    // The box is hidden only at the end, so its content stays visible while it closes. The sidebar
    // keeps its width limit after opening; only the filter box has its limit lifted.
    connect(animation, &QPropertyAnimation::finished, box, [box, show, horizontal, full] {
        if (!show) {
            box->hide();
        } else if (!horizontal) {
            // Let the panel follow its own height once it is in (fonts, wrapping).
            box->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        Q_UNUSED(full);
    });
    animation->start();
}

// Shared by the sidebar and the chips of the start page. In the second case the sidebar may be
// closed already, and then the last call announces nothing.
void SearchView::applyBookmark(const QString& query, const SearchFilter& filter)
{
    m_vm.setQueryText(query);
    m_vm.setFilter(filter);
    m_bar->setShowBookmarks(false);
}

// Previews the first selected result, or the first result of all when nothing is selected. With no
// results the key does nothing.
void SearchView::handleSpaceKey()
{
    const QList<SearchResult> selected = m_vm.selectedResults();
    SearchResult target;
    if (!selected.isEmpty()) {
        target = selected.first();
    } else if (m_vm.results().isEmpty()) {
        return;
    } else {
        target = m_vm.results().first();
        // The fallback row is selected as well, so the list shows which file is being previewed.
        m_vm.setSelectedIDs({target.record.id});
    }
    m_services.preview(target.record.path);
}

void SearchView::indexStatusChanged(const IndexStatus& status)
{
    m_noResults->setFirstIndexRunning(firstIndexRunning(status));
    const bool ended =
        m_indexState == IndexStatus::State::indexing && status.state == IndexStatus::State::idle;
    m_indexState = status.state;
    if (ended && m_content != SearchContent::start) {
        m_vm.performSearch();
    }
}

void SearchView::startNewQuery()
{
    SearchTextField* field = m_bar->searchField();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void SearchView::openFromField()
{
    const QList<SearchResult> results = m_vm.results();
    if (results.isEmpty())
        return;
    const QList<SearchResult> selected = m_vm.selectedResults();
    m_services.open(selected.isEmpty() ? results.first().record.path
                                       : selected.first().record.path);
}

// Escape works in two steps: a remembered preview path is cleared first, and only a press without
// one calls m_onClose. The key is accepted in both cases, so it does not travel on to a parent.
void SearchView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_previewPath) {
            m_previewPath.reset();
        } else if (m_onClose) {
            m_onClose();
        }
        event->accept();
        return;
    case Qt::Key_Space:
        // Reached only when no text field took the key.
        handleSpaceKey();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool SearchView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_bar->searchField()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain =
            key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && key->key() == Qt::Key_Down && m_stack->currentWidget() == m_list) {
            m_list->enterFromAbove();
            return true;
        }
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            openFromField();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
            button != nullptr && isAncestorOf(button) && button->window() == window()) {
            if (event->type() == QEvent::KeyPress) {
                handleSpaceKey();
            }
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startNewQuery();
    checkPermissions();
}

// Offers the guide at most once, and only without full file access. A missing key counts as not
// shown yet. With access granted the key is left alone, so the guide can still appear if access is
// lost later.
void SearchView::checkPermissions()
{
    if (m_services.fullFileAccess()) {
        return;
    }
    if (m_defaults.boolean(permissionGuideShownKey()).value_or(false)) {
        return;
    }
    // Stored before the guide opens, so a further show event meanwhile does not create a second
    // one.
    m_defaults.setBoolean(permissionGuideShownKey(), true);
    m_guide = new PermissionGuideView(window());
    m_guide->setAttribute(Qt::WA_DeleteOnClose);
    // Opened once the panel is on screen and active: a sheet opened while the panel is
    // still being shown is placed against a window that has no place yet, and the
    // panel's own activation then stacks it under the panel, where it blocks the panel
    // unseen.
    QTimer::singleShot(0, m_guide, [guide = m_guide] {
        if (guide) {
            guide->open();
            guide->raise();
            guide->activateWindow();
        }
    });
}

void SearchView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // Fills the whole area, so places no child paints over show the theme's background.
    painter.fillRect(rect(), ZT::zt().background);
}

} // namespace zs
