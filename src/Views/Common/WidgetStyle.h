#pragma once

#include <QColor>
#include <QFont>
#include <Qt>

class QPushButton;
class QWidget;

namespace zs {

// Small helpers the hand-drawn views share.

// The system font at `pixelSize` logical pixels and `weight`. Sizes are pixels, not
// points, so a 15 stays 15 on screen whatever the display's dots per inch.
QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Text of `widget` (labels, buttons, line edits) drawn in `color`.
void setForeground(QWidget* widget, const QColor& color);

// `widget` paints its whole background in `color` (and its children show it through).
void fillBackground(QWidget* widget, const QColor& color);

// Whether a hand-drawn control should draw its focus ring: it holds focus and the focus
// came from the keyboard (Tab), not from a click or the program.
bool showsFocusRing(const QWidget* widget);

// A line one pixel thick in `color`: horizontal (full width) or vertical (full height).
QWidget* separatorLine(Qt::Orientation orientation, const QColor& color, QWidget* parent = nullptr);

// The one button of a dialog or sheet that does what it is for ("确定", "保存"): filled
// in the accent colour with white text, lighter while disabled.
void setProminent(QPushButton* button);

} // namespace zs
