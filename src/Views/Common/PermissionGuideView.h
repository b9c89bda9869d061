#pragma once

#include "Views/Common/Sheet.h"

#include <functional>

namespace zs {

// The one-page guide that explains why the program needs to see every file and how to
// allow it, shown once as a sheet over the search panel. "稍后设置" (or Ctrl+Esc) closes
// it; "打开系统设置" (or Ctrl+Return) opens the desktop's privacy settings and closes it.
class PermissionGuideView : public Sheet {
    Q_OBJECT
public:
    // `openSettings` opens the privacy settings; the default runs openPrivacySettings().
    explicit PermissionGuideView(QWidget* parent, std::function<void()> openSettings = {});

    static QStringList stepTexts();
};

} // namespace zs
