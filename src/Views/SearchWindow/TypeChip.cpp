#include "Views/SearchWindow/TypeChip.h"

#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

namespace zs {

TypeChip::TypeChip(const QString& label, FileTypeCategory category, QWidget* parent)
    : CapsuleButton(label, QMargins(10, 5, 10, 5), 12, parent), m_category(category)
{
    // Checkable so that screen readers announce the active chip as checked; the bar sets
    // the state from the filter after every click.
    setCheckable(true);
    setActive(false);
}

void TypeChip::setActive(bool active, bool animated)
{
    m_active = active;
    setChecked(active);
    if (active)
        setLook({Qt::white, ZT::zt().accent, pixelFont(12, QFont::Medium)}, animated);
    else
        setLook({ZT::zt().textSecondary, ZT::zt().chipBackground, pixelFont(12)}, animated);
}

} // namespace zs
