/*
 * Settles what must be known before the application object exists: whether the command line
 * already ends the program, and which Qt platform plugin to load. Both functions work without a
 * QCoreApplication and report problems on standard error. The platform choice is passed on through
 * the process environment, where Qt reads it when the application object is built.
 */
#include "App/ProgramStart.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace zs {

std::optional<int> handleCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Zentrova Search: a file finder that lives in the system tray.\n"
        "Bring up its search panel with Ctrl+Alt+Space (X11), the tray menu, or by running "
        "zentrova-search again."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse() just reports errors, whereas process() would end the program itself. It skips the
    // first entry as the program's name.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "zentrova-search: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // There is no application object yet to give the program's name.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("zentrova-search"));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    // The version is static application data, so it has to be set before this call. Help wins when
    // both options are given.
    if (parser.isSet(version)) {
        std::printf("zentrova-search %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zentrova-search: unexpected argument '%s'\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    // Callers must test for a value, not for zero: 0 means "finished successfully".
    return std::nullopt;
}

bool chooseDisplayPlatform()
{
    // A variable that is set but empty also counts as an explicit choice.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        return true;
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    // Nothing is set here, so Qt picks the plugin itself.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return true;
    }
    std::fprintf(stderr, "zentrova-search: no display to show the tray item on (neither "
                         "DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return false;
}

} // namespace zs
