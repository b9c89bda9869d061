#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace zs {

// The interface's symbols by the names the views use ("magnifyingglass", "xmark",
// "folder.badge.plus", ...), drawn from the desktop's icon theme with Adwaita behind it.

// The freedesktop icon name for `symbol`; empty for a symbol we have no icon for.
QString freedesktopIconName(const QString& symbol);
// Every symbol name the views use.
QStringList knownSymbols();
// The theme icon for `symbol` (a null icon for an unknown one).
QIcon symbolIcon(const QString& symbol);
// `symbol` at `size` logical pixels, every opaque pixel painted in `color` (symbolic
// icons are single-colour shapes). GUI thread only.
QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio);
// A QIcon built from tintedSymbol() for buttons.
QIcon tintedSymbolIcon(const QString& symbol, int size, const QColor& color);

// Makes Adwaita the fallback theme; called once by the program before any window.
void installIconThemeFallback();

} // namespace zs
