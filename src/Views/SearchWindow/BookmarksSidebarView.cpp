/*
 * Draws the bookmarks sidebar and turns what the user does in it into calls on the bookmark view
 * model. The tree is a copy of the model's categories and bookmarks: rebuild() fills it from
 * scratch whenever the model reports a change, and clicks, drags and menus don't edit it
 * themselves. A drag is packed as a category id plus row offsets, checked against the section
 * under the pointer on each move, and ends as a move request which the sidebar hands to the model.
 * Sheets and menus are held through guarded pointers, since they can be destroyed independently of
 * the sidebar.
 */
#include "Views/SearchWindow/BookmarksSidebarView.h"

#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/BookmarkSheets.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace zs {

namespace {

// A flat button showing only a symbol (and maybe a text), with no frame or fill.
QToolButton* plainButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The menu-indicator rule removes the arrow Qt draws on a button that has a menu, as the
    // "ellipsis" button of a section header does.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"
                       "QToolButton::menu-indicator { image: none; width: 0px; }"));
    return button;
}

// Shared by the painted rows and the section header widgets, so category names and bookmark names
// start at the same x.
constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 4; // the button's 2 plus the list row's own inset

// Draws one bookmark: its name at 12 px and its summary at 10 px below, one line each.
class BookmarkRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // An index without a parent is a section header, with a fixed height of 26. A bookmark row is
    // its two text lines, the 2 px between them and the padding above and below: with lines of 15
    // and 13 px that is 15 + 2 + 13 + 8 = 38. paint() uses the same metrics and gap, so the two
    // must change together.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.parent().isValid())
            return {option.rect.width(), 26};
        const int height = lineMetrics(pixelFont(12)).height() + 2 +
                           lineMetrics(pixelFont(10)).height() + 2 * kRowPaddingY;
        return {option.rect.width(), height};
    }

    // Paints the whole row without calling the base class, so the style adds no selection bar or
    // text of its own.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!index.parent().isValid())
            return; // headers are widgets of their own
        const auto bookmark =
            index.data(BookmarkSectionList::kBookmarkRole).value<SearchBookmark>();
        const ZT& zt = ZT::zt();
        // The view uses one painter for many rows, so the pen, brush, font and render hint set
        // here are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF background = QRectF(option.rect).adjusted(4, 1, -4, -1);
        // Selection is tested first, so a selected row under the mouse keeps the selection colour.
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(zt.selectedBackground);
            painter->drawRoundedRect(background, 5, 5);
        } else if (option.state & QStyle::State_MouseOver) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(zt.hoverBackground);
            painter->drawRoundedRect(background, 5, 5);
        }
        // The bottom is not inset because both lines are placed from the top, and only left, top
        // and width are used below.
        const QRect text = option.rect.adjusted(kRowPaddingX, kRowPaddingY, -kRowPaddingX, 0);
        const QFont nameFont = pixelFont(12);
        const QFont summaryFont = pixelFont(10);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics summaryMetrics(summaryFont);
        painter->setFont(nameFont);
        painter->setPen(zt.textPrimary);
        const int nameLine = lineMetrics(nameFont).height();
        drawTextLine(*painter, QRect(text.left(), text.top(), text.width(), nameLine),
                     Qt::AlignLeft,
                     nameMetrics.elidedText(bookmark.name, Qt::ElideRight, text.width()));
        painter->setFont(summaryFont);
        painter->setPen(zt.textTertiary);
        const int summaryTop = text.top() + nameLine + 2;
        drawTextLine(
            *painter,
            QRect(text.left(), summaryTop, text.width(), lineMetrics(summaryFont).height()),
            Qt::AlignLeft,
            summaryMetrics.elidedText(bookmark.displayDescription(), Qt::ElideRight, text.width()));
        painter->restore();
    }
};

} // namespace

// ---- BookmarkSectionList ------------------------------------------------------------

BookmarkSectionList::BookmarkSectionList(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(0);
    // The user can't fold sections: there is no arrow, and neither click nor double click expands.
    // rebuild() therefore has to expand each section itself.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDropIndicatorShown(false); // drawn here, between rows only
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicking a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new BookmarkRowDelegate(this));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; }"));
    // Section headers are items too, so a click only counts when the item has a parent.
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item->parent() != nullptr)
            emit bookmarkChosen(item->data(0, kBookmarkRole).value<SearchBookmark>());
    });
}

