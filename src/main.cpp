#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/FileEventStream.h"
#include "Platform/InotifyEventStream.h"
#include "Platform/TerminationSignals.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zentrova Search"));
    zs::quitOnTerminationSignals(app);
    zs::setDefaultFileEventStreamFactory(zs::inotifyFileEventStreamFactory());

    // Follow the index from the start; fill it when it is empty.
    zs::FileIndexActor::status();
    zs::runIndexStartup(zs::FileIndexActor::shared(), zs::IndexConfiguration::load(), &app);

    const int status = app.exec();
    zs::runIndexShutdown(zs::FileIndexActor::shared());
    return status;
}
