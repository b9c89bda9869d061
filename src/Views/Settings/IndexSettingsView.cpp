/*
 * Builds a scrolling page with an index status card above a form for folders, options and
 * rebuilding, and keeps it in step with a view model and a status store. The constructor creates
 * the widgets, connects the change signals to the show methods and then calls those once for the
 * first state. An edit does not touch the widgets directly: it copies the configuration, changes
 * the copy and hands it to the view model, whose signal leads back to showConfiguration().
 * Progress, counts and dates come from the status store, while the busy state comes from the view
 * model; an error can come from either.
 */
#include "Views/Settings/IndexSettingsView.h"

#include "Core/Index/IndexStatus.h"
#include "ViewModels/DateText.h"
#include "ViewModels/IndexViewModel.h"
#include "Views/Common/AlertPresenter.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <algorithm>
#include <cmath>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zs {

namespace {

constexpr int kCaptionPixelSize = 11;
// Progress bars count in whole numbers, so a fraction is shown in thousandths: 0.25 becomes 250.
constexpr int kProgressSteps = 1000;

// Sets three roles because widgets read different ones: labels and the divider line use
// WindowText, and buttons use ButtonText. One helper can then colour them all.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    setTextColor(made, color);
    return made;
}

// The pixmap is rendered for the parent's pixel ratio at this moment and is not redrawn if the
// window later moves to a screen with another one.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setPixmap(tintedSymbol(symbol, size, color, parent->devicePixelRatioF()));
    made->setFixedSize(size, size);
    return made;
}

// "minus.circle.fill": the theme has no filled circle with a minus, so it is drawn.
QPixmap circleMinus(int size, const QColor& color, qreal dpr)
{
    // The pixmap is created in device pixels and then told its ratio, so the drawing below can use
    // logical units: size 16 at ratio 2 gives 32 x 32 device pixels, painted as 16 x 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    painter.setBrush(Qt::white);
    const qreal bar = size * 0.5;
    // The lower limit keeps the bar visible in small badges. At size 16 it is 8 wide and 1.92
    // thick; at size 8 the 12 % would be 0.96, so 1.5 is used.
    const qreal thickness = std::max(1.5, size * 0.12);
    painter.drawRoundedRect(QRectF((size - bar) / 2, (size - thickness) / 2, bar, thickness),
                            thickness / 2, thickness / 2);
    return pixmap;
}

// "folder.badge.minus": the folder symbol with a minus badge at its lower right.
QPixmap folderMinus(int size, const QColor& color, qreal dpr)
{
    QPixmap pixmap = tintedSymbol(QStringLiteral("folder"), size, color, dpr);
    // Without a folder symbol the badge is drawn on an empty pixmap, so the row still gets an icon
    // of the right size.
    if (pixmap.isNull()) {
        pixmap = QPixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 16 the badge measures 8.96, so its circle runs from 7.04 to 16, in the lower right
    // corner. The badge pixmap drawn into it takes the whole-number part, 8.
    const qreal badge = size * 0.56;
    const QRectF circle(size - badge, size - badge, badge, badge);
    // Clear a ring around the badge so that it stands apart from the folder.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the brush colour does not matter: whatever the ellipse covers becomes
    // transparent, so the row's background shows through the ring.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(circle.adjusted(-1.5, -1.5, 1.5, 1.5));
    // Has to be restored before the badge is drawn, as Clear mode would erase its area instead of
    // painting it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(circle.topLeft(), circleMinus(int(badge), color, dpr));
    return pixmap;
}

// The filled circle of the card's state line.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

    // An unchanged colour returns early and causes no repaint. The colour is also published as the
    // dynamic property "dotColor", which can be read through QObject without knowing this local
    // class.
    void setColor(const QColor& color)
    {
        if (color == m_color)
            return;
        m_color = color;
        setProperty("dotColor", color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// The card's rounded background.
class CardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZT::zt().secondaryBackground);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A null tint leaves the style's own highlight colour in place. The pointer is read during the
// call only and is not kept.
QProgressBar* progressBar(const QColor* tint, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, kProgressSteps);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    if (tint) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, *tint);
        bar->setPalette(palette);
    }
    return bar;
}

void showProgress(QProgressBar* bar, std::optional<double> fraction)
{
    if (!fraction) {
        bar->setRange(0, 0); // the style's busy animation
        return;
    }
    // An earlier call may have left the bar in its busy state with the range 0 to 0, so the normal
    // range is restored before the value is set.
    bar->setRange(0, kProgressSteps);
    bar->setValue(int(std::lround(*fraction * kProgressSteps)));
}

