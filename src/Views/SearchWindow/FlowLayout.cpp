/*
 * Wraps items into rows through two pure functions and fits them to Qt's layout interface. The
 * class collects the sizes in itemSizes(), asks flowLayoutSize() for heights when Qt queries a
 * size, and asks flowLayoutPlace() for rectangles in setGeometry(). Both functions must break rows
 * by the same rule, or the reported height no longer fits the rows placed.
 */
#include "Views/SearchWindow/FlowLayout.h"

#include <algorithm>
#include <QWidget>

namespace zs {

QSize flowLayoutSize(const QList<QSize>& itemSizes, std::optional<int> availableWidth, int spacing)
{
    const int available = availableWidth.value_or(0);
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const QSize& size : itemSizes) {
        // With 100 available, spacing 8 and three items of 40 by 20, the second ends at 88 and
        // stays; the third would end at 136, so it starts a row at y = 28 and the total height is
        // 48.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            // An invalid QSize has height -1; the clamp keeps it from shrinking the total.
            rowHeight = std::max(size.height(), 0);
        } else {
            rowHeight = std::max(rowHeight, size.height());
        }
        x += size.width() + spacing;
    }
    return {available, y + rowHeight};
}

QList<QRect> flowLayoutPlace(const QList<QSize>& itemSizes, const QRect& bounds, int spacing)
{
    // QRect::right() is one short of the edge; the edge is left + width.
    const int left = bounds.x();
    const int rightEdge = bounds.x() + bounds.width();
    int x = left;
    int y = bounds.y();
    int rowHeight = 0;
    QList<QRect> placed;
    placed.reserve(itemSizes.size());
    for (const QSize& size : itemSizes) {
        if (x + size.width() > rightEdge && x > left) {
            y += rowHeight + spacing;
            x = left;
            rowHeight = 0;
        }
        placed.append(QRect(QPoint(x, y), size));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    return placed;
}

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the items taken over in addItem(). A widget behind an item belongs to its parent widget
// and is not deleted with it.
FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

// Qt walks a layout by raising the index until it gets null, so an index out of range must return
// null.
QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The item leaves the list, so the caller now owns it and the destructor will not delete it.
QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::spacing() const
{
    return m_spacing;
}

// Hidden items keep an entry of zero size, so entry i still belongs to item i when setGeometry()
// pairs the two lists.
QList<QSize> FlowLayout::itemSizes() const
{
    QList<QSize> sizes;
    sizes.reserve(m_items.size());
    for (QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    return flowLayoutSize(itemSizes(), inner, m_spacing).height() + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item, which then sits alone on its row.
    int widest = 0;
    for (const QSize& size : itemSizes())
        widest = std::max(widest, size.width());
    const QMargins m = contentsMargins();
    const int width = widest + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    for (const QSize& size : itemSizes())
        width += size.width() + m_spacing;
    const QMargins m = contentsMargins();
    // The loop adds a spacing after the last item too, which is taken off here; without items the
    // result would be negative, hence the clamp. Two items of 40 with spacing 8 give 88, just
    // enough for one row.
    width = std::max(0, width - m_spacing) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QRect> placed =
        flowLayoutPlace(itemSizes(), rect.marginsRemoved(contentsMargins()), m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i)->isEmpty())
            m_items.at(i)->setGeometry(placed.at(i));
    }
}

} // namespace zs
