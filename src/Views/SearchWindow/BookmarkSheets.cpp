/*
 * Builds the two small forms for saving a bookmark and renaming a category from shared helpers for
 * headline, layout and button row. The helpers register the buttons with the Sheet base, and each
 * form does its work when the dialog's accepted signal arrives, so a rejected sheet changes
 * nothing. The first form writes to the view model itself; the second only passes its text to a
 * callback.
 */
#include "Views/SearchWindow/BookmarkSheets.h"

#include "ViewModels/BookmarkViewModel.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zs {

namespace {

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(13, QFont::DemiBold));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The two buttons of a sheet, centred: cancel, then the prominent confirm button.
QHBoxLayout* buttonRow(Sheet& sheet, QPushButton*& cancel, QPushButton*& confirm,
                       const QString& confirmText)
{
    // Both pointers are out-parameters that refer to members of the calling sheet, so its
    // accessors return these same buttons.
    cancel = new QPushButton(QStringLiteral("取消"), &sheet);
    confirm = new QPushButton(confirmText, &sheet);
    sheet.setCancelButton(cancel);
    sheet.setConfirmButton(confirm);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(confirm);
    row->addStretch();
    return row;
}

QVBoxLayout* sheetLayout(Sheet& sheet)
{
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    return layout;
}

} // namespace

AddBookmarkSheet::AddBookmarkSheet(BookmarkViewModel& bookmarks, QWidget* parent)
    : Sheet(parent), m_bookmarks(bookmarks)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("保存书签"));
    setFixedWidth(340);
    auto* layout = sheetLayout(*this);
    layout->addWidget(headline(QStringLiteral("保存书签"), this));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_name = new QLineEdit(this);
    form->addRow(QStringLiteral("书签名称"), m_name);

    m_category = new QComboBox(this);
    int uncategorized = -1;
    for (const BookmarkCategory& c : bookmarks.categories()) {
        // count() is read before addItem(), so it is the index the new entry will get: with "未分类"
        // second in the list, it is 1. The first match wins.
        if (c.isUncategorized() && uncategorized < 0)
            uncategorized = m_category->count();
        // The id travels as item data, so the choice does not depend on the names being distinct.
        m_category->addItem(c.name, c.id);
    }
    // Without a "未分类" entry the picker shows no choice, and the bookmark still goes
    // under the all-zero id.
    m_category->setCurrentIndex(uncategorized);
    form->addRow(QStringLiteral("分类"), m_category);

    const QString query = bookmarks.pendingBookmarkQuery();
    m_condition = new QLabel(query.isEmpty() ? QStringLiteral("（无关键词）") : query, this);
    // The query is free text; as plain text, input such as <b> is shown literally and not taken
    // for markup.
    m_condition->setTextFormat(Qt::PlainText);
    m_condition->setWordWrap(true);
    setForeground(m_condition, ZT::zt().textSecondary);
    form->addRow(QStringLiteral("搜索条件"), m_condition);
    layout->addLayout(form);

    layout->addLayout(buttonRow(*this, m_cancel, m_save, QStringLiteral("保存")));
    connect(this, &QDialog::accepted, this, &AddBookmarkSheet::save);
    m_name->setFocus();
}

QUuid AddBookmarkSheet::selectedCategoryID() const
{
    return m_category->currentIndex() < 0 ? BookmarkCategory::uncategorized().id
                                          : m_category->currentData().toUuid();
}

void AddBookmarkSheet::save()
{
    // Query and filter come from the view model and not from the label, which may hold the
    // placeholder "（无关键词）". They are read at this moment, so the pending search must stay in place
    // while the sheet is open.
    m_bookmarks.addBookmark(m_name->text(), m_bookmarks.pendingBookmarkQuery(),
                            m_bookmarks.pendingBookmarkFilter(), selectedCategoryID());
}

RenameCategorySheet::RenameCategorySheet(const QString& name,
                                         std::function<void(const QString&)> onConfirm,
                                         QWidget* parent)
    : Sheet(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("重命名分类"));
    auto* layout = sheetLayout(*this);
    layout->addWidget(headline(QStringLiteral("重命名分类"), this));

    // The stretches on both sides keep the caption and the 240-pixel field centred.
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addStretch();
    fieldRow->addWidget(new QLabel(QStringLiteral("分类名称"), this));
    m_name = new QLineEdit(name, this);
    m_name->setFixedWidth(240);
    fieldRow->addWidget(m_name);
    fieldRow->addStretch();
    layout->addLayout(fieldRow);

    layout->addLayout(buttonRow(*this, m_cancel, m_confirm, QStringLiteral("确定")));
    // The callback moves into the connection and lives as long as the sheet. It is called without
    // a check, so the caller must pass a callable.
    connect(this, &QDialog::accepted, this,
            [this, onConfirm = std::move(onConfirm)] { onConfirm(m_name->text()); });
    m_name->setFocus();
}

} // namespace zs
