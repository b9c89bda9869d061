/*
 * Draws a radio row by hand on top of an abstract button, which supplies the click and keyboard
 * handling. A click changes nothing in the row itself; the look follows setSelected(), which keeps
 * a flag for painting, copies it into the checked state for accessibility and asks for a repaint.
 * sizeHint() and paintEvent() rely on the same mark and gap, so a change to one layout must reach
 * the other.
 */
#include "Views/SearchWindow/FilterRadioRow.h"

#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <QPainter>

namespace zs {

namespace {
constexpr int kMark = 12;
constexpr int kGap = 8;
} // namespace

FilterRadioRow::FilterRadioRow(const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_label(label)
{
    setAccessibleName(label);
    setFont(pixelFont(12));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Checkable for the radio role; nextCheckState() is empty, so a click leaves the
    // state to the owner.
    setCheckable(true);
}

void FilterRadioRow::setSelected(bool selected)
{
    m_selected = selected;
    // setChecked() can emit toggled() but not clicked(), so an owner that updates its rows does
    // not set off its own click handlers.
    setChecked(selected);
    update();
}

QSize FilterRadioRow::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // A label 50 pixels wide gives 12 + 8 + 50 + 2 = 72; the last 2 are slack after the text.
    return {kMark + kGap + metrics.horizontalAdvance(m_label) + 2,
            std::max(kMark, metrics.height())};
}

void FilterRadioRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ZT& zt = ZT::zt();
    // Divided as a real number: in a row 17 pixels high the mark starts at 2.5.
    const QRectF mark(0, (height() - kMark) / 2.0, kMark, kMark);
    // The ring is 1.5 pixels wide, drawn inside the mark's edge.
    const qreal ring = 1.5;
    painter.setBrush(m_selected ? zt.accent : QColor(Qt::transparent));
    painter.setPen(QPen(m_selected ? zt.accent : zt.radioBorder, ring));
    // A pen straddles its path, so the path is moved in by half the ring, 0.75 pixels, to keep the
    // stroke within the 12.
    painter.drawEllipse(mark.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    if (showsFocusRing(this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }

    painter.setPen(m_selected ? zt.textPrimary : zt.textSecondary);
    painter.setFont(font());
    const QRect text(kMark + kGap, 0, width() - kMark - kGap, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

} // namespace zs
