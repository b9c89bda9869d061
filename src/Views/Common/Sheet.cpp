#include "Views/Common/Sheet.h"

#include "Views/Common/WidgetStyle.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

namespace zs {

Sheet::Sheet(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    auto* cancel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &QDialog::reject);
    // The main Return key and the keypad's Enter are different keys to Qt, so each needs a
    // shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* ok = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(ok, &QShortcut::activated, this, &Sheet::confirm);
    }
}

void Sheet::setCancelButton(QPushButton* button)
{
    // Push buttons inside a dialog are auto-default unless told otherwise.
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
}

void Sheet::setConfirmButton(QPushButton* button)
{
    m_confirm = button;
    button->setAutoDefault(false);
    button->setDefault(false);
    setProminent(button);
    connect(button, &QPushButton::clicked, this, &Sheet::confirm);
}

void Sheet::confirm()
{
    // Without a confirm button, canConfirm() alone decides.
    if ((m_confirm == nullptr || m_confirm->isEnabled()) && canConfirm()) {
        accept();
    }
}

void Sheet::keyPressEvent(QKeyEvent* event)
{
    // QDialog closes on a bare Esc and clicks its default button on a bare Return;
    // sheets take neither.
    const bool bare = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (bare && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                 event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace zs
