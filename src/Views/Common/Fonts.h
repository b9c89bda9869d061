#pragma once

#include <QFont>

namespace zs {

// The system font at `pixelSize` logical pixels and `weight`. Sizes are pixels, not
// points, so a 15 stays 15 on screen whatever the display's dots per inch.
QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace zs
