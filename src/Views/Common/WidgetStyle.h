#pragma once

#include <QColor>
#include <QFont>
#include <Qt>

class QPainter;
class QPushButton;
class QRect;
class QString;
class QWidget;

namespace zs {

// Small helpers the hand-drawn views share.

// The system font at `pixelSize` logical pixels and `weight`. Sizes are pixels, not
// points, so a 15 stays 15 on screen whatever the display's dots per inch.
QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// One line of text in a font as it is drawn: names mix Latin, Chinese and emoji, whose
// fallback fonts reach further above and below the baseline than most Latin fonts, so a
// box sized from the font's own metrics cuts off what lies below the baseline (the
// underscores first). Whole pixels, measured once per font.
struct LineMetrics {
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
};
LineMetrics lineMetrics(const QFont& font);

// Draws `text` as one line in the painter's font: its line box (lineMetrics) centred
// vertically in `rect`, so that lines of any script share one baseline, and placed
// left, right or centred in it as `alignment` says. The caller elides.
void drawTextLine(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                  const QString& text);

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
