#pragma once

#include "Views/Common/Sheet.h"

#include <functional>
#include <QString>
#include <QUuid>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zs {

class BookmarkViewModel;

// "保存书签": a name, a category (starting at "未分类") and the pending search of the
// view model. "保存" adds the bookmark through the view model. Built fresh at each
// opening; deletes itself when closed.
class AddBookmarkSheet final : public Sheet {
    Q_OBJECT
public:
    AddBookmarkSheet(BookmarkViewModel& bookmarks, QWidget* parent);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* categoryPicker() const { return m_category; }
    QLabel* conditionLabel() const { return m_condition; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    // The category chosen; the all-zero id while the picker shows no choice.
    QUuid selectedCategoryID() const;

private:
    void save();

    BookmarkViewModel& m_bookmarks;
    QLineEdit* m_name = nullptr;
    QComboBox* m_category = nullptr;
    QLabel* m_condition = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// "重命名分类": one text field starting at `name`; "确定" hands the text, unchanged,
// to `onConfirm`. Deletes itself when closed.
class RenameCategorySheet final : public Sheet {
    Q_OBJECT
public:
    RenameCategorySheet(const QString& name, std::function<void(const QString&)> onConfirm,
                        QWidget* parent);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

private:
    QLineEdit* m_name = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace zs
