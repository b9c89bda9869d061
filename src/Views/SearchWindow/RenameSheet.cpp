/*
 * Builds a small dialog around one text field and reports the typed name through a callback. Both
 * buttons are handed to the base class; this class only listens for the dialog's accepted signal,
 * at which point it reads the field and calls the callback.
 */
#include "Views/SearchWindow/RenameSheet.h"

#include "Views/Common/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zs {

RenameSheet::RenameSheet(const QString& name, std::function<void(const QString&)> onConfirm,
                         QWidget* parent)
    : Sheet(parent)
{
    setWindowTitle(QStringLiteral("重命名"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZT::zt().background);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("重命名"), this);
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(QStringLiteral("文件名"));
    m_field->setFixedWidth(300);
    layout->addWidget(m_field, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // A stretch on either side of the two buttons centres them as a pair.
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    setCancelButton(cancel);
    setConfirmButton(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The callback is moved into the lambda and lives as long as the connection. The test is
    // needed because calling an empty std::function throws.
    connect(this, &QDialog::accepted, this, [this, onConfirm = std::move(onConfirm)] {
        if (onConfirm)
            onConfirm(m_field->text());
    });
    // The sheet is not shown yet; Qt remembers the field and gives it the keyboard once the window
    // becomes active.
    m_field->setFocus();
}

// The field's current text, whether or not the sheet has been confirmed.
QString RenameSheet::text() const
{
    return m_field->text();
}

} // namespace zs
