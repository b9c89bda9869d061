/*
 * Mirrors the search view model and the index status in a message on the left and a sort menu on
 * the right. Two refresh methods do all the updating: refreshMessage() recomputes the message from
 * the current values, and refreshSort() redoes the button's title, the menu's arrows and the
 * button's visibility. Change signals only trigger them and carry no data that is used, so their
 * order does not matter. A pick in the menu goes out through the callback and comes back as a sort
 * signal.
 */
#include "Views/SearchWindow/StatusBarView.h"

#include "Core/Index/IndexStatus.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/BusySpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace zs {

namespace {
QColor toneColor(StatusMessage::Tone tone)
{
    switch (tone) {
    case StatusMessage::Tone::danger:
        return ZT::zt().danger;
    case StatusMessage::Tone::secondary:
        return ZT::zt().textSecondary;
    case StatusMessage::Tone::tertiary:
        return ZT::zt().textTertiary;
    }
    // Covers a value outside the enumeration, which the switch lets through.
    return ZT::zt().textSecondary;
}
} // namespace

StatusBarView::StatusBarView(const SearchViewModel& searchVM, const IndexStatusStore& indexStatus,
                             std::function<void(SortField)> onSortChange, QWidget* parent)
    : QWidget(parent), m_vm(searchVM), m_indexStatus(indexStatus),
      m_onSortChange(std::move(onSortChange)), m_warningIcon(new QLabel(this)),
      m_spinner(new BusySpinner(14, ZT::zt().textSecondary, this)),
      m_text(new ElidedLabel(Qt::ElideRight, this)), m_sortButton(new QToolButton(this)),
      m_sortMenu(new QMenu(this))
{
    setFixedHeight(kHeight);
    fillBackground(this, ZT::zt().secondaryBackground);
    setAccessibleName(QStringLiteral("状态栏"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    m_warningIcon->setFixedSize(14, 14);
    m_warningIcon->setPixmap(tintedSymbol(QStringLiteral("exclamationmark.triangle"), 13,
                                          ZT::zt().danger, devicePixelRatioF()));
    m_warningIcon->setAlignment(Qt::AlignCenter);
    m_text->setFont(pixelFont(11));
    m_text->setObjectName(QStringLiteral("statusText"));

    row->addWidget(m_warningIcon, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // This gap is item 2 of the row, after the warning icon and the spinner, and refreshMessage()
    // finds it by that index. Adding or removing an item before it means changing the index there
    // too.
    row->addSpacing(6);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addSpacing(12);

    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setAutoRaise(true);
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The button can be reached with Tab, but a click on it does not take the focus from where the
    // user is typing.
    m_sortButton->setFocusPolicy(Qt::TabFocus);
    m_sortButton->setFont(pixelFont(11, QFont::Medium));
    m_sortButton->setMenu(m_sortMenu);
    m_sortButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accent colour is written into the style sheet as text here, once; the refresh methods do
    // not renew it.
    m_sortButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0px; color: %1; }"
                       "QToolButton::menu-indicator { image: none; width: 0px; }")
            .arg(ZT::zt().accent.name()));
    row->addWidget(m_sortButton, 0, Qt::AlignVCenter);

    for (SortField field : kAllSortFields) {
        QAction* action = m_sortMenu->addAction(sortMenuItemText(field));
        // refreshSort() reads the field back from this number to find the item of the current
        // sort.
        action->setData(int(field));
        connect(action, &QAction::triggered, this, [this, field] {
            if (m_onSortChange)
                m_onSortChange(field);
        });
    }

    // The count feeds both sides: the message text, and the sort button, which is hidden at zero.
    connect(&m_vm, &SearchViewModel::resultCountChanged, this, [this] {
        refreshMessage();
        refreshSort();
    });
    connect(&m_vm, &SearchViewModel::isSearchingChanged, this, &StatusBarView::refreshMessage);
    connect(&m_vm, &SearchViewModel::errorMessageChanged, this, &StatusBarView::refreshMessage);
    connect(&m_vm, &SearchViewModel::sortByChanged, this, &StatusBarView::refreshSort);
    connect(&m_vm, &SearchViewModel::sortAscendingChanged, this, &StatusBarView::refreshSort);
    connect(&m_indexStatus, &IndexStatusStore::changed, this, &StatusBarView::refreshMessage);

    // The signals report only later changes, so the first state has to be filled in by hand.
    refreshMessage();
    refreshSort();
}

void StatusBarView::refreshMessage()
{
    m_message = statusMessageFor(m_vm.resultCount(), m_vm.isSearching(), m_indexStatus.value(),
                                 m_vm.errorMessage());
    // One colour serves both the spinner and the text; the warning icon keeps the danger colour it
    // was drawn with in the constructor.
    const QColor colour = toneColor(m_message.tone);
    m_warningIcon->setVisible(m_message.warningIcon);
    m_spinner->setVisible(m_message.spinner);
    m_spinner->setColor(colour);
    setForeground(m_text, colour);
    m_text->setFullText(m_message.text);
    m_text->setAccessibleName(m_message.text);
    // The gap between the symbol and the text only when there is a symbol.
    layout()->itemAt(2)->spacerItem()->changeSize(
        m_message.warningIcon || m_message.spinner ? 6 : 0, 0);
    // A spacer resized in place does not tell its layout; without this the old gap of 6 or 0 would
    // stay until something else caused a new layout.
    layout()->invalidate();
}

void StatusBarView::refreshSort()
{
    const SortField current = m_vm.sortBy();
    const bool ascending = m_vm.sortAscending();
    const QString title = sortMenuTitle(current, ascending);
    m_sortButton->setText(title);
    m_sortButton->setAccessibleName(title);
    for (QAction* action : m_sortMenu->actions()) {
        const bool isCurrent = SortField(action->data().toInt()) == current;
        // Every item is visited, so the item that was current before loses its arrow in the same
        // pass.
        action->setIcon(isCurrent ? symbolIcon(ascending ? QStringLiteral("arrow.up")
                                                         : QStringLiteral("arrow.down"))
                                  : QIcon());
    }
    m_sortButton->setVisible(m_vm.resultCount() >= 1);
}

} // namespace zs
