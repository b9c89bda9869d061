#pragma once

#include <QPalette>

class QApplication;

namespace zs {

// The one light palette of every window of the program, built from the panel's colours:
// the settings, sheets, alerts, the preview and the pickers draw in it whatever the
// desktop's theme, so no text is ever drawn in a dark theme's white on our light views.
QPalette lightPalette();

// Gives `app` the light palette under the Fusion style (which draws from the palette
// alone), and Qt's own texts (dialog buttons, the file picker) in the user's language.
void installApplicationLook(QApplication& app);

} // namespace zs
