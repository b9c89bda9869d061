#pragma once

#include <QDialog>

class QPushButton;

namespace zs {

// A window-modal sheet over its parent window. Only Ctrl+Esc cancels and only
// Ctrl+Return (or Ctrl+Enter) confirms: a bare Return typed in one of its fields and a
// bare Esc do nothing, so a half-typed name is never taken or thrown away by accident.
class Sheet : public QDialog {
    Q_OBJECT
public:
    explicit Sheet(QWidget* parent);

    // Makes `button` the sheet's cancel / confirm button: clicking it or its shortcut
    // rejects / accepts. The confirm button is drawn prominent; neither is a default
    // button, so Return never reaches them.
    void setCancelButton(QPushButton* button);
    void setConfirmButton(QPushButton* button);

    // Called before the sheet accepts on Ctrl+Return or the confirm button; a sheet
    // whose input is not acceptable returns false (e.g. an empty name).
    virtual bool canConfirm() const { return true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();

    QPushButton* m_confirm = nullptr;
};

} // namespace zs
