#pragma once

#include "Views/Common/AlertPresenter.h"

#include <QList>
#include <QPair>

namespace zs {

// Records the warnings instead of showing them.
class FakeAlertPresenter : public AlertPresenter {
public:
    void showWarning(QWidget*, const QString& title, const QString& text) override
    {
        alerts.append({title, text});
    }
    QList<QPair<QString, QString>> alerts;
};

} // namespace zs
