#include "Views/Common/WidgetStyle.h"

#include "Views/Common/Palette.h"

#include <cmath>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTextLayout>
#include <QWidget>

namespace zs {

QFont pixelFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

LineMetrics lineMetrics(const QFont& font)
{
    // The GUI thread alone lays out text.
    static QHash<QString, LineMetrics> cache;
    const QString key = font.key();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // Latin with its descenders, Chinese, accented Latin and an emoji: each script the
    // names hold brings in its own fallback font.
    QTextLayout layout(QStringLiteral("Ag_|\u6279\u91cf\u00e9\U0001F600"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF own(font);
    LineMetrics metrics;
    metrics.ascent = int(std::ceil(std::max(own.ascent(), qreal(line.ascent()))));
    metrics.descent = int(std::ceil(std::max(own.descent(), qreal(line.descent())))) + 1;
    cache.insert(key, metrics);
    return metrics;
}

void drawTextLine(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                  const QString& text)
{
    const LineMetrics line = lineMetrics(painter.font());
    const qreal advance = QFontMetricsF(painter.font()).horizontalAdvance(text);
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.left() + rect.width() - advance;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - advance) / 2;
    const int baseline = rect.top() + (rect.height() - line.height()) / 2 + line.ascent;
    painter.drawText(QPointF(x, baseline), text);
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Different widget types read their text colour from different roles, so all three are set.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

void fillBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Child widgets don't paint their Window colour unless this is on.
    widget->setAutoFillBackground(true);
}

bool showsFocusRing(const QWidget* widget)
{
    // Qt records keyboard focus changes on the top-level window, not on the focused widget.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QWidget* separatorLine(Qt::Orientation orientation, const QColor& color, QWidget* parent)
{
    auto* line = new QWidget(parent);
    fillBackground(line, color);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        line->setFixedWidth(1);
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    return line;
}

void setProminent(QPushButton* button)
{
    if (button == nullptr)
        return;
    const QColor accent = ZT::zt().accent;
    QColor disabled = accent;
    disabled.setAlphaF(0.45f);
    button->setProperty("prominent", true);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: %1; border: 1px solid %1;"
                       " border-radius: 6px; padding: 4px 16px; font-weight: 600; }"
                       "QPushButton:hover { background-color: %2; border-color: %2; }"
                       "QPushButton:pressed { background-color: %3; border-color: %3; }"
                       "QPushButton:focus { border-color: %3; }"
                       "QPushButton:disabled { background-color: %4; border-color: %4; }")
            .arg(accent.name(), accent.lighter(112).name(), accent.darker(120).name(),
                 disabled.name(QColor::HexArgb)));
}

} // namespace zs
