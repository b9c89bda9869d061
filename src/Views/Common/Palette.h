#pragma once

#include "Core/Types/FileRecord.h"

#include <QColor>

namespace zs {

// The fixed light palette of the search panel and the index settings tab. Built once;
// every view reads the same 24 colours.
struct ZT {
    QColor background;
    QColor secondaryBackground;
    QColor searchFieldBackground;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor textDisabled;
    QColor accent;
    QColor accentSubtle;
    QColor selectedBackground;
    QColor hoverBackground;
    QColor separator;
    QColor radioBorder;
    QColor chipBackground;
    QColor success;
    QColor danger;
    QColor warning;
    QColor red;
    QColor blue;
    QColor orange;
    QColor green;
    QColor lightBlue;
    QColor purple;
    QColor gray;

    ZT();
    // The shared palette.
    static const ZT& zt();
};

// The colour of a category's placeholder icon in the result rows.
QColor iconColor(FileTypeCategory category);

} // namespace zs