// Returns null, which startDrag() takes as "no drag", for an empty list, for a section header and
// for rows from different sections. Otherwise it writes the category id and then the offsets, the
// order in which readDragged() reads them back.
QMimeData* BookmarkSectionList::mimeData(const QList<QTreeWidgetItem*>& rows) const
{
    if (rows.isEmpty() || rows.first()->parent() == nullptr)
        return nullptr;
    QTreeWidgetItem* section = rows.first()->parent();
    QList<int> offsets;
    for (QTreeWidgetItem* row : rows) {
        if (row->parent() != section)
            return nullptr;
        // The offset is the row's place among its section's children, which is the bookmark's
        // position in the category because rebuild() adds rows in the model's order.
        offsets << section->indexOfChild(row);
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << section->data(0, kCategoryRole).toUuid() << offsets;
    auto* mime = new QMimeData;
    mime->setData(mimeType(), bytes);
    return mime;
}

// Unpacks what mimeData() wrote. Missing data, another format or a stream that ends early gives no
// value, so callers need no further check of the format. Going through a set drops repeated
// offsets and their order.
std::optional<BookmarkSectionList::DraggedRows>
BookmarkSectionList::readDragged(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(mimeType()))
        return std::nullopt;
    QDataStream in(data->data(mimeType()));
    DraggedRows dragged;
    QList<int> offsets;
    in >> dragged.categoryID >> offsets;
    // The status is checked once after both reads, since a failed read leaves the stream in its
    // error state.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    dragged.rows = QSet<int>(offsets.cbegin(), offsets.cend());
    return dragged;
}

// Turns a pointer position into an insertion offset from 0 to the section's row count. In a
// section of three rows, the upper half of row 1 gives 1 with the line at the row's top, its lower
// half gives 2 with the line at its bottom, and the space below the last row gives 3.
std::optional<BookmarkSectionList::DropTarget>
BookmarkSectionList::dropTarget(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (item == nullptr) {
        // Below the last row: the end of the last section.
        if (topLevelItemCount() == 0)
            return std::nullopt;
        QTreeWidgetItem* last = topLevelItem(topLevelItemCount() - 1);
        // A last section without bookmarks ends at its header, so the drop goes to offset 0 just
        // below it.
        const QTreeWidgetItem* bottom =
            last->childCount() > 0 ? last->child(last->childCount() - 1) : last;
        const QRect rect = visualItemRect(bottom);
        // A position that hits no item yet lies above the end of the last row is not below the
        // list, so it is no target.
        if (pos.y() < rect.bottom())
            return std::nullopt;
        return DropTarget{topLevelItemCount() - 1, last->childCount(), rect.bottom()};
    }
    // On a header the drop goes before the section's first row.
    if (item->parent() == nullptr)
        return DropTarget{indexOfTopLevelItem(item), 0, visualItemRect(item).bottom()};
    const QRect rect = visualItemRect(item);
    const int row = item->parent()->indexOfChild(item);
    const bool above = pos.y() < rect.center().y();
    return DropTarget{indexOfTopLevelItem(item->parent()), above ? row : row + 1,
                      above ? rect.top() : rect.bottom()};
}

// The one test for both moving and dropping: the data must be readable, the position must name a
// target, and that target's section must have the category the rows came from. This is what keeps
// rows within their section.
std::optional<BookmarkSectionList::DropTarget>
BookmarkSectionList::acceptableTarget(const QDropEvent* event) const
{
    const auto dragged = readDragged(event->mimeData());
    const auto target = dropTarget(event->position().toPoint());
    if (!dragged || !target)
        return std::nullopt;
    if (topLevelItem(target->section)->data(0, kCategoryRole).toUuid() != dragged->categoryID)
        return std::nullopt;
    return target;
}

// Replaces the base class's drag, which would carry out the move on the items itself. Here the
// rows stay in place until the model's change rebuilds the list.
void BookmarkSectionList::startDrag(Qt::DropActions)
{
    const QList<QTreeWidgetItem*> rows = selectedItems();
    QMimeData* mime = mimeData(rows);
    if (mime == nullptr)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(mime);
    const QRect rect = visualItemRect(rows.first());
    drag->setPixmap(viewport()->grab(rect));
    // The hot spot is the pointer's place within the row, so the picture stays under the pointer
    // where it was grabbed: a pointer at (50, 110) over a row starting at (0, 100) gives (50, 10).
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    // The drop itself asks the view model to move; nothing is removed here afterwards.
    drag->exec(Qt::MoveAction);
}

