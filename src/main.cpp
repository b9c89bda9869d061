#include "App/AppEnvironment.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexConfiguration.h"
#include "Platform/TerminationSignals.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zentrova Search"));
    zs::quitOnTerminationSignals(app);

    const auto environment = zs::AppEnvironment::createForProgram();
    if (!environment)
        return 1;

    // Follow the index from the start; fill it when it is empty.
    zs::FileIndexActor& index = environment->fileIndexActor();
    zs::runIndexStartup(index, zs::IndexConfiguration::load(environment->defaults()), &app);

    const int status = app.exec();
    zs::runIndexShutdown(index);
    return status;
}
