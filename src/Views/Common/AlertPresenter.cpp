#include "Views/Common/AlertPresenter.h"

#include "Views/Common/WidgetStyle.h"

#include <QMessageBox>
#include <QPushButton>

namespace zs {

void MessageBoxAlertPresenter::showWarning(QWidget* window, const QString& title,
                                           const QString& text)
{
    // What failed is the heading, why is the text under it; a title bar would cut both.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentrova Search"), title,
                                QMessageBox::Ok, window ? window->window() : nullptr);
    box->setInformativeText(text);
    setProminent(qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace zs
