/*
 * Builds a two-pane page, categories on the left and bookmarks on the right, and keeps it in step
 * with a view model. A choice in the category list goes to the view model first; its change signal
 * then refills both lists, so the page stores no category of its own. The chosen bookmark is kept
 * here instead and decides whether the trash button shows. Rows carry an id, and bookmark rows
 * also a copy of the bookmark, which the delegate paints and the selection handler reads. Refills
 * run with the list's signals blocked, because selecting a row in code would otherwise pass for a
 * choice by the user.
 */
#include "Views/Settings/BookmarkSettingsView.h"

#include "ViewModels/BookmarkViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/BookmarkSheets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace zs {

namespace {

// Item data slots for the id and for the whole bookmark. They lie above Qt::UserRole, so they
// cannot clash with the roles Qt itself reads, such as the display text.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kBookmarkRole = Qt::UserRole + 2;

QLabel* paneHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(10));
    setForeground(label, ZT::zt().textSecondary);
    label->setContentsMargins(12, 12, 12, 4);
    return label;
}

QToolButton* plainSymbolButton(const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(tintedSymbolIcon(symbol, 16, color));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    return button;
}

// Draws no focus frame on a row that is not chosen: the list makes its first row
// current when it takes the focus, and a framed row reads as a choice never made.
class PlainFocusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Serves both lists: the base class calls it when it paints a category, and
    // BookmarkItemDelegate::paint() calls it for its background.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected))
            option->state &= ~QStyle::State_HasFocus;
    }
};

// A bookmark: the name at 13 px over its summary in the caption size, 2 px apart.
class BookmarkItemDelegate final : public PlainFocusDelegate {
public:
    using PlainFocusDelegate::PlainFocusDelegate;

    // The height is the two text lines, the 2 px gap and the 4 px margins that paint() leaves
    // above and below. With lines of 17 and 13 px that is 17 + 2 + 13 + 8 = 40. A change to the
    // spacing in paint() has to be made here too.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(),
                lineMetrics(pixelFont(13)).height() + 2 + lineMetrics(pixelFont(10)).height() + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Must follow initStyleOption(), which fills the text in from the item. Left empty, it
        // lets the style draw the background and selection alone.
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter,
                                            option.widget);
        const auto bookmark = index.data(kBookmarkRole).value<SearchBookmark>();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect text = option.rect.adjusted(8, 4, -8, -4);
        const QFont nameFont = pixelFont(13);
        const QFont summaryFont = pixelFont(10);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics summaryMetrics(summaryFont);
        painter->save();
        painter->setFont(nameFont);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The summary starts one name line and 2 px below the name: in a row at y = 0 with a 17 px
        // name line, at 4 + 17 + 2 = 23.
        const int nameLine = lineMetrics(nameFont).height();
        drawTextLine(*painter, QRect(text.left(), text.top(), text.width(), nameLine),
                     Qt::AlignLeft,
                     nameMetrics.elidedText(bookmark.name, Qt::ElideRight, text.width()));
        painter->setFont(summaryFont);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : ZT::zt().textSecondary);
        drawTextLine(
            *painter,
            QRect(text.left(), text.top() + nameLine + 2, text.width(),
                  lineMetrics(summaryFont).height()),
            Qt::AlignLeft,
            summaryMetrics.elidedText(bookmark.displayDescription(), Qt::ElideRight, text.width()));
        painter->restore();
    }
};

} // namespace

