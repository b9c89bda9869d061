/*
 * Paints a ring of fading spokes whose bright end moves round one place at a time. A looping
 * animation runs between the show and hide events; its value sets the current step, and a change
 * of step asks for the repaint that reads it.
 */
#include "Views/SearchWindow/BusySpinner.h"

#include <cmath>
#include <QPainter>
#include <QVariantAnimation>

namespace zs {

namespace {
constexpr int kSpokes = 12;
}

BusySpinner::BusySpinner(int side, const QColor& color, QWidget* parent)
    : QWidget(parent), m_side(side), m_color(color), m_turn(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0);
    m_turn->setEndValue(kSpokes);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The end value 12 wraps to 0, so the step stays in 0 to 11 and the jump back to the start
        // of the loop needs no repaint.
        const int step = value.toInt() % kSpokes;
        if (step != m_step) {
            m_step = step;
            update();
        }
    });
}

void BusySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool BusySpinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize BusySpinner::sizeHint() const
{
    return {m_side, m_side};
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal outer = m_side / 2.0 - 0.5;
    const qreal inner = outer * 0.45;
    QPen pen(m_color);
    pen.setWidthF(std::max(1.2, m_side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = m_color;
        // Age 0 gives full opacity and age 11 gives 1 - 0.75 = 0.25, so the oldest spoke stays
        // visible.
        c.setAlphaF(float(1.0 - 0.75 * age / (kSpokes - 1)));
        pen.setColor(c);
        painter.setPen(pen);
        // The quarter turn puts spoke 0 at the top; y grows downwards, so spoke 3 points right and
        // the motion is clockwise.
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + dir * inner, centre + dir * outer);
    }
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

} // namespace zs