// Answers through the callback exactly once, with the chosen path or with an empty string when the
// dialog is closed without a choice. It returns while the dialog is still open, so the caller must
// not expect an answer by then.
void defaultFolderPicker(QWidget* window, const QString& title,
                         std::function<void(const QString&)> picked)
{
    auto* dialog = new QFileDialog(window, title, QDir::homePath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Qt's own picker, in the program's palette and language: a desktop's native one
    // draws in the desktop's theme.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    // Nobody keeps a pointer to the dialog, so it deletes itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the two handlers below, each of which holds its own copy of the pointer. A dialog
    // also emits finished after a folder was selected; the flag stops that from reporting a
    // cancellation on top of the choice.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [picked, answered](const QString& path) {
                         *answered = true;
                         picked(path);
                     });
    QObject::connect(dialog, &QDialog::finished, dialog, [picked, answered](int) {
        if (!*answered) {
            *answered = true;
            picked(QString());
        }
    });
    dialog->open();
}

} // namespace

IndexSettingsView::IndexSettingsView(IndexViewModel& viewModel, IndexStatusStore& status,
                                     QWidget* parent)
    : QScrollArea(parent), m_vm(viewModel), m_status(status), m_picker(defaultFolderPicker)
{
    // The content follows the width of the viewport. With the horizontal bar switched off, long
    // paths have to fit, which the rows achieve by eliding them.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    // The palette's background, on which the card's own shade stands out.
    QPalette contentPalette = content->palette();
    contentPalette.setColor(QPalette::Window, ZT::zt().background);
    content->setPalette(contentPalette);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(16);

    auto* cardInset = new QHBoxLayout;
    cardInset->setContentsMargins(16, 0, 16, 0);
    cardInset->addWidget(makeStatusCard());
    column->addLayout(cardInset);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTextColor(divider, ZT::zt().separator);
    auto* dividerInset = new QHBoxLayout;
    dividerInset->setContentsMargins(16, 0, 16, 0);
    dividerInset->addWidget(divider);
    column->addLayout(dividerInset);

    auto* formInset = new QHBoxLayout;
    formInset->setContentsMargins(16, 0, 16, 0);
    formInset->addWidget(makeForm());
    column->addLayout(formInset);
    column->addStretch(1);
    // Comes after the layouts are filled, because QScrollArea expects the widget's layout to be in
    // place when it is handed over. The scroll area then owns the content.
    setWidget(content);

    connect(&m_vm, &IndexViewModel::configurationChanged, this,
            &IndexSettingsView::showConfiguration);
    connect(&m_vm, &IndexViewModel::isRebuildingIndexChanged, this, &IndexSettingsView::showBusy);
    connect(&m_vm, &IndexViewModel::rebuildErrorChanged, this, &IndexSettingsView::showError);
    connect(&m_status, &IndexStatusStore::changed, this, &IndexSettingsView::showStatus);

    // The show methods use widgets from the card as well as the form, so they may run only after
    // both have been built. They also hide the rows and bars that have nothing to show yet.
    showConfiguration();
    showBusy();
    showError();
    showStatus(m_status.value());
}

IndexSettingsView::~IndexSettingsView() = default;

void IndexSettingsView::setFolderPicker(FolderPicker picker)
{
    // An empty function brings the standard dialog back, so m_picker can be called without a
    // check. A replacement has to answer through its callback when cancelled too, or pickFolder()
    // stays locked.
    m_picker = picker ? std::move(picker) : FolderPicker(defaultFolderPicker);
}

void IndexSettingsView::setAlertPresenter(AlertPresenter* presenter)
{
    // Not owned: the presenter has to live as long as this tab may show a warning. With null,
    // addFolder() creates a message-box presenter when it first needs one.
    m_alerts = presenter;
}

