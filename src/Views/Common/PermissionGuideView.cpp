#include "Views/Common/PermissionGuideView.h"

#include "Services/FileAccessProbe.h"
#include "Views/Common/Icons.h"
#include "Views/Common/WidgetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zs {

namespace {

const QColor kBlue(0, 122, 255);

// Builds one step as a numbered badge beside its text. The row belongs to `parent`, and both
// labels belong to the row, so deleting the sheet frees them all.
QWidget* stepRow(int number, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* badge = new QLabel(QString::number(number), row);
    badge->setObjectName(QStringLiteral("stepBadge"));
    badge->setFixedSize(18, 18);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(pixelFont(11, QFont::DemiBold));
    // A radius of 9 is half the fixed 18-pixel side, which makes the square a circle; change both
    // together.
    badge->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 9px;").arg(kBlue.name()));
    auto* label = new QLabel(text, row);
    label->setFont(pixelFont(13));
    label->setWordWrap(true);
    layout->addWidget(badge, 0, Qt::AlignTop);
    // The stretch of 1 gives the text all the width the badge leaves. Top alignment keeps the
    // number beside the first line when the text wraps.
    layout->addWidget(label, 1, Qt::AlignTop);
    return row;
}

} // namespace

// The order matters, since the constructor numbers the steps by their position.
QStringList PermissionGuideView::stepTexts()
{
    return {
        QStringLiteral("点击下方「打开系统设置」按钮"),
        QStringLiteral("进入「隐私」→「文件与文件夹」"),
        QStringLiteral("找到「Zentrova Search」并打开开关"),
        QStringLiteral("返回应用，开始建立文件索引"),
    };
}

PermissionGuideView::PermissionGuideView(QWidget* parent, std::function<void()> openSettings)
    : Sheet(parent)
{
    if (!openSettings) {
        openSettings = [] { openPrivacySettings(); };
    }
    setWindowTitle(QStringLiteral("需要全磁盘访问权限"));
    setFixedWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    // Wrapped labels need the layout to ask for their height at their width.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* icon = new QLabel(this);
    icon->setPixmap(tintedSymbol(QStringLiteral("lock.shield"), 56, kBlue, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("需要全磁盘访问权限"), this);
    title->setFont(pixelFont(17, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* explanation = new QLabel(
        QStringLiteral("为了索引您电脑上的所有文件，Zentrova Search 需要「完全磁盘访问权限」。\n\n"
                       "此权限仅用于建立本地文件索引，所有数据保存在本机，不会上传至任何服务器。"),
        this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setFixedWidth(400);
    explanation->setFont(pixelFont(13));
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);

    auto* steps = new QWidget(this);
    // The layout sizes the sheet to its content; the steps keep it at its full width.
    steps->setFixedWidth(520 - 2 * 32);
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(24, 0, 24, 0);
    stepsLayout->setSpacing(12);
    const QStringList texts = stepTexts();
    for (int i = 0; i < texts.size(); ++i) {
        stepsLayout->addWidget(stepRow(i + 1, texts[i], steps));
    }
    layout->addWidget(steps);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* later = new QPushButton(QStringLiteral("稍后设置"), this);
    auto* open = new QPushButton(QStringLiteral("打开系统设置"), this);
    buttons->addWidget(later);
    buttons->addWidget(open);
    buttons->addStretch();
    layout->addLayout(buttons);
    setCancelButton(later);
    setConfirmButton(open);
    connect(this, &QDialog::accepted, this, [openSettings] { openSettings(); });

    auto* note = new QLabel(
        QStringLiteral("如未开启此权限，搜索范围将受限，部分目录下的文件可能搜索不到。"), this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setFixedWidth(400);
    note->setFont(pixelFont(10));
    note->setStyleSheet(QStringLiteral("color: rgb(173, 173, 178);"));
    layout->addWidget(note, 0, Qt::AlignHCenter);
}

} // namespace zs
