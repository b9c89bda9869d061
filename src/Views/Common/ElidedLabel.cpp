/*
 * Draws one line of text cut to the label's current width. setFullText() flattens the text and
 * stores it in QLabel, and shownText() derives the cut form afresh for painting and for the tool
 * tip. The tip therefore has to be renewed whenever text or width changes; a direct setText()
 * would skip both the flattening and the tip.
 */
#include "Views/Common/ElidedLabel.h"

#include "Views/Common/WidgetStyle.h"

#include <QPainter>
#include <QStyle>

namespace zs {

namespace {
// Long texts are measured only up to this many characters; the ellipsis hides the rest.
constexpr qsizetype kMeasuredLength = 512;

QString oneLine(QString text)
{
    // Replaced before the single characters, so that a Windows line break becomes one space and
    // not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator),
                    QChar(QChar::ParagraphSeparator)})
        text.replace(c, QLatin1Char(' '));
    return text;
}
} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Keeps a text such as "<b>" from being taken for markup.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text)
{
    setText(oneLine(text));
    updateToolTip();
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    const QString full = text();
    const int width = contentsRect().width();
    if (full.size() <= kMeasuredLength)
        return fontMetrics().elidedText(full, m_mode, width);
    // Laying out the whole of a huge text for every paint would stall typing; the part
    // that can be seen is short anyway.
    const qsizetype half = kMeasuredLength / 2;
    // With 2000 characters, middle elision keeps the first and last 256. The ellipsis added here
    // marks the cut even where the shortened text would fit the width.
    const QString shortened = m_mode == Qt::ElideMiddle
                                  ? full.left(half) + QChar(0x2026) + full.right(half)
                                  : full.left(kMeasuredLength) + QChar(0x2026);
    return fontMetrics().elidedText(shortened, m_mode, width);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Independent of the text's length, so a layout can shrink the label to the width of two
    // ellipses.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 2, sizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QString measured = text().left(kMeasuredLength);
    // The extra pixel leaves a little slack, so that a text given its full hint is not elided.
    return {fontMetrics().horizontalAdvance(measured) + m.left() + m.right() + 1,
            lineMetrics(font()).height() + m.top() + m.bottom()};
}

// QLabel's own painting is not called, as it would draw the uncut text.
void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    drawTextLine(painter, contentsRect(), alignment(), shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    // An empty tip removes the old one once the text fits again; a long one is capped at 2000
    // characters.
    setToolTip(shownText() == text() ? QString() : text().left(2000));
}

} // namespace zs