// Creates the card with empty labels and stores pointers to those that change. The texts are
// filled in by showBusy(), showError() and showStatus().
QWidget* IndexSettingsView::makeStatusCard()
{
    const ZT& zt = ZT::zt();
    auto* card = new CardFrame(this);
    card->setObjectName(QStringLiteral("statusCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);

    auto* stateLine = new QHBoxLayout;
    stateLine->setSpacing(8);
    auto* dot = new StatusDot(card);
    dot->setObjectName(QStringLiteral("statusDot"));
    // showBusy() casts this member back to StatusDot without a check, so it must not point to
    // another kind of widget.
    m_dot = dot;
    m_stateText = label(QString(), pixelFont(13, QFont::DemiBold), zt.textPrimary, card);
    m_stateText->setObjectName(QStringLiteral("statusText"));
    stateLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    stateLine->addWidget(m_stateText, 0, Qt::AlignVCenter);
    stateLine->addStretch(1);
    rows->addLayout(stateLine);
    m_watchWarningRow =
        makeErrorRow(zt.warning, QStringLiteral("watchLimitWarning"), &m_watchWarning);
    rows->addWidget(m_watchWarningRow);

    // Adds a caption and value pair and returns the value label for later updates. The fixed
    // caption width of 100 px lines the values up below each other.
    const auto statRow = [&](const QString& text, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* caption = label(text, pixelFont(12), zt.textSecondary, card);
        caption->setFixedWidth(100);
        auto* value = label(QString(), pixelFont(12, QFont::Medium), zt.textPrimary, card);
        value->setObjectName(name);
        row->addWidget(caption, 0, Qt::AlignVCenter);
        row->addWidget(value, 1, Qt::AlignVCenter);
        rows->addLayout(row);
        return value;
    };
    m_totalValue = statRow(QStringLiteral("已索引文件"), QStringLiteral("totalFilesValue"));
    m_lastUpdateValue = statRow(QStringLiteral("上次更新"), QStringLiteral("lastUpdateValue"));

    m_cardProgress = progressBar(&zt.accent, card);
    m_cardProgress->setObjectName(QStringLiteral("cardProgress"));
    rows->addWidget(m_cardProgress);

    m_cardErrorRow = makeErrorRow(zt.danger, QStringLiteral("cardError"), &m_cardError);
    rows->addWidget(m_cardErrorRow);

    m_cardRebuild = new QPushButton(card);
    m_cardRebuild->setObjectName(QStringLiteral("cardRebuild"));
    m_cardRebuild->setFont(pixelFont(12, QFont::Medium));
    m_cardRebuild->setCursor(Qt::PointingHandCursor);
    m_cardRebuild->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                       " border-radius: 8px; padding: 7px 14px; }")
            .arg(zt.accent.name()));
    connect(m_cardRebuild, &QPushButton::clicked, this, [this] { m_vm.startRebuild(); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_cardRebuild);
    buttonRow->addStretch(1);
    rows->addLayout(buttonRow);
    return card;
}

// Returns the whole row, which is what gets shown or hidden, and passes its text label out through
// text, which must not be null. The watch-limit warning uses it as well, in another colour.
QWidget* IndexSettingsView::makeErrorRow(const QColor& color, const QString& name, QLabel** text)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle"), kCaptionPixelSize + 2, color, row),
        0, Qt::AlignTop);
    *text = label(QString(), pixelFont(kCaptionPixelSize), color, row);
    (*text)->setObjectName(name);
    (*text)->setWordWrap(true);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(*text, 1);
    return row;
}