// Looks only at the data, not the position. Qt sends move events only after the enter event is
// accepted, and dragMoveEvent() then judges each position.
void BookmarkSectionList::dragEnterEvent(QDragEnterEvent* event)
{
    if (readDragged(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BookmarkSectionList::dragMoveEvent(QDragMoveEvent* event)
{
    const auto target = acceptableTarget(event);
    // -1 means no line, so moving from a valid position to a refused one also erases the old line.
    m_dropLineY = target ? target->lineY : -1;
    viewport()->update();
    if (target) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BookmarkSectionList::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropLineY = -1;
    viewport()->update();
    event->accept();
}

void BookmarkSectionList::dropEvent(QDropEvent* event)
{
    // Cleared before the target is checked, so the line disappears after a refused drop too.
    m_dropLineY = -1;
    viewport()->update();
    const auto target = acceptableTarget(event);
    if (!target) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Reading again can't fail here, because acceptableTarget() gives a target only when the same
    // data was readable. The signal carries an id and offsets rather than items, which a rebuild
    // would delete.
    const auto dragged = readDragged(event->mimeData());
    emit moveRequested(dragged->categoryID, dragged->rows, target->destination);
}

void BookmarkSectionList::paintEvent(QPaintEvent* event)
{
    // The rows are painted first, so the drop line lies on top of them.
    QTreeWidget::paintEvent(event);
    if (m_dropLineY < 0)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(ZT::zt().accent, 2));
    painter.drawLine(8, m_dropLineY, viewport()->width() - 8, m_dropLineY);
}

// ---- BookmarksSidebarView -----------------------------------------------------------

BookmarksSidebarView::BookmarksSidebarView(BookmarkViewModel& bookmarks, SearchViewModel& search,
                                           OnSelect onSelect, QWidget* parent)
    : QWidget(parent), m_bookmarks(bookmarks), m_search(search), m_onSelect(std::move(onSelect))
{
    const ZT& zt = ZT::zt();
    fillBackground(this, zt.secondaryBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    auto* title = new QLabel(QStringLiteral("书签"), this);
    title->setFont(pixelFont(12, QFont::DemiBold));
    setForeground(title, zt.textSecondary);
    header->addWidget(title);
    header->addStretch();
    m_newBookmark = plainButton(this);
    m_newBookmark->setIcon(tintedSymbolIcon(QStringLiteral("plus"), 11, zt.textSecondary));
    m_newBookmark->setIconSize(QSize(11, 11));
    m_newBookmark->setToolTip(QStringLiteral("新建书签"));
    connect(m_newBookmark, &QToolButton::clicked, this, [this] { openNewBookmarkSheet(); });
    header->addWidget(m_newBookmark);
    layout->addLayout(header);
    layout->addWidget(separatorLine(Qt::Horizontal, zt.separator, this));

    m_list = new BookmarkSectionList(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &BookmarksSidebarView::showRowMenu);
    connect(m_list, &BookmarkSectionList::moveRequested, this,
            [this](const QUuid& category, const QSet<int>& from, int to) {
                m_bookmarks.moveBookmarks(from, to, category);
            });
    connect(m_list, &BookmarkSectionList::bookmarkChosen, this,
            [this](const SearchBookmark& bookmark) {
                // An empty std::function throws when called, so a sidebar made without a callback
                // ignores the click.
                if (m_onSelect)
                    m_onSelect(bookmark);
            });
    // The stretch gives the list all spare height and keeps the footer at the bottom.
    layout->addWidget(m_list, 1);
    layout->addWidget(separatorLine(Qt::Horizontal, zt.separator, this));

    m_newCategory = plainButton(this);
    m_newCategory->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newCategory->setIcon(
        tintedSymbolIcon(QStringLiteral("folder.badge.plus"), 11, zt.textSecondary));
    m_newCategory->setIconSize(QSize(11, 11));
    m_newCategory->setText(QStringLiteral("新建分类"));
    m_newCategory->setFont(pixelFont(10));
    setForeground(m_newCategory, zt.textSecondary);
    connect(m_newCategory, &QToolButton::clicked, this,
            [this] { m_bookmarks.addCategory(QStringLiteral("新分类")); });
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 8, 8, 8);
    footer->addWidget(m_newCategory);
    footer->addStretch();
    layout->addLayout(footer);

    // Either signal leads to a full rebuild, which also resets the selection. The call at the end
    // of the constructor does the first fill.
    connect(&m_bookmarks, &BookmarkChipSource::bookmarksChanged, this,
            &BookmarksSidebarView::rebuild);
    connect(&m_bookmarks, &BookmarkViewModel::categoriesChanged, this,
            &BookmarksSidebarView::rebuild);
    rebuild();
}

BookmarksSidebarView::~BookmarksSidebarView() = default;

QWidget* BookmarksSidebarView::sectionHeader(const BookmarkCategory& category)
{
    const ZT& zt = ZT::zt();
    // Made without a parent because setItemWidget() in rebuild() gives it to the tree.
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(kRowPaddingX, 6, kRowPaddingX, 2);
    auto* name = new QLabel(category.name, widget);
    // A category name is the user's text, and plain format shows something like "<b>" literally
    // instead of as markup.
    name->setTextFormat(Qt::PlainText);
    name->setFont(pixelFont(10));
    setForeground(name, zt.textTertiary);
    row->addWidget(name, 1);
    if (!category.isUncategorized()) {
        auto* more = plainButton(widget);
        more->setIcon(tintedSymbolIcon(QStringLiteral("ellipsis"), 9, zt.textTertiary));
        more->setIconSize(QSize(9, 9));
        more->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(more);
        // The actions capture the id by value, as `category` is a reference that need not last
        // until the menu is used.
        const QUuid id = category.id;
        connect(menu->addAction(QStringLiteral("重命名")), &QAction::triggered, this, [this, id] {
            // Looks the category up when the action fires, so the sheet starts with the current
            // name. If the id is no longer there, nothing opens.
            for (const BookmarkCategory& c : m_bookmarks.categories()) {
                if (c.id == id) {
                    openRenameSheet(c);
                    return;
                }
            }
        });
        connect(menu->addAction(QStringLiteral("删除分类")), &QAction::triggered, this,
                [this, id] { m_bookmarks.deleteCategory(id); });
        more->setMenu(menu);
        m_categoryMenus.insert(id, menu);
        row->addWidget(more);
    }
    return widget;
}

void BookmarksSidebarView::rebuild()
{
    // Header widgets (and their menus) are deleted later by the view, so a menu whose
    // action led here is still alive while that action returns.
    m_categoryMenus.clear();
    m_list->clear();
    for (const BookmarkCategory& category : m_bookmarks.categories()) {
        auto* section = new QTreeWidgetItem(m_list);
        // Enabled only: a header can be neither selected nor dragged.
        section->setFlags(Qt::ItemIsEnabled);
        section->setData(0, BookmarkSectionList::kCategoryRole, category.id);
        m_list->setItemWidget(section, 0, sectionHeader(category));
        for (const SearchBookmark& bookmark : m_bookmarks.bookmarks(category.id)) {
            auto* row = new QTreeWidgetItem(section);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            row->setData(0, BookmarkSectionList::kBookmarkRole, QVariant::fromValue(bookmark));
            // The delegate shortens long names, so the full name is available as a tool tip.
            row->setToolTip(0, bookmark.name);
        }
        section->setExpanded(true);
    }
}

QMenu* BookmarksSidebarView::categoryMenu(const QUuid& categoryID) const
{
    return m_categoryMenus.value(categoryID);
}

QMenu* BookmarksSidebarView::rowMenu(const QUuid& bookmarkID)
{
    // At most one row menu exists. It is kept after use, because popup() returns while the menu is
    // still open, and deleted at the next call or with the sidebar. The guarded pointer makes the
    // first delete a no-op.
    delete m_rowMenu;
    m_rowMenu = new QMenu(this);
    connect(m_rowMenu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            [this, bookmarkID] { m_bookmarks.deleteBookmark(bookmarkID); });
    return m_rowMenu;
}

void BookmarksSidebarView::showRowMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_list->itemAt(pos);
    // Empty space and section headers have no row menu.
    if (item == nullptr || item->parent() == nullptr)
        return;
    const auto bookmark = item->data(0, BookmarkSectionList::kBookmarkRole).value<SearchBookmark>();
    rowMenu(bookmark.id)->popup(m_list->viewport()->mapToGlobal(pos));
}

AddBookmarkSheet* BookmarksSidebarView::openNewBookmarkSheet()
{
    // The sheet shows the model's pending search, so that search must be set before the sheet is
    // made.
    m_bookmarks.prepareNew(m_search);
    // The pointer is null once an earlier sheet has deleted itself, so only one that still exists
    // is closed.
    if (m_addSheet)
        m_addSheet->close();
    m_addSheet = new AddBookmarkSheet(m_bookmarks, window());
    m_addSheet->open();
    return m_addSheet;
}

RenameCategorySheet* BookmarksSidebarView::openRenameSheet(const BookmarkCategory& category)
{
    // The old sheet is closed before the new category is stored. Its finished signal runs the
    // handler below while m_renameSheet still points to it and clears m_editingCategory, which
    // would wipe the new value if that were set first.
    if (m_renameSheet)
        m_renameSheet->close();
    m_editingCategory = category;
    const QUuid id = category.id;
    // The sheet may outlive this sidebar (it belongs to the window); the view model
    // lives as long as the program.
    m_renameSheet = new RenameCategorySheet(
        category.name,
        [vm = &m_bookmarks, id](const QString& name) { vm->renameCategory(id, name); }, window());
    RenameCategorySheet* sheet = m_renameSheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet may clear the state, so a late signal from a replaced one leaves
        // the newer category alone.
        if (m_renameSheet == sheet)
            m_editingCategory.reset();
    });
    sheet->open();
    return sheet;
}

} // namespace zs
