#pragma once

#include "Core/Types/FileRecord.h"
#include "Views/SearchWindow/CapsuleButton.h"

namespace zs {

// One file-type chip of the search bar: the label in the 12-pixel font on a capsule,
// white on the accent colour (medium weight) when active, secondary text on the chip
// grey (regular weight) when not.
class TypeChip : public CapsuleButton {
    Q_OBJECT
public:
    TypeChip(const QString& label, FileTypeCategory category, QWidget* parent = nullptr);

    FileTypeCategory category() const { return m_category; }
    bool isActive() const { return m_active; }
    // With `animated` the colours blend over 150 ms.
    void setActive(bool active, bool animated = false);

private:
    FileTypeCategory m_category;
    bool m_active = false;
};

} // namespace zs
