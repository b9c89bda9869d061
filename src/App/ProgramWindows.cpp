/*
 * Supplies the functions that build the search panel's and the settings window's widgets from the
 * program's long-lived objects. Calling either one builds no widget: it returns a closure over
 * references, and the view models are fetched when that closure runs. The search closure also
 * wires the view to its preview window through a callback.
 */
#include "App/ProgramWindows.h"

#include "App/AppEnvironment.h"
#include "Core/Database/DatabaseManager.h"
#include "ViewModels/BookmarkViewModel.h"
#include "Views/Preview/PreviewWindow.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/SearchWindow/SearchView.h"
#include "Views/Settings/BookmarkSettingsView.h"
#include "Views/Settings/SettingsView.h"

#include <QFileInfo>
#include <QPointer>

namespace zs {

SearchWindowController::ContentFactory searchPanelContent(AppEnvironment& environment,
                                                          FileOperationService& files,
                                                          NotificationCenter& notifications)
{
    return [&environment, &files, &notifications](std::function<void()> close) -> QWidget* {
        // The preview belongs to the panel (it is the view's child window), so that its
        // activation is not a focus loss of the panel; its parent is set once the view
        // exists.
        auto* preview = new PreviewWindow;
        SearchView::Services services;
        services.files = &files;
        services.notifications = &notifications;
        // The view will own the preview and delete it with itself. The QPointer then turns null,
        // so a request that comes later does nothing instead of reaching a deleted window.
        services.preview = [preview = QPointer<PreviewWindow>(preview)](const QByteArray& path) {
            if (preview) {
                preview->preview(path);
            }
        };
        auto* view = new SearchView(environment.searchViewModel(), environment.bookmarkViewModel(),
                                    environment.indexStatus(), environment.defaults(), services,
                                    std::move(close));
        // Passing the flags again keeps the preview a window of its own; setParent() with the
        // parent alone would clear them and embed it inside the view.
        preview->setParent(view, preview->windowFlags());
        return view;
    };
}

std::function<QWidget*()> settingsWindowContent(AppEnvironment& environment,
                                                LaunchAtLoginService& launchAtLogin,
                                                HotkeyRegistrationStatus& hotkeyStatus,
                                                NotificationCenter& notifications)
{
    return [&environment, &launchAtLogin, &hotkeyStatus, &notifications]() -> QWidget* {
        SettingsView::Inputs inputs;
        inputs.indexViewModel = &environment.indexViewModel();
        inputs.indexStatus = &environment.indexStatus();
        inputs.launchService = &launchAtLogin;
        inputs.hotkeyStatus = &hotkeyStatus;
        inputs.defaults = &environment.defaults();
        inputs.notifications = &notifications;
        // The folder without the file name: for "/data/index.sqlite" this is "/data".
        inputs.dataFolder = QFileInfo(DatabaseManager::defaultDatabasePath()).absolutePath();
        // Captures the environment itself and nothing local, so the settings view can build the
        // tab after this closure has returned.
        inputs.bookmarkTab = [&environment](QWidget* parent) -> QWidget* {
            return new BookmarkSettingsView(environment.bookmarkViewModel(), parent);
        };
        return new SettingsView(inputs);
    };
}

} // namespace zs
