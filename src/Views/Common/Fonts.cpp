/*
 * Copies the application font, changing only the pixel size and weight.
 */
#include "Views/Common/Fonts.h"

#include <QApplication>

namespace zs {

QFont pixelFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace zs
