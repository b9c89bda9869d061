#pragma once

#include "Core/Index/IndexConfiguration.h"

#include <functional>
#include <memory>
#include <optional>
#include <QDateTime>
#include <QLocale>
#include <QScrollArea>
#include <QString>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace zs {

class AlertPresenter;
class IndexStatusStore;
class IndexViewModel;
struct IndexStatus;

// The settings tab "索引": a card with the index's state, counts, last build, progress
// and the last rebuild error; the folders to index and to exclude; three skip options;
// and a second place to start a rebuild.
//
// It edits the view model's copy of the configuration. Adding a folder saves the whole
// copy and restarts monitoring; removing one or switching an option changes the copy
// only, until the next addition or successful rebuild. The busy look follows the view
// model's own rebuild, not the index state, so an automatic rebuild leaves the card
// "正常" while its counts move. Main thread only.
class IndexSettingsView : public QScrollArea {
    Q_OBJECT
public:
    // Asks the user for one folder, window-modal to `window`, and calls `picked` once
    // with its path, or with an empty text when the user cancelled. It may return
    // before `picked` runs.
    using FolderPicker = std::function<void(QWidget* window, const QString& title,
                                            std::function<void(const QString& path)> picked)>;

    // `viewModel` and `status` (the program's index status) must outlive the tab.
    IndexSettingsView(IndexViewModel& viewModel, IndexStatusStore& status,
                      QWidget* parent = nullptr);
    ~IndexSettingsView() override;

    // Replaces the folder dialog (tests answer at once).
    void setFolderPicker(FolderPicker picker);
    // Where the warning about a folder that cannot be kept goes; null restores the
    // message box. Must outlive the tab.
    void setAlertPresenter(AlertPresenter* presenter);

    // The share of a rebuild done, for the progress bars: 0 before the first record,
    // no value (a busy bar) while the total is not known, else processed / total up to 1.
    static std::optional<double> progressFraction(qint64 processed, qint64 total);
    // "上次更新": the date in the form of every time the tab shows, or "尚未索引".
    static QString lastUpdateText(const std::optional<QDateTime>& date, const QLocale& locale);
    // A count in the locale's digits with group separators, then " 个".
    static QString countText(qint64 count, const QLocale& locale);

    // The text of the warning for a picked folder whose name is not UTF-8.
    static QString notUtf8Text(const QString& shownPath);

private:
    enum class FolderList { included, excluded };

    QWidget* makeStatusCard();
    QWidget* makeForm();
    QWidget* makeFolderSection(FolderList list);
    QWidget* makeErrorRow(const QColor& color, const QString& name, QLabel** text);
    void pickFolder(FolderList list);
    void addFolder(FolderList list, const QString& picked);
    void removeFolder(FolderList list, const QString& path);
    void setOption(bool IndexConfiguration::*option, bool on);

    void showConfiguration();
    void showBusy();
    void showError();
    void showStatus(const IndexStatus& status);

    IndexViewModel& m_vm;
    IndexStatusStore& m_status;
    FolderPicker m_picker;
    AlertPresenter* m_alerts = nullptr;
    std::unique_ptr<AlertPresenter> m_ownAlerts;
    bool m_pickerOpen = false;

    // The card.
    QWidget* m_dot = nullptr;
    QLabel* m_stateText = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_lastUpdateValue = nullptr;
    QProgressBar* m_cardProgress = nullptr;
    QWidget* m_watchWarningRow = nullptr; // folders the watch limit leaves unfollowed
    QLabel* m_watchWarning = nullptr;
    QWidget* m_cardErrorRow = nullptr;
    QLabel* m_cardError = nullptr;
    QPushButton* m_cardRebuild = nullptr;
    // The form.
    QVBoxLayout* m_includedRows = nullptr;
    QVBoxLayout* m_excludedRows = nullptr;
    QCheckBox* m_skipHidden = nullptr;
    QCheckBox* m_skipPackages = nullptr;
    QCheckBox* m_skipLinks = nullptr;
    QLabel* m_actionsCount = nullptr;
    QLabel* m_actionsLastIndex = nullptr;
    QPushButton* m_actionsRebuild = nullptr;
    QProgressBar* m_actionsProgress = nullptr;
    QWidget* m_actionsErrorRow = nullptr;
    QLabel* m_actionsError = nullptr;
};

} // namespace zs
