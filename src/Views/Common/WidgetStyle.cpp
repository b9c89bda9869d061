#include "Views/Common/WidgetStyle.h"

#include "Views/Common/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace zs {

QFont pixelFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

void fillBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

bool showsFocusRing(const QWidget* widget)
{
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
