#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace zs {

// Shows the warnings of actions the user asked for ("无法删除文件", "无法重命名", ...).
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // A warning with one OK button, modal to `window` (or free-standing without one):
    // `title` says what failed, `text` why.
    virtual void showWarning(QWidget* window, const QString& title, const QString& text) = 0;
};

// The real one: a window-modal QMessageBox with a warning icon, the title as its message
// and the text as its informative text, and one prominent OK button. It does not block
// the caller: the box is opened and returns at once.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void showWarning(QWidget* window, const QString& title, const QString& text) override;
};

} // namespace zs
