/*
 * Keeps two forms of a search text: the full one handed back by searchText(), and a shortened
 * single line that is measured, painted and read out. The size hints ask for modest room, the
 * layout stretches the row, and paintEvent() cuts the line to the width it really gets.
 */
#include "Views/SearchWindow/RecentSearchRow.h"

#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <QPainter>

namespace zs {

namespace {
constexpr int kDot = 12;
constexpr int kGap = 12;
constexpr QMargins kInset(16, 10, 16, 10);
// A stored text may be very long; more than this never fits on a row.
constexpr qsizetype kShownLength = 400;
} // namespace

RecentSearchRow::RecentSearchRow(const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_text(text)
{
    // Cutting first bounds the loop below and all later measuring to 400 characters, however long
    // the stored text is.
    m_shown = text.left(kShownLength);
    for (QChar& c : m_shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(QChar::LineSeparator) ||
            c == QChar(QChar::ParagraphSeparator))
            c = QLatin1Char(' ');
    }
    setAccessibleName(m_shown);
    setFont(pixelFont(13));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RecentSearchRow::sizeHint() const
{
    // At most 80 characters are measured, so a long text does not ask for an enormous width; the
    // expanding policy lets the row grow beyond the hint.
    const QFontMetrics metrics = fontMetrics();
    return {kInset.left() + kDot + kGap + metrics.horizontalAdvance(m_shown.left(80)) +
                kInset.right(),
            std::max(kDot, lineMetrics(font()).height()) + kInset.top() + kInset.bottom()};
}

QSize RecentSearchRow::minimumSizeHint() const
{
    // The text is left out, so a narrow view can squeeze the row until just the dot and insets
    // remain.
    return {kInset.left() + kDot + kGap + kInset.right(), sizeHint().height()};
}

void RecentSearchRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ZT& zt = ZT::zt();
    painter.fillRect(rect(), isDown() ? zt.hoverBackground : zt.background);
    if (showsFocusRing(this)) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        // The half-pixel inset puts the one-pixel pen on pixel centres, inside the widget and not
        // blurred across two rows.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QRect content = rect().marginsRemoved(kInset);
    QColor dot = zt.textTertiary;
    dot.setAlphaF(0.4f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    // For a content height of 17 the middle pixel row is 8 and its centre 8.5, so the dot runs
    // from 2.5 to 14.5.
    painter.drawEllipse(
        QRectF(content.left(), content.center().y() + 0.5 - kDot / 2.0, kDot, kDot));

    const QRect textBox = content.adjusted(kDot + kGap, 0, 0, 0);
    painter.setPen(zt.textSecondary);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(m_shown, Qt::ElideRight, textBox.width()));
}

} // namespace zs
