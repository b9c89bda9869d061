#pragma once

#include "Views/Common/Sheet.h"

#include <functional>

class QLineEdit;

namespace zs {

// The sheet in which a result's new name is typed: the title "重命名", a field
// ("文件名") holding `name` at first, "取消" (Ctrl+Esc) and "确定" (Ctrl+Return).
// Confirming hands the field's text, unchecked and untrimmed, to `onConfirm`; the
// sheet then closes. Cancelling calls nothing. Window-modal over `parent`'s window.
class RenameSheet : public Sheet {
    Q_OBJECT
public:
    RenameSheet(const QString& name, std::function<void(const QString&)> onConfirm,
                QWidget* parent);

    QString text() const;
    QLineEdit* field() const { return m_field; }

private:
    QLineEdit* m_field = nullptr;
};

} // namespace zs
