/*
 * Draws a rounded button with an optional dot before its label, and fades between colour sets.
 * setLook() stores the target look and either starts the animation or applies the colours at once;
 * painting reads only the shown colours, which the animation updates at each step. Label, dot,
 * text limit and font all feed sizeHint(), and because the size policy is fixed, a change to one
 * of them has to call updateGeometry() for the layout to follow.
 */
#include "Views/SearchWindow/CapsuleButton.h"

#include "Views/Common/WidgetStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zs {

namespace {
// Mixes each channel linearly, alpha included, so a fill can fade in from transparent: red from
// 0.2 to 0.8 at t = 0.25 gives 0.2 + 0.6 * 0.25 = 0.35.
QColor blend(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
} // namespace

CapsuleButton::CapsuleButton(const QString& text, const QMargins& padding, int radius,
                             QWidget* parent)
    : QAbstractButton(parent), m_padding(padding), m_radius(radius),
      m_blend(new QVariantAnimation(this))
{
    setLabel(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_blend->setStartValue(0.0);
    m_blend->setEndValue(1.0);
    m_blend->setEasingCurve(QEasingCurve::InOutQuad);
    // The start colours are copies taken in setLook(), while the end colours are read from m_look
    // at each step.
    connect(m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        m_shownForeground = blend(m_fromForeground, m_look.foreground, t);
        m_shownBackground = blend(m_fromBackground, m_look.background, t);
        update();
    });
}

void CapsuleButton::setLook(const Look& look, bool animated, int durationMs)
{
    // Compared before m_look is overwritten, or the change would go unnoticed.
    const bool fontChanged = look.font != m_look.font;
    m_look = look;
    m_blend->stop();
    // A fade starts from the colours on screen, so a look set halfway through another fade
    // continues without a jump. A hidden button, or one with no valid colour yet, takes the new
    // colours directly.
    if (animated && m_shownBackground.isValid() && isVisible()) {
        m_fromForeground = m_shownForeground;
        m_fromBackground = m_shownBackground;
        m_blend->setDuration(durationMs);
        m_blend->start();
    } else {
        m_shownForeground = look.foreground;
        m_shownBackground = look.background;
    }
    if (fontChanged) {
        setFont(look.font);
        updateGeometry();
    }
    update();
}

void CapsuleButton::setLabel(const QString& label)
{
    // Kept apart from QAbstractButton's text, which would turn a "&" in a bookmark's
    // name into a keyboard shortcut.
    m_label = label;
    setAccessibleName(label);
    // The tool tip is set only when the label is shortened, as it would otherwise repeat the
    // visible text.
    setToolTip(shownText() == m_label ? QString() : m_label);
    updateGeometry();
    update();
}

void CapsuleButton::setDot(int diameter, const QColor& color, int gap)
{
    m_dotDiameter = diameter;
    m_dotColor = color;
    m_dotGap = gap;
    updateGeometry();
    update();
}

// A width of zero or less means no limit; see shownText().
void CapsuleButton::setMaximumTextWidth(int width)
{
    m_maxTextWidth = width;
    setToolTip(shownText() == m_label ? QString() : m_label);
    updateGeometry();
}

QString CapsuleButton::shownText() const
{
    if (m_maxTextWidth <= 0)
        return m_label;
    return fontMetrics().elidedText(m_label, Qt::ElideRight, m_maxTextWidth);
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Measures the shortened text, so the limit also bounds the button. Text of 40 px, padding of
    // 8 on both sides and a 6 px dot with a gap of 4 make 40 + 16 + 10 = 66.
    int width = metrics.horizontalAdvance(shownText()) + m_padding.left() + m_padding.right();
    if (m_dotDiameter > 0)
        width += m_dotDiameter + m_dotGap;
    const int height = std::max(lineMetrics(font()).height(), m_dotDiameter) + m_padding.top() +
                       m_padding.bottom();
    return {width, height};
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    // Capped at half the height, where the ends become half circles: a radius of 20 on a 24 px
    // high button is drawn as 12.
    const qreal radius = std::min<qreal>(m_radius, box.height() / 2);
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, m_shownBackground);
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 20));
    if (showsFocusRing(this)) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawPath(shape);
    }

    QRect content = rect().marginsRemoved(m_padding);
    if (m_dotDiameter > 0) {
        // QRect's centre is a whole pixel index, so 0.5 is added to reach that pixel's middle:
        // content from y 3 with height 15 has centre 10, and a 6 px dot starts at 10.5 - 3 = 7.5.
        const QRectF dot(content.left(), content.center().y() + 0.5 - m_dotDiameter / 2.0,
                         m_dotDiameter, m_dotDiameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dotColor);
        painter.drawEllipse(dot);
        content.setLeft(content.left() + m_dotDiameter + m_dotGap);
    }
    painter.setPen(m_shownForeground);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void CapsuleButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Covers font changes that don't come through setLook(), such as one inherited from the
    // parent, since the size hint depends on the font.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace zs