BookmarkSettingsView::BookmarkSettingsView(BookmarkViewModel& bookmarks, QWidget* parent)
    : QWidget(parent), m_vm(bookmarks)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    // Left: the categories.
    auto* left = new QWidget(m_splitter);
    left->setMinimumWidth(140);
    left->setMaximumWidth(180);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(paneHeader(QStringLiteral("分类"), left));
    m_categories = new QListWidget(left);
    m_categories->setSelectionMode(QAbstractItemView::SingleSelection);
    m_categories->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegate, so the list is made the parent and destroys
    // it.
    m_categories->setItemDelegate(new PlainFocusDelegate(m_categories));
    m_categories->setStyleSheet(QStringLiteral("QListWidget::item { padding: 3px 8px; }"));
    leftLayout->addWidget(m_categories, 1);
    leftLayout->addWidget(separatorLine(Qt::Horizontal, ZT::zt().separator, left));
    auto* leftBar = new QHBoxLayout;
    leftBar->setContentsMargins(8, 8, 8, 8);
    m_newCategory = plainSymbolButton(QStringLiteral("plus"), ZT::zt().textSecondary, left);
    leftBar->addWidget(m_newCategory);
    leftBar->addStretch();
    leftLayout->addLayout(leftBar);

    // Right: the bookmarks of the chosen category.
    auto* right = new QWidget(m_splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(paneHeader(QStringLiteral("书签"), right));
    m_bookmarkList = new QListWidget(right);
    m_bookmarkList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_bookmarkList->setFrameShape(QFrame::NoFrame);
    m_bookmarkList->setItemDelegate(new BookmarkItemDelegate(m_bookmarkList));
    m_bookmarkList->setContextMenuPolicy(Qt::CustomContextMenu);
    rightLayout->addWidget(m_bookmarkList, 1);
    rightLayout->addWidget(separatorLine(Qt::Horizontal, ZT::zt().separator, right));
    auto* rightBar = new QHBoxLayout;
    rightBar->setContentsMargins(8, 8, 8, 8);
    m_delete = plainSymbolButton(QStringLiteral("trash"), ZT::zt().red, right);
    m_delete->setVisible(false);
    rightBar->addWidget(m_delete);
    rightBar->addStretch();
    // Keeps the bar's height while the button is hidden.
    auto* barHolder = new QWidget(right);
    barHolder->setLayout(rightBar);
    // The 16 is the bar's top and bottom margin, 8 px each. A hidden button takes no room in a
    // layout, so without this minimum the list above would change height whenever a bookmark is
    // chosen or dropped.
    barHolder->setMinimumHeight(m_delete->sizeHint().height() + 16);
    rightLayout->addWidget(barHolder);

    m_splitter->addWidget(left);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The sizes act as weights when they do not fit the window: nearly all the width goes to the
    // right pane, while the left one stays within its limits of 140 to 180 px.
    m_splitter->setSizes({160, 100000});

    // Only passes the choice on; the lists follow when selectedCategoryIDChanged comes back. An
    // empty selection becomes nullopt, for which the right pane lists the bookmarks of all
    // categories.
    connect(m_categories, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_categories->selectedItems();
        m_vm.setSelectedCategoryID(
            chosen.isEmpty() ? std::nullopt
                             : std::optional<QUuid>(chosen.first()->data(kIdRole).toUuid()));
    });
    connect(m_bookmarkList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_bookmarkList->selectedItems();
        setSelectedBookmark(chosen.isEmpty()
                                ? std::nullopt
                                : std::optional<SearchBookmark>(
                                      chosen.first()->data(kBookmarkRole).value<SearchBookmark>()));
    });
    connect(m_bookmarkList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = m_bookmarkList->itemAt(pos);
        if (item == nullptr)
            return;
        // The position is relative to the list's viewport, hence that mapping. The menu works from
        // the id of the row under the pointer, not from m_selectedBookmark.
        rowMenu(item->data(kIdRole).toUuid())->popup(m_bookmarkList->viewport()->mapToGlobal(pos));
    });
    connect(m_newCategory, &QToolButton::clicked, this, [this] { openNewCategorySheet(); });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (!m_selectedBookmark)
            return;
        // Copied out first, so that the id stays valid whatever happens to m_selectedBookmark
        // while the deletion is being reported.
        const QUuid id = m_selectedBookmark->id;
        m_vm.deleteBookmark(id);
        setSelectedBookmark(std::nullopt);
    });

    connect(&m_vm, &BookmarkViewModel::categoriesChanged, this,
            &BookmarkSettingsView::rebuildCategories);
    connect(&m_vm, &BookmarkViewModel::selectedCategoryIDChanged, this, [this] {
        rebuildCategories();
        rebuildBookmarks();
    });
    connect(&m_vm, &BookmarkChipSource::bookmarksChanged, this,
            &BookmarkSettingsView::rebuildBookmarks);
    rebuildCategories();
    rebuildBookmarks();
}

BookmarkSettingsView::~BookmarkSettingsView() = default;

void BookmarkSettingsView::rebuildCategories()
{
    // Refilling the list is no choice of the user's: it must not touch the selection
    // kept in the view model.
    const QSignalBlocker blocker(m_categories);
    m_categories->clear();
    for (const BookmarkCategory& category : m_vm.categories()) {
        auto* item = new QListWidgetItem(category.name, m_categories);
        item->setData(kIdRole, category.id);
        // With no chosen category the comparison is false for each row and none is marked. The
        // second condition keeps the first match should an id occur twice.
        if (m_vm.selectedCategoryID() == category.id && m_categories->selectedItems().isEmpty())
            item->setSelected(true);
    }
}

void BookmarkSettingsView::rebuildBookmarks()
{
    const QSignalBlocker blocker(m_bookmarkList);
    m_bookmarkList->clear();
    for (const SearchBookmark& bookmark : m_vm.bookmarks(m_vm.selectedCategoryID())) {
        auto* item = new QListWidgetItem(m_bookmarkList);
        item->setData(kIdRole, bookmark.id);
        item->setData(kBookmarkRole, QVariant::fromValue(bookmark));
        item->setToolTip(bookmark.name);
        // Matched by id rather than by position, so the choice is found again after rows were
        // added, renamed or reordered. When the bookmark is not in this list no row is marked, and
        // m_selectedBookmark stays as it is.
        if (m_selectedBookmark && m_selectedBookmark->id == bookmark.id)
            item->setSelected(true);
    }
}

void BookmarkSettingsView::setSelectedBookmark(const std::optional<SearchBookmark>& bookmark)
{
    m_selectedBookmark = bookmark;
    m_delete->setVisible(bookmark.has_value());
    if (!bookmark) {
        // Unblocked, clearing the list would run the selection handler, which calls this method
        // again with nullopt.
        const QSignalBlocker blocker(m_bookmarkList);
        m_bookmarkList->clearSelection();
    }
}

QMenu* BookmarkSettingsView::rowMenu(const QUuid& bookmarkID)
{
    // A menu returned by an earlier call becomes invalid here. The QPointer is null when that menu
    // is already gone, and deleting null does nothing.
    delete m_rowMenu;
    m_rowMenu = new QMenu(this);
    // The id is captured by value, because the reference passed in may be gone by the time the
    // action is triggered.
    connect(m_rowMenu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            [this, bookmarkID] { m_vm.deleteBookmark(bookmarkID); });
    return m_rowMenu;
}

RenameCategorySheet* BookmarkSettingsView::openNewCategorySheet()
{
    if (m_newCategorySheet)
        m_newCategorySheet->close();
    // The callback holds a pointer to the view model, which therefore has to outlive the sheet as
    // well as this widget.
    m_newCategorySheet = new RenameCategorySheet(
        QString(),
        // The sheet belongs to the window and may outlive this tab.
        [vm = &m_vm](const QString& name) {
            if (!name.isEmpty())
                vm->addCategory(name);
        },
        window());
    m_newCategorySheet->open();
    return m_newCategorySheet;
}

} // namespace zs
