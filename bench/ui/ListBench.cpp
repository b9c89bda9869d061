// The result list over the real engine, offscreen: how long from the last keystroke of
// a common term until its first page is painted, and what each further page costs
// while the sentinel pages the list down to row 10,000, with the engine's time and the
// model-plus-paint time apart.
//
//   zentrova-list-bench --data-home DIR [--term TEXT] [--rows N]
//
// DIR is a data home whose index was built by "zentrova-bench index --data-home DIR".
// Prints one JSON object; every figure is in milliseconds.

#include "Core/Database/DatabaseManager.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/UserDefaults.h"
#include "DataHome.h"
#include "Services/FileOperationService.h"
#include "ViewModels/DebounceTimer.h"
#include "ViewModels/SearchResultsModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/FileIconCache.h"
#include "Views/SearchWindow/ResultListView.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace zs;

namespace {
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char** argv)
{
    QByteArray dataHome;
    QString term = QStringLiteral("report");
    qsizetype targetRows = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray flag = argv[i];
        if (flag == "--data-home")
            dataHome = argv[i + 1];
        else if (flag == "--term")
            term = QString::fromLocal8Bit(argv[i + 1]);
        else if (flag == "--rows")
            targetRows = QByteArray(argv[i + 1]).toLongLong();
    }
    if (dataHome.isEmpty()) {
        std::fprintf(stderr, "usage: zentrova-list-bench --data-home DIR [--term T] [--rows N]\n");
        return 2;
    }
    QString error;
    if (bench::setUpDataHome(dataHome, error).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installIconThemeFallback();

    auto engine = std::make_shared<SearchEngine>(std::make_shared<DatabaseManager>());
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("settings.ini")));
    SearchViewModel vm(engine, defaults, DebounceTimer::createSystemTimer());
    FileOperationService files({});

    QElapsedTimer clock;
    clock.start();
    double searchStarted = 0;
    double published = 0;
    double loadAsked = 0;
    double pageArrived = 0;
    QList<double> engineMs;
    QList<double> paintMs;
    QList<double> modelMs;
    double firstPaintMs = 0;
    double firstEngineMs = 0;
    double keystrokeToPaint = 0;
    double lastKeystroke = 0;
    bool first = true;
    bool again = false;
    qsizetype pagedRows = 0;
    double againEngineMs = 0;
    double againPaintMs = 0;

    // Connected before the list exists, so these run before the model takes the change.
    QObject::connect(&vm, &SearchViewModel::isSearchingChanged, [&] {
        if (vm.isSearching())
            searchStarted = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&vm, &SearchViewModel::resultsReset,
                     [&] { published = clock.nsecsElapsed() / 1e6; });
    QObject::connect(&vm, &SearchViewModel::resultsAppended,
                     [&] { pageArrived = clock.nsecsElapsed() / 1e6; });

    ResultListActions actions;
    actions.onLoadMore = [&] {
        loadAsked = clock.nsecsElapsed() / 1e6;
        vm.loadMore();
    };
    ResultListView list(vm, files, actions);
    list.resize(680, 460);
    list.show();
    QScrollBar* bar = list.itemView()->verticalScrollBar();
    double modelDone = 0;
    QObject::connect(list.model(), &QAbstractItemModel::rowsInserted,
                     [&] { modelDone = clock.nsecsElapsed() / 1e6; });

    // Paints what is in view now, as the next frame would.
    auto paintNow = [&] {
        list.itemView()->doItemsLayout();
        list.itemView()->viewport()->repaint();
    };

    QObject::connect(&vm, &SearchViewModel::isSearchingChanged, [&] {
        if (vm.isSearching())
            return;
        if (again) {
            // The same search once more, in a process whose fonts and icons are loaded.
            paintNow();
            againEngineMs = published - searchStarted;
            againPaintMs = clock.nsecsElapsed() / 1e6 - published;
            QTimer::singleShot(0, &app, &QApplication::quit);
            return;
        }
        if (!first)
            return;
        first = false;
        paintNow();
        const double painted = clock.nsecsElapsed() / 1e6;
        firstEngineMs = published - searchStarted;
        firstPaintMs = painted - published;
        keystrokeToPaint = painted - lastKeystroke;
        // Start paging: to the end of the list, where the sentinel is.
        QTimer::singleShot(0, [&] { bar->setValue(bar->maximum()); });
    });
    QObject::connect(&vm, &SearchViewModel::isLoadingMoreChanged, [&] {
        if (vm.isLoadingMore())
            return;
        paintNow();
        const double painted = clock.nsecsElapsed() / 1e6;
        engineMs << pageArrived - loadAsked;
        modelMs << modelDone - pageArrived;
        paintMs << painted - pageArrived;
        if (list.model()->resultCount() >= targetRows || !vm.hasMore()) {
            pagedRows = list.model()->resultCount();
            QTimer::singleShot(0, [&] {
                again = true;
                vm.setQueryText(term);
            });
            return;
        }
        QTimer::singleShot(0, [&] { bar->setValue(bar->maximum()); });
    });

    // Typing the term one character at a time, 60 ms apart (faster than the debounce).
    for (int i = 1; i <= term.size(); ++i) {
        QTimer::singleShot(60 * i, [&, i] {
            lastKeystroke = clock.nsecsElapsed() / 1e6;
            vm.setQueryText(term.left(i));
        });
    }
    QTimer::singleShot(600000, &app, &QApplication::quit);
    app.exec();

    QJsonObject out{
        {"term", term},
        {"total", double(vm.totalCount())},
        {"rows_loaded", double(pagedRows)},
        {"pages", double(engineMs.size())},
        {"first_page_keystroke_to_paint_ms", keystrokeToPaint},
        {"first_page_debounce_ms", double(SearchViewModel::kDebounceInterval.count())},
        {"first_page_engine_ms", firstEngineMs},
        {"first_page_model_paint_ms", firstPaintMs},
        {"again_first_page_engine_ms", againEngineMs},
        {"again_first_page_model_paint_ms", againPaintMs},
        {"page_engine_ms_median", median(engineMs)},
        {"page_engine_ms_max", maximum(engineMs)},
        {"page_model_paint_ms_median", median(paintMs)},
        {"page_model_paint_ms_max", maximum(paintMs)},
        {"page_model_only_ms_median", median(modelMs)},
        {"icon_lookups", list.icons()->lookupsStarted()},
    };
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}
