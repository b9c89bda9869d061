/*
 * Adjusts fonts and palettes for plain widgets. The colour helpers edit a copy of the widget's
 * palette and set it back, which leaves the other roles unchanged.
 */
#include "Views/Common/WidgetStyle.h"

#include <QApplication>
#include <QPalette>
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

} // namespace zs