QWidget* IndexSettingsView::makeForm()
{
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(makeFolderSection(FolderList::included));
    column->addWidget(makeFolderSection(FolderList::excluded));

    auto* options = new QGroupBox(QStringLiteral("索引选项"), form);
    auto* optionRows = new QVBoxLayout(options);
    // Ties a check box to one field of the configuration through a pointer to member, so one
    // handler serves the three options. The field is captured by value and stays usable after this
    // method has returned.
    const auto option = [&](const QString& text, const QString& name,
                            bool IndexConfiguration::*field) {
        auto* box = new QCheckBox(text, options);
        box->setObjectName(name);
        optionRows->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { setOption(field, on); });
        return box;
    };
    m_skipHidden = option(QStringLiteral("跳过隐藏文件（以 . 开头）"), QStringLiteral("skipHidden"),
                          &IndexConfiguration::skipHiddenFiles);
    m_skipPackages =
        option(QStringLiteral("跳过应用包内部文件（.app）"), QStringLiteral("skipPackages"),
               &IndexConfiguration::skipPackageContents);
    m_skipLinks = option(QStringLiteral("跳过符号链接"), QStringLiteral("skipLinks"),
                         &IndexConfiguration::skipSymlinks);
    column->addWidget(options);

    const ZT& zt = ZT::zt();
    auto* actions = new QGroupBox(QStringLiteral("索引操作"), form);
    auto* actionRows = new QVBoxLayout(actions);
    auto* countRow = new QHBoxLayout;
    auto* countColumn = new QVBoxLayout;
    countColumn->setSpacing(4);
    m_actionsCount = label(QString(), pixelFont(13), zt.textPrimary, actions);
    m_actionsCount->setObjectName(QStringLiteral("actionsCount"));
    m_actionsLastIndex = label(QString(), pixelFont(kCaptionPixelSize), zt.textSecondary, actions);
    m_actionsLastIndex->setObjectName(QStringLiteral("actionsLastIndex"));
    countColumn->addWidget(m_actionsCount);
    countColumn->addWidget(m_actionsLastIndex);
    countRow->addLayout(countColumn);
    countRow->addStretch(1);
    m_actionsRebuild = new QPushButton(actions);
    m_actionsRebuild->setObjectName(QStringLiteral("actionsRebuild"));
    connect(m_actionsRebuild, &QPushButton::clicked, this, [this] { m_vm.startRebuild(); });
    countRow->addWidget(m_actionsRebuild, 0, Qt::AlignVCenter);
    actionRows->addLayout(countRow);
    m_actionsProgress = progressBar(nullptr, actions);
    m_actionsProgress->setObjectName(QStringLiteral("actionsProgress"));
    actionRows->addWidget(m_actionsProgress);
    m_actionsErrorRow = makeErrorRow(zt.red, QStringLiteral("actionsError"), &m_actionsError);
    actionRows->addWidget(m_actionsErrorRow);
    column->addWidget(actions);
    return form;
}

QWidget* IndexSettingsView::makeFolderSection(FolderList list)
{
    const ZT& zt = ZT::zt();
    const bool included = list == FolderList::included;
    auto* box =
        new QGroupBox(included ? QStringLiteral("索引范围") : QStringLiteral("排除路径"), this);
    auto* layout = new QVBoxLayout(box);
    // The rows have a layout of their own, apart from the add button, because showConfiguration()
    // empties that layout completely on each refill.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    layout->addLayout(rows);
    (included ? m_includedRows : m_excludedRows) = rows;

    const QString title = included ? QStringLiteral("添加路径") : QStringLiteral("排除路径");
    const QColor color = included ? zt.blue : zt.textSecondary;
    auto* add = new QToolButton(box);
    add->setObjectName(included ? QStringLiteral("addIncluded") : QStringLiteral("addExcluded"));
    add->setText(title);
    add->setIcon(tintedSymbolIcon(QStringLiteral("plus"), 14, color));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    add->setFont(pixelFont(13));
    setTextColor(add, color);
    connect(add, &QToolButton::clicked, this, [this, list] { pickFolder(list); });
    layout->addWidget(add, 0, Qt::AlignLeft);
    return box;
}

// Rebuilds both folder lists from scratch and sets the option boxes. It runs after every reported
// change, including those made by this tab itself, so the page shows what the view model holds and
// not what was clicked.
void IndexSettingsView::showConfiguration()
{
    const IndexConfiguration config = m_vm.configuration();
    const ZT& zt = ZT::zt();
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(13);
    const qreal dpr = devicePixelRatioF();

    const auto fill = [&](QVBoxLayout* rows, const QStringList& paths, FolderList list) {
        // A remove button may be the sender that led here: old rows go later.
        while (QLayoutItem* item = rows->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Deletion waits for the event loop, so the old row is hidden at once; otherwise
                // it could be seen together with the new rows.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt() hands the layout item over to the caller. Deleting it does not delete the
            // widget, which is dealt with separately above.
            delete item;
        }
        const bool included = list == FolderList::included;
        // Rows go by position: the same folder may be listed twice, and both show.
        for (const QString& path : paths) {
            auto* row = new QWidget(rows->parentWidget());
            row->setObjectName(included ? QStringLiteral("includedRow")
                                        : QStringLiteral("excludedRow"));
            // The label may show a shortened path; the property keeps the full one on the row.
            row->setProperty("path", path);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            auto* icon = new QLabel(row);
            icon->setFixedSize(16, 16);
            icon->setPixmap(included ? tintedSymbol(QStringLiteral("folder"), 16, zt.blue, dpr)
                                     : folderMinus(16, zt.textSecondary, dpr));
            layout->addWidget(icon);
            auto* text = new ElidedLabel(Qt::ElideMiddle, row);
            text->setFont(included ? pixelFont(13) : monospaced);
            text->setFullText(path);
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            text->setObjectName(QStringLiteral("path"));
            layout->addWidget(text, 1);
            // The mark depends on the excluded list too, so a change there can alter the included
            // rows. That is one reason to refill both lists together.
            if (included && m_vm.isExcludedIncludedFolder(path)) {
                auto* mark = label(QStringLiteral("已被排除路径覆盖，不会被索引"),
                                   pixelFont(kCaptionPixelSize), zt.red, row);
                mark->setObjectName(QStringLiteral("excludedMark"));
                layout->addWidget(mark);
            }
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setAutoRaise(true);
            remove->setIcon(QIcon(circleMinus(16, zt.red, dpr)));
            remove->setToolTip(path);
            // The path is captured by value and identifies the entry. A position would be less
            // stable, as the rows are replaced on each change.
            connect(remove, &QToolButton::clicked, this,
                    [this, list, path] { removeFolder(list, path); });
            layout->addWidget(remove);
            rows->addWidget(row);
            row->show(); // the tab may be on screen already
        }
    };
    fill(m_includedRows, config.includedPaths, FolderList::included);
    fill(m_excludedRows, config.excludedPaths, FolderList::excluded);

    // The blockers last until the method returns. Without them, each setChecked() that changes a
    // box would call setOption(), which writes a configuration back to the view model in the
    // middle of showing one.
    const QSignalBlocker hidden(m_skipHidden);
    const QSignalBlocker packages(m_skipPackages);
    const QSignalBlocker links(m_skipLinks);
    m_skipHidden->setChecked(config.skipHiddenFiles);
    m_skipPackages->setChecked(config.skipPackageContents);
    m_skipLinks->setChecked(config.skipSymlinks);
}

