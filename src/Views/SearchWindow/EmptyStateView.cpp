/*
 * Builds a scrollable page of clickable rows and chips, or a hint when there is nothing to list.
 * Both change signals lead to rebuild(), which discards the old page and creates a new one from
 * the current lists rather than updating widgets in place. A click runs the stored callback with
 * the value captured when its row or chip was made; without a callback from the caller, the
 * constructor supplies one that writes to the search view model.
 */
#include "Views/SearchWindow/EmptyStateView.h"

#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/FlowLayout.h"
#include "Views/SearchWindow/RecentSearchRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zs {

namespace {

QLabel* sectionHeader(const QString& title, QWidget* parent)
{
    auto* header = new QLabel(title, parent);
    header->setFont(pixelFont(11, QFont::DemiBold));
    setForeground(header, ZT::zt().textTertiary);
    // The left inset of 16 matches the chip flow's, so the title lines up with the chips below it.
    header->setContentsMargins(16, 16, 16, 6);
    return header;
}

QWidget* hint(QWidget* parent)
{
    const ZT& zt = ZT::zt();
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 60, 16, 0);
    stack->setSpacing(12);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(tintedSymbol(QStringLiteral("magnifyingglass"), 48, zt.textTertiary,
                                   box->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("输入关键词搜索文件"), box);
    title->setFont(pixelFont(15));
    setForeground(title, zt.textSecondary);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);
    auto* detail = new QLabel(QStringLiteral("支持文件名、通配符（* ?）、正则（r:...）"), box);
    detail->setFont(pixelFont(12));
    setForeground(detail, zt.textTertiary);
    detail->setAlignment(Qt::AlignCenter);
    stack->addWidget(detail);
    return box;
}

} // namespace

EmptyStateView::EmptyStateView(SearchViewModel& searchVM, const BookmarkChipSource& bookmarks,
                               std::function<void(const QString&)> onSelectRecent,
                               std::function<void(const BookmarkChip&)> onSelectBookmark,
                               QWidget* parent)
    : QScrollArea(parent), m_vm(searchVM), m_bookmarks(bookmarks),
      m_onSelectRecent(std::move(onSelectRecent)), m_onSelectBookmark(std::move(onSelectBookmark))
{
    // Filled in here so that the click handlers can call both callbacks without testing them;
    // calling an empty std::function throws.
    if (!m_onSelectRecent)
        m_onSelectRecent = [this](const QString& text) { m_vm.setQueryText(text); };
    if (!m_onSelectBookmark) {
        m_onSelectBookmark = [this](const BookmarkChip& bookmark) {
            m_vm.setQueryText(bookmark.query);
            m_vm.setFilter(bookmark.filter);
        };
    }
    setFrameShape(QFrame::NoFrame);
    // A click on a row or chip must leave keyboard focus in the search field; a scroll
    // area that takes click focus would catch it on its way up.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fillBackground(viewport(), ZT::zt().background);
    fillBackground(this, ZT::zt().background);

    connect(&m_vm, &SearchViewModel::recentSearchesChanged, this, &EmptyStateView::rebuild);
    connect(&m_bookmarks, &BookmarkChipSource::bookmarksChanged, this, &EmptyStateView::rebuild);
    // The signals report later changes only, so the first page is built here.
    rebuild();
}

void EmptyStateView::rebuild()
{
    const ZT& zt = ZT::zt();
    const QStringList recent = m_vm.recentSearches();
    // mid() holds the limit whatever the source returns: seven bookmarks become five, and three
    // stay three.
    const QList<BookmarkChip> top =
        m_bookmarks.firstBookmarks(kMaxBookmarkChips).mid(0, kMaxBookmarkChips);

    // The old content may be running the click that led here; let it finish first.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    // These point into the old page, which is about to be deleted, so the accessors must not hand
    // them out any more.
    m_recentRows.clear();
    m_chips.clear();

    // Created without a parent; setWidget() below makes the scroll area its owner.
    auto* content = new QWidget;
    fillBackground(content, zt.background);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    if (!recent.isEmpty()) {
        stack->addWidget(sectionHeader(QStringLiteral("最近搜索"), content));
        for (const QString& text : recent) {
            auto* row = new RecentSearchRow(text, content);
            stack->addWidget(row);
            m_recentRows.append(row);
            // `text` is captured by value because the click comes after the loop variable is gone.
            connect(row, &QAbstractButton::clicked, this, [this, text] { m_onSelectRecent(text); });
        }
        QColor line = zt.separator;
        line.setAlphaF(0.5f);
        stack->addSpacing(8);
        stack->addWidget(separatorLine(Qt::Horizontal, line, content));
        stack->addSpacing(8);
    }

    if (!top.isEmpty()) {
        stack->addWidget(sectionHeader(QStringLiteral("常用书签"), content));
        auto* chipBox = new QWidget(content);
        auto* flow = new FlowLayout(8, chipBox);
        flow->setContentsMargins(16, 2, 16, 0);
        QColor dot = zt.accent;
        dot.setAlphaF(0.7f);
        for (const BookmarkChip& bookmark : top) {
            auto* chip = new CapsuleButton(bookmark.name, QMargins(12, 7, 12, 7), 14, chipBox);
            chip->setLook({zt.textSecondary, zt.chipBackground, pixelFont(12, QFont::Medium)});
            chip->setDot(10, dot, 8);
            // Set after the look, because the tool tip is decided by measuring the label in the
            // button's current font.
            chip->setMaximumTextWidth(kMaxChipTextWidth);
            flow->addWidget(chip);
            m_chips.append(chip);
            connect(chip, &QAbstractButton::clicked, this,
                    [this, bookmark] { m_onSelectBookmark(bookmark); });
        }
        stack->addWidget(chipBox);
    }

    // Each section is left out when its own list is empty, so the hint appears only on a page with
    // neither.
    m_showsHint = recent.isEmpty() && top.isEmpty();
    if (m_showsHint)
        stack->addWidget(hint(content));

    stack->addSpacing(20);
    // The resizable page grows to the viewport's height when its content is shorter; the stretch
    // takes up the spare room and keeps the sections at the top.
    stack->addStretch(1);
    setWidget(content);
}

} // namespace zs
