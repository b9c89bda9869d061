/*
 * Opens the warning without waiting for an answer, so the caller gets no result and no pointer
 * back.
 */
#include "Views/Common/AlertPresenter.h"

#include <QMessageBox>

namespace zs {

void MessageBoxAlertPresenter::showWarning(QWidget* window, const QString& title,
                                           const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok,
                                window ? window->window() : nullptr);
    // Nothing else holds the box, so closing it must also delete it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace zs