// Switches the texts, the dot and the bars together. Both rebuild buttons are disabled during a
// run, whichever of them started it.
void IndexSettingsView::showBusy()
{
    const bool busy = m_vm.isRebuildingIndex();
    const ZT& zt = ZT::zt();
    static_cast<StatusDot*>(m_dot)->setColor(busy ? zt.warning : zt.success);
    m_stateText->setText(busy ? QStringLiteral("状态：索引中") : QStringLiteral("状态：正常"));
    m_cardRebuild->setText(busy ? QStringLiteral("索引中...") : QStringLiteral("立即重建索引"));
    m_actionsRebuild->setText(busy ? QStringLiteral("索引中...") : QStringLiteral("重建索引"));
    m_cardRebuild->setEnabled(!busy);
    m_actionsRebuild->setEnabled(!busy);
    m_cardProgress->setVisible(busy);
    m_actionsProgress->setVisible(busy);
}

void IndexSettingsView::showError()
{
    // A rebuild this tab started says why it failed; otherwise the index's own failure
    // (the first index at start, or its next attempts) shows.
    std::optional<QString> error = m_vm.rebuildError();
    const IndexStatus status = m_status.value();
    // The error of a requested rebuild takes precedence. The message in the status counts only in
    // the error state, so text left there in another state is not shown.
    if (!error && status.state == IndexStatus::State::error)
        error = status.errorMessage;
    m_cardError->setText(error.value_or(QString()));
    m_actionsError->setText(error.value_or(QString()));
    m_cardErrorRow->setVisible(error.has_value());
    m_actionsErrorRow->setVisible(error.has_value());
}

void IndexSettingsView::showStatus(const IndexStatus& status)
{
    const QLocale locale;
    m_totalValue->setText(countText(status.totalFiles, locale));
    m_lastUpdateValue->setText(lastUpdateText(status.lastIndexDate, locale));
    m_actionsCount->setText(QStringLiteral("已索引文件：") + countText(status.totalFiles, locale));
    // Without a date this line disappears, whereas the card keeps its row and shows the text for
    // an index that has not been built yet.
    m_actionsLastIndex->setVisible(status.lastIndexDate.has_value());
    if (status.lastIndexDate)
        m_actionsLastIndex->setText(QStringLiteral("上次索引：") +
                                    dateTimeText(*status.lastIndexDate, locale));
    // Computed even when no rebuild is running, as the bars are then merely hidden; when
    // showBusy() reveals them they already hold the latest value.
    const std::optional<double> fraction =
        progressFraction(status.processedFiles, status.totalFiles);
    showProgress(m_cardProgress, fraction);
    showProgress(m_actionsProgress, fraction);
    const QString warning = watchLimitWarning(status);
    m_watchWarning->setText(warning);
    m_watchWarningRow->setVisible(!warning.isEmpty());
    // The index's own failure is part of the status, so the error rows are worked out again with
    // each status change.
    showError();
}

