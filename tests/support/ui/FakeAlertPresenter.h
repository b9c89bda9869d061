#pragma once

#include "Views/Common/AlertPresenter.h"

#include <QList>
#include <QPair>

namespace zs {

// Records the warnings instead of showing them.
class FakeAlertPresenter : public AlertPresenter {
public:
    void showWarning(QWidget* window, const QString& title, const QString& text) override
    {
        alerts.append({title, text});
        windows.append(window);
    }
    QList<QPair<QString, QString>> alerts;
    QList<QWidget*> windows;
};

} // namespace zs
