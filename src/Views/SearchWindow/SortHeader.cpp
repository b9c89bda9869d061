/*
 * Draws the clickable column titles above the result rows and keeps them in line with the rows'
 * columns. A click only reports its field through the callback; the arrows change when the owner
 * answers with setSort(), so they show the sort in force and not the last click.
 */
#include "Views/SearchWindow/SortHeader.h"

#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QPainter>

namespace zs {

namespace {
constexpr int kArrowSize = 9;
constexpr int kGap = 4;
constexpr int kTrailingMargin = 12; // the rows' margin after the date
} // namespace

SortHeaderButton::SortHeaderButton(const QString& title, SortField field, Qt::Alignment alignment,
                                   QWidget* parent)
    : QAbstractButton(parent), m_field(field), m_alignment(alignment)
{
    setText(title);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SortHeaderButton::setArrow(std::optional<bool> ascending)
{
    if (m_arrow == ascending)
        return;
    m_arrow = ascending;
    update();
}

QSize SortHeaderButton::sizeHint() const
{
    // Room for the arrow is counted even while none is shown, so the hint stays the same when the
    // sort moves to another column.
    const int width = fontMetrics().horizontalAdvance(text()) + kGap + kArrowSize;
    return {width, 28};
}

void SortHeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = ZT::zt().textSecondary;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = textWidth + (m_arrow ? kGap + kArrowSize : 0);
    // Title and arrow are aligned as one block. In an 80 pixel right-aligned column a 24 pixel
    // title starts at 56; with the arrow the block is 24 + 4 + 9 = 37 wide, so the title starts at
    // 43 and the arrow fills 71 to 80.
    int x = (m_alignment & Qt::AlignRight) ? width() - total : 0;
    painter.setPen(color);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (m_arrow) {
        x += textWidth + kGap;
        const QPixmap arrow =
            tintedSymbol(*m_arrow ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"),
                         kArrowSize, color, devicePixelRatioF());
        painter.drawPixmap(x, (height() - kArrowSize) / 2, arrow);
    }
}

SortHeader::SortHeader(std::function<void(SortField)> onSortChange, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](const QString& title, SortField field, Qt::Alignment alignment) {
        auto* button = new SortHeaderButton(title, field, alignment, this);
        // Each connection holds its own copy of the callback, since the constructor's parameter is
        // gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [onSortChange, field] {
            if (onSortChange)
                onSortChange(field);
        });
        m_buttons.append(button);
        return button;
    };
    // The fixed parts add up to 48 + 200 + 80 + 12 + 110 + 12 = 462 pixels; the name column, the
    // only one that stretches, gets what is left, 218 in a header 680 wide. The widths must change
    // together with those of the rows.
    row->addSpacing(48);
    row->addWidget(add(QStringLiteral("名称"), SortField::name, Qt::AlignLeft), 1);
    auto* path = add(QStringLiteral("路径"), SortField::path, Qt::AlignLeft);
    path->setFixedWidth(200);
    row->addWidget(path);
    auto* size = add(QStringLiteral("大小"), SortField::size, Qt::AlignRight);
    size->setFixedWidth(80);
    row->addWidget(size);
    row->addSpacing(12);
    auto* date = add(QStringLiteral("修改日期"), SortField::date, Qt::AlignLeft);
    date->setFixedWidth(110);
    row->addWidget(date);
    m_trailing = new QSpacerItem(kTrailingMargin, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(m_trailing);
}

void SortHeader::setTrailingInset(int pixels)
{
    // An inset of 14 gives a spacer of 26; a negative one counts as 0. The name column gives up
    // the extra width.
    const int width = kTrailingMargin + std::max(0, pixels);
    if (m_trailing->sizeHint().width() == width)
        return;
    m_trailing->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // changeSize() does not tell the layout, which would keep the old positions until something
    // else made it lay out again.
    layout()->invalidate();
}

void SortHeader::setSort(SortField field, bool ascending)
{
    for (SortHeaderButton* button : std::as_const(m_buttons))
        button->setArrow(button->field() == field ? std::optional<bool>(ascending) : std::nullopt);
}

SortHeaderButton* SortHeader::button(SortField field) const
{
    for (SortHeaderButton* button : m_buttons) {
        if (button->field() == field)
            return button;
    }
    // Reached for a field without a column, such as relevance, so callers must expect null.
    return nullptr;
}

void SortHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZT::zt().secondaryBackground);
}

} // namespace zs
