/*
 * Defines the shared colours and picks one for each file category. Components are fractions from 0
 * to 1, and iconColor() reads the same single palette as other callers of ZT::zt(), so changing a
 * colour there also changes the category icons that use it.
 */
#include "Views/Common/Palette.h"

namespace zs {

namespace {
QColor rgb(double r, double g, double b)
{
    // The casts match the float parameters of Qt 6. A component of 0.48 reads back as 122 on the 0
    // to 255 scale.
    return QColor::fromRgbF(float(r), float(g), float(b));
}
} // namespace

// clang-format off
ZT::ZT()
    : background(rgb(0.97, 0.97, 0.98)),
      secondaryBackground(rgb(0.93, 0.93, 0.95)),
      searchFieldBackground(rgb(0.90, 0.90, 0.92)),
      textPrimary(rgb(0.08, 0.08, 0.10)),
      textSecondary(rgb(0.48, 0.48, 0.52)),
      textTertiary(rgb(0.68, 0.68, 0.70)),
      textDisabled(rgb(0.65, 0.65, 0.68)),
      accent(rgb(0.00, 0.48, 1.00)),
      accentSubtle(rgb(0.91, 0.95, 1.00)),
      selectedBackground(rgb(0.88, 0.94, 1.00)),
      hoverBackground(rgb(0.94, 0.94, 0.96)),
      separator(rgb(0.84, 0.84, 0.86)),
      radioBorder(rgb(0.80, 0.80, 0.83)),
      chipBackground(rgb(0.88, 0.88, 0.90)),
      success(rgb(0.22, 0.72, 0.33)),
      danger(rgb(0.90, 0.22, 0.22)),
      warning(rgb(0.95, 0.52, 0.12)),
      red(rgb(0.90, 0.22, 0.22)),
      blue(rgb(0.20, 0.50, 0.90)),
      orange(rgb(0.95, 0.52, 0.12)),
      green(rgb(0.22, 0.72, 0.33)),
      lightBlue(rgb(0.35, 0.60, 0.95)),
      purple(rgb(0.55, 0.32, 0.90)),
      gray(rgb(0.55, 0.55, 0.60))
{
}
// clang-format on

const ZT& ZT::zt()
{
    // Created on the first call, so it is ready even for code that runs during static
    // initialization.
    static const ZT palette;
    return palette;
}

QColor iconColor(FileTypeCategory category)
{
    const ZT& zt = ZT::zt();
    // Without a default label, compilers that check enum switches can point out a newly added
    // category.
    switch (category) {
    case FileTypeCategory::all:
        return zt.gray;
    case FileTypeCategory::document:
        return zt.blue;
    case FileTypeCategory::image:
        return zt.success;
    case FileTypeCategory::video:
        return zt.purple;
    case FileTypeCategory::audio:
        return zt.orange;
    case FileTypeCategory::archive:
        return zt.warning;
    case FileTypeCategory::code:
        return zt.accent;
    case FileTypeCategory::executable:
        return zt.gray;
    case FileTypeCategory::folder:
        return zt.lightBlue;
    }
    // Reached only by a value that matches none of the cases.
    return zt.gray;
}

} // namespace zs
