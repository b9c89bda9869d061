/*
 * Builds a form of four groups whose controls act on the services passed in as soon as they are
 * used. A recorded hot key comes in from the recorder, is compared with the one shown, then handed
 * back to the recorder, saved and posted; the reset button takes a path of its own that also posts
 * an unchanged value. The login box and the hot-key warning work the other way round as well:
 * signals from their services bring them up to date. Stored or reported state is put into a
 * control without triggering the action a click would.
 */
#include "Views/Settings/GeneralSettingsView.h"

#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "Core/Support/UserDefaults.h"
#include "Services/LaunchAtLoginService.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/Settings/HotkeyRecorderView.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zs {

namespace {

constexpr int kCaptionPixelSize = 11;

QLabel* secondaryLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZT::zt().textSecondary);
    label->setPalette(palette);
    return label;
}

// Adds a titled group to the column and returns its form for the caller to fill. The layouts and
// parents own everything made here, so nothing has to be deleted.
QFormLayout* section(const QString& title, QVBoxLayout* column, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(box);
    return form;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(LaunchAtLoginService& launchService,
                                         HotkeyRegistrationStatus& hotkeyStatus,
                                         UserDefaults& defaults, NotificationCenter& notifications,
                                         const QString& dataFolder, QWidget* parent)
    : QWidget(parent), m_launchService(launchService), m_defaults(defaults),
      m_notifications(notifications), m_hotkeyConfig(HotkeyConfiguration::load(defaults))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    // 启动
    QFormLayout* startup = section(QStringLiteral("启动"), column, this);
    m_launchAtLogin = new QCheckBox(QStringLiteral("开机自动启动"), this);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    startup->addRow(m_launchAtLogin);
    connect(m_launchAtLogin, &QCheckBox::toggled, this,
            [this](bool on) { m_launchService.setEnabled(on); });
    // The service re-reads the system after every request, so a refused change shows
    // as the box going back.
    connect(&m_launchService, &LaunchAtLoginService::isEnabledChanged, this,
            &GeneralSettingsView::showLaunchState);
    // The signal connected above reports later changes; the present state has to be fetched once.
    showLaunchState();

    // 快捷键
    QFormLayout* hotkey = section(QStringLiteral("快捷键"), column, this);
    auto* recorderRow = new QWidget(this);
    auto* recorderLayout = new QHBoxLayout(recorderRow);
    recorderLayout->setContentsMargins(0, 0, 0, 0);
    recorderLayout->setSpacing(8);
    m_recorder = new HotkeyRecorderView(recorderRow);
    m_recorder->setObjectName(QStringLiteral("hotkeyRecorder"));
    m_recorder->setFixedSize(180, 28);
    m_recorder->setConfiguration(m_hotkeyConfig);
    auto* reset = new QPushButton(QStringLiteral("恢复默认"), recorderRow);
    reset->setObjectName(QStringLiteral("resetHotkey"));
    reset->setFont(pixelFont(kCaptionPixelSize));
    recorderLayout->addWidget(m_recorder);
    recorderLayout->addWidget(reset);
    recorderLayout->addStretch(1);
    hotkey->addRow(QStringLiteral("全局唤起快捷键"), recorderRow);
    connect(m_recorder, &HotkeyRecorderView::configurationRecorded, this,
            &GeneralSettingsView::setHotkeyConfiguration);
    connect(reset, &QPushButton::clicked, this, &GeneralSettingsView::resetHotkey);

    m_hotkeyWarning = new QLabel(hotkeyTakenText(), this);
    m_hotkeyWarning->setObjectName(QStringLiteral("hotkeyWarning"));
    m_hotkeyWarning->setFont(pixelFont(kCaptionPixelSize));
    QPalette warningPalette = m_hotkeyWarning->palette();
    warningPalette.setColor(QPalette::WindowText, ZT::zt().danger);
    m_hotkeyWarning->setPalette(warningPalette);
    hotkey->addRow(m_hotkeyWarning);
    connect(&hotkeyStatus, &HotkeyRegistrationStatus::changed, this,
            &GeneralSettingsView::showRegistration);
    // Needed for a registration that failed before this tab was built, since no signal will repeat
    // it. The status object is used in this constructor only and is not kept as a member.
    showRegistration(hotkeyStatus.isRegistered());

    auto* hint = secondaryLabel(
        QStringLiteral(
            "点击快捷键框后按下新的按键组合，至少需要一个修饰键（Ctrl、Alt、Shift、Super）"),
        kCaptionPixelSize, this);
    hint->setWordWrap(true);
    hotkey->addRow(hint);

    // 窗口
    QFormLayout* window = section(QStringLiteral("窗口"), column, this);
    auto* autoClose = new QCheckBox(QStringLiteral("失去焦点时自动关闭窗口"), this);
    autoClose->setObjectName(QStringLiteral("autoClose"));
    // Set before toggled is connected, so that loading the stored value does not write it straight
    // back. An absent key counts as off and stays absent until the user changes the box.
    autoClose->setChecked(m_defaults.boolean(autoCloseKey()).value_or(false));
    window->addRow(autoClose);
    connect(autoClose, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBoolean(autoCloseKey(), on); });

    // 关于
    QFormLayout* about = section(QStringLiteral("关于"), column, this);
    auto* version = secondaryLabel(versionText(), 13, this);
    version->setObjectName(QStringLiteral("version"));
    about->addRow(QStringLiteral("版本"), version);
    auto* folder =
        secondaryLabel(displayedFolder(dataFolder, QDir::homePath()), kCaptionPixelSize, this);
    folder->setObjectName(QStringLiteral("dataFolder"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->addRow(QStringLiteral("数据存储"), folder);

    column->addStretch(1);
}

// The comparison also ends a possible loop: a value that is already shown is neither saved nor
// posted again.
void GeneralSettingsView::setHotkeyConfiguration(const HotkeyConfiguration& config)
{
    if (config == m_hotkeyConfig)
        return;
    m_hotkeyConfig = config;
    m_recorder->setConfiguration(config);
    saveAndPost(config);
}

void GeneralSettingsView::resetHotkey()
{
    const HotkeyConfiguration defaults = HotkeyConfiguration::defaultConfiguration();
    // Has to be worked out before m_hotkeyConfig is overwritten. This method does not go through
    // setHotkeyConfiguration(), which would return early when the default is already shown; here
    // even an unchanged default is saved and posted once.
    const bool changed = defaults != m_hotkeyConfig;
    m_hotkeyConfig = defaults;
    m_recorder->setConfiguration(defaults);
    saveAndPost(defaults);
    // The change of the shown value has its own save and post, as any change has; the
    // delegate then registers the same key again, which leaves one registration.
    if (changed)
        saveAndPost(defaults);
}

void GeneralSettingsView::saveAndPost(const HotkeyConfiguration& config)
{
    // Saved before it is posted, so a listener that reads the defaults in response finds the new
    // combination there.
    config.save(m_defaults);
    m_notifications.post(NotificationCenter::hotkeyConfigChanged(), QVariant::fromValue(config));
}

void GeneralSettingsView::showLaunchState()
{
    // Without the blocker, setChecked() would emit toggled and send the state just read back to
    // the service as a new request.
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(m_launchService.isEnabled());
}

void GeneralSettingsView::showRegistration(bool registered)
{
    m_hotkeyWarning->setVisible(!registered);
}

// Works on text alone and does not resolve symbolic links. With the home folder "/home/u",
// "/home/u/.local/share/x" becomes "~/.local/share/x/" and "/home/u" itself becomes "~/".
// "/home/u2/x" only gains the final slash, because the prefix is compared together with the slash
// after it.
QString GeneralSettingsView::displayedFolder(const QString& folder, const QString& home)
{
    QString shown = QDir::cleanPath(folder);
    const QString cleanHome = QDir::cleanPath(home);
    // An empty home or the root is not abbreviated; otherwise a data folder of "/" would be shown
    // as "~/".
    if (!cleanHome.isEmpty() && cleanHome != QStringLiteral("/")) {
        if (shown == cleanHome)
            shown = QStringLiteral("~");
        else if (shown.startsWith(cleanHome + QLatin1Char('/')))
            shown = QStringLiteral("~") + shown.mid(cleanHome.size());
    }
    // cleanPath() removes a trailing slash except from the root, so the test keeps "/" from
    // becoming "//".
    if (!shown.endsWith(QLatin1Char('/')))
        shown += QLatin1Char('/');
    return shown;
}

} // namespace zs
