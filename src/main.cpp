/*
 * Runs the program from command line to exit code: early checks that may end it, then the
 * services, then one delegate that drives them, then the event loop. The services are locals of
 * `main`, and the delegate reaches most of them through the callbacks and pointers in `parts`.
 * Those callbacks capture by reference, so what they use is declared before the delegate and
 * destroyed after it. Launching comes once the parts and the signal connections are in place.
 */
#include "App/AppDelegate.h"
#include "App/AppEnvironment.h"
#include "App/ExitInOrder.h"
#include "App/ProgramStart.h"
#include "App/ProgramWindows.h"
#include "App/SearchPanelPresenter.h"
#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexConfiguration.h"
#include "Core/Support/NotificationCenter.h"
#include "Platform/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "Platform/X11HotkeyBackend.h"
#include "Platform/X11WindowHints.h"
#include "Services/FileOperationService.h"
#include "Services/LaunchAtLoginService.h"
#include "Services/XdgLoginItemBackend.h"
#include "ViewModels/IndexController.h"
#include "Views/Common/AlertPresenter.h"
#include "Views/Common/ApplicationLook.h"
#include "Views/Common/Icons.h"
#include "Views/MenuBar/MenuBarManager.h"
#include "Views/Settings/GeneralSettingsView.h"

#include <cstdio>
#include <QApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Zentrova Search"));
    QCoreApplication::setApplicationVersion(zs::GeneralSettingsView::versionText());
    // The test is whether there is a status, not its value: a status of 0 also ends the program
    // here, before any window system is touched.
    if (const auto status = zs::handleCommandLine(argc, argv)) {
        return *status;
    }
    // Has to come before `QApplication`, whose constructor loads the platform plugin; a later
    // choice would have no effect.
    if (!zs::chooseDisplayPlatform()) {
        return 1;
    }

    QApplication app(argc, argv);
    // Without this, Qt would quit when the last window closes, taking the tray and the hot key
    // with it.
    QApplication::setQuitOnLastWindowClosed(false);
    zs::quitOnTerminationSignals(app);
    // At logout, stop as on a quit rather than with the display.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);

    // Claimed before the environment is created, so a second start returns without opening the
    // program's data. The object stays alive until `main` returns.
    zs::SingleInstance instance;
    switch (instance.claim()) {
    case zs::SingleInstance::Claim::First:
        break;
    case zs::SingleInstance::Claim::ShownOther:
        return 0;
    case zs::SingleInstance::Claim::Refused:
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return 1;
    }

    const auto environment = zs::AppEnvironment::createForProgram();
    if (!environment) {
        return 1;
    }
    zs::installIconThemeFallback();
    zs::installApplicationLook(app);
    zs::X11HotkeyBackend hotkeys;
    zs::HotkeyRegistrationStatus hotkeyStatus;
    zs::GlobalHotkeyManager hotkeyManager(&hotkeys, hotkeyStatus);
    zs::NotificationCenter notifications;
    const std::unique_ptr<zs::WindowHints> hints = zs::X11WindowHints::create();

    zs::MessageBoxAlertPresenter alerts;
    // `alerts` is captured by reference, so it must stay declared above `files`.
    zs::FileOperationService files(
        [&alerts](QWidget* window, const QString& title, const QString& text) {
            alerts.showWarning(window, title, text);
        });
    zs::LaunchAtLoginService launchAtLogin(std::make_unique<zs::XdgLoginItemBackend>());

    zs::MenuBarManager tray;
    zs::AppDelegate::Parts parts;
    parts.hints = hints.get();
    parts.setupTray = [&tray](std::function<void()> onShowSearch,
                              std::function<void()> onShowSettings) {
        return tray.setup(std::move(onShowSearch), std::move(onShowSettings));
    };
    parts.makePanel = [&] {
        return std::make_unique<zs::SearchPanelPresenter>(
            environment->defaults(), zs::searchPanelContent(*environment, files, notifications),
            hints.get());
    };
    parts.makeSettingsContent =
        zs::settingsWindowContent(*environment, launchAtLogin, hotkeyStatus, notifications);
    parts.loadHotkey = [&] { return zs::HotkeyConfiguration::load(environment->defaults()); };
    // The configuration is loaded when this callback runs, not when the parts are put together.
    // The count is requested before the startup work begins.
    parts.startIndex = [&] {
        environment->countIndexAtStart(&app);
        zs::runIndexStartup(environment->fileIndexActor(),
                            zs::IndexConfiguration::load(environment->defaults()), &app,
                            [&](const zs::IndexConfiguration& config) {
                                return environment->indexController().rebuildIndex(config);
                            });
    };
    parts.stopIndex = [&] { zs::runIndexShutdown(environment->fileIndexActor()); };
    parts.hotkeys = &hotkeyManager;
    parts.notifications = &notifications;
    zs::AppDelegate delegate(std::move(parts));
    QObject::connect(&instance, &zs::SingleInstance::showPanelRequested, &delegate,
                     &zs::AppDelegate::showPanel);
    // `aboutToQuit` is emitted as the event loop ends, while every local here still exists, so the
    // delegate can still use its parts.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &zs::AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    // Qt ends the process with exit(1) when the X connection breaks (Xlib likewise on an
    // X I/O error); that must end the index as a quit does, before anything is freed.
    const zs::ExitInOrder exitInOrder([&delegate] { delegate.applicationWillTerminate(); });

    // After this returns, locals go in reverse order: `exitInOrder` first, while the delegate it
    // refers to is alive, then the delegate, then the services.
    return app.exec();
}