void IndexSettingsView::pickFolder(FolderList list)
{
    if (m_pickerOpen)
        return;
    // Set before the picker is called, because a picker may answer during the call and the
    // callback resets the flag. Set afterwards, it would stay true and block later clicks.
    m_pickerOpen = true;
    const QString title =
        list == FolderList::included ? QStringLiteral("添加路径") : QStringLiteral("排除路径");
    // The default dialog belongs to the window, so the answer can arrive after this tab has been
    // destroyed. The QPointer is null by then, and the answer is dropped.
    QPointer<IndexSettingsView> self(this);
    m_picker(window(), title, [self, list](const QString& path) {
        if (!self)
            return;
        self->m_pickerOpen = false;
        self->addFolder(list, path);
    });
}

void IndexSettingsView::addFolder(FolderList list, const QString& picked)
{
    if (picked.isEmpty())
        return; // cancelled: nothing happens and nothing is shown
    // Stored paths are absolute and free of redundant parts: "/data/x/../music/" becomes
    // "/data/music". removeFolder() compares text, so one consistent spelling matters.
    const QString path = QDir::cleanPath(QFileInfo(picked).absoluteFilePath());
    // The configuration keeps paths as text. A name that is not UTF-8 reaches us with
    // its bad bytes replaced, which names another (absent) folder: keeping it would
    // store a root that is never walked, so it is refused.
    if (!QFileInfo(path).isDir()) {
        // A replacement character points to a name that could not be decoded, which is explained
        // to the user. Other paths that are not folders, such as one deleted in the meantime, are
        // dropped without a message.
        if (path.contains(QChar::ReplacementCharacter)) {
            if (!m_alerts) {
                m_ownAlerts = std::make_unique<MessageBoxAlertPresenter>();
                m_alerts = m_ownAlerts.get();
            }
            m_alerts->showWarning(window(), QStringLiteral("无法添加文件夹"), notUtf8Text(path));
        }
        return;
    }
    // configuration() is edited as a local copy; the view model and the rows do not change before
    // setConfiguration().
    IndexConfiguration config = m_vm.configuration();
    (list == FolderList::included ? config.includedPaths : config.excludedPaths).append(path);
    m_vm.setConfiguration(config);
    m_vm.saveConfiguration();
}

void IndexSettingsView::removeFolder(FolderList list, const QString& path)
{
    // Entries equal to the path go together, so a folder listed twice loses both rows with one
    // click. The path refers to the button's own captured copy, which survives the refill because
    // the old row is deleted later.
    IndexConfiguration config = m_vm.configuration();
    (list == FolderList::included ? config.includedPaths : config.excludedPaths).removeAll(path);
    m_vm.setConfiguration(config);
}

void IndexSettingsView::setOption(bool IndexConfiguration::*option, bool on)
{
    IndexConfiguration config = m_vm.configuration();
    config.*option = on;
    m_vm.setConfiguration(config);
}

// Gives the share for a bar, or nullopt when work has begun but the total is unknown. 0 of 0 gives
// 0.0, 50 of 0 gives nullopt, 50 of 200 gives 0.25. Testing processed first keeps the bar empty
// instead of busy before the first file.
std::optional<double> IndexSettingsView::progressFraction(qint64 processed, qint64 total)
{
    if (processed <= 0)
        return 0.0;
    if (total <= 0)
        return std::nullopt;
    // The limit covers a run that meets more files than the total says: 300 of 200 gives 1.0. The
    // conversion to double comes before the division, which in whole numbers would give 0 for most
    // of the run.
    return std::min(1.0, double(processed) / double(total));
}

QString IndexSettingsView::lastUpdateText(const std::optional<QDateTime>& date,
                                          const QLocale& locale)
{
    if (!date)
        return QStringLiteral("尚未索引");
    return dateTimeText(*date, locale);
}

QString IndexSettingsView::countText(qint64 count, const QLocale& locale)
{
    // Works on a copy and clears the option that leaves out group separators, which Qt's C locale
    // sets by default. In an English locale 1234567 is shown as "1,234,567 个".
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(count) + QStringLiteral(" 个");
}

QString IndexSettingsView::notUtf8Text(const QString& shownPath)
{
    return QStringLiteral("“%1”的名称不是有效的 UTF-8 文本，索引设置无法保存它。").arg(shownPath);
}

} // namespace zs
