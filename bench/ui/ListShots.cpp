// Shows the result list in one state for a screenshot under a real X server
// (scripts/result-list-shots.sh): zentrova-list-shots STATE SECONDS, where STATE is
// results, selection, menu, rename or preview. The rows are real files made in a
// temporary folder (Chinese names and one that is not UTF-8 among them), served by an
// engine that answers at once.

#include "Core/Search/SearchEngine.h"
#include "Core/Support/UserDefaults.h"
#include "Services/FileOperationService.h"
#include "ViewModels/DebounceTimer.h"
#include "ViewModels/SearchResultsModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/AlertPresenter.h"
#include "Views/Common/Icons.h"
#include "Views/Preview/PreviewWindow.h"
#include "Views/SearchWindow/ResultListView.h"

#include <fcntl.h>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;

namespace {

// Gives back futures that are already finished, so no worker thread is involved and the same rows
// come out on every run. The query is ignored in both methods: neither its text nor its sort
// changes what is returned or in which order.
class ReadyEngine final : public SearchEngine {
public:
    explicit ReadyEngine(QList<SearchResult> rows) : m_rows(std::move(rows)) {}
    QFuture<QList<SearchResult>> search(const SearchQuery&, qint64 limit, qint64 offset) override
    {
        // mid() clamps to the list: with the 11 rows made in main, an offset of 10 and a limit of
        // 5 give one row, and an offset past the end gives an empty list.
        return QtFuture::makeReadyFuture(m_rows.mid(offset, limit));
    }
    QFuture<qint64> searchCount(const SearchQuery&) override
    {
        // The count is of all rows, whatever page search() was asked for.
        return QtFuture::makeReadyFuture(qint64(m_rows.size()));
    }

private:
    QList<SearchResult> m_rows;
};

// Makes or empties the file at `path`, with `age` in seconds before now. The path is bytes, not a
// QString, because one of the names is not valid UTF-8.
void makeFile(const QByteArray& path, qint64 size, qint64 age)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // The length is set without writing data, so where the file system supports sparse files
        // the 1.5 GB movie takes up almost no disk space.
        if (size > 0)
            (void)::ftruncate(fd, size);
        ::close(fd);
    }
    // Access and modification time, in that order. They are set last because changing the length
    // would itself move the modification time to now.
    const struct timespec times[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installIconThemeFallback();
    const QString state = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("results");
    // Text that is not a number gives 0, and the quit timer then fires before the 600 ms step
    // below.
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 8;

    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("文档/项目计划/二〇二六年度/第一季度/会议纪要与附件"));
    QDir(dir.path()).mkpath(QStringLiteral("照片/旅行"));
    QDir(dir.path()).mkpath(QStringLiteral("code/zentrova/src"));
    const QByteArray deep =
        root + "/" + QByteArray("文档/项目计划/二〇二六年度/第一季度/会议纪要与附件");
    // A real picture, so the preview state has something to decode and draw.
    QImage image(320, 200, QImage::Format_RGB32);
    {
        // The block ends the painter before the image is saved below.
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(70, 130, 180));
        p.setBrush(QColor(250, 220, 90));
        p.drawEllipse(QPoint(230, 70), 40, 40);
        p.setBrush(QColor(40, 90, 40));
        p.drawPolygon(QPolygon({QPoint(0, 200), QPoint(120, 80), QPoint(260, 200)}));
    }
    const QByteArray photo = root + "/" + QByteArray("照片/旅行/海边日落.png");
    image.save(QFile::decodeName(photo));

    struct Entry {
        QByteArray path;
        FileKind kind;
        qint64 size;
        qint64 age;
    };
    // The order matters: ids are given out from 1 in this order, and the states below pick rows by
    // id or by index. Index 1 is the photo with id 2, index 2 the PDF with id 3, index 3 the name
    // with the byte E9 and id 4.
    const QList<Entry> entries{
        {deep + "/项目计划书（最终版）.docx", FileKind::file, 2'483'000, 3600},
        {photo, FileKind::file, 0, 86400},
        {root + "/report-2026-q1.pdf", FileKind::file, 12'400'000, 7200},
        {root + "/caf\xe9-menu.txt", FileKind::file, 1'234, 600},
        {root + "/" + QByteArray("照片"), FileKind::directory, 0, 172800},
        {root + "/code/zentrova/src/main.cpp", FileKind::file, 4'321, 300},
        {root + "/backup.tar.gz", FileKind::file, 734'003'200, 604800},
        {root + "/" + QByteArray("录音 会议.mp3"), FileKind::file, 5'600'000, 90000},
        {root + "/" +
             QByteArray("一个非常非常长的文件名，用来看看名称在行尾是怎样被截断的，而不是换行.txt"),
         FileKind::file, 999, 5000},
        {root + "/install.sh", FileKind::file, 2'048, 40000},
        {root + "/movie.mkv", FileKind::file, 1'500'000'000, 400000},
    };
    QList<SearchResult> rows;
    qint64 id = 1;
    for (const Entry& e : entries) {
        // The folder and the photo exist already, and makeFile would empty the photo. The .cpp
        // file starts at length 0 because its text is written next.
        if (e.kind == FileKind::file && e.path != photo)
            makeFile(e.path, e.path.endsWith(".cpp") ? 0 : e.size, e.age);
        if (e.path.endsWith(".cpp")) {
            QFile source(QFile::decodeName(e.path));
            if (source.open(QIODevice::WriteOnly)) {
                source.write(
                    "#include <QApplication>\n\n// 程序入口：只负责组装。\n"
                    "int main(int argc, char** argv)\n{\n    QApplication app(argc, argv);\n"
                    "    return app.exec();\n}\n");
            }
        }
        SearchResult r;
        // A path that gives no record still becomes a row, since the id, name and path are filled
        // in below either way.
        r.record = FileRecord::fromPath(e.path).value_or(FileRecord{});
        r.record.id = id++;
        // Cut from the raw bytes, so the name that is not UTF-8 reaches the list unchanged.
        r.record.name = e.path.mid(e.path.lastIndexOf('/') + 1);
        r.record.path = e.path;
        rows << r;
    }

    // The settings live in the temporary folder, so a run neither reads nor changes the user's
    // own.
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    auto engine = std::make_shared<ReadyEngine>(rows);
    SearchViewModel vm(engine, defaults, DebounceTimer::createSystemTimer());
    MessageBoxAlertPresenter alerts;
    FileOperationService files(
        [&alerts](QWidget* w, const QString& t, const QString& x) { alerts.showWarning(w, t, x); });

    // Declared after the view model, the file service and the alerts, so the window and its child
    // widgets are destroyed before the objects the list was given.
    QWidget window;
    window.setWindowTitle(QStringLiteral("结果列表"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* preview = new PreviewWindow(&window);
    ResultListActions actions;
    actions.onSortChange = [&vm](SortField f) { vm.updateSort(f); };
    actions.onPreview = [preview](const SearchResult& r) { preview->preview(r.record.path); };
    actions.onLoadMore = [&vm] { vm.loadMore(); };
    auto* list = new ResultListView(vm, files, actions, &window);
    layout->addWidget(list);
    window.resize(680, 520);
    window.move(40, 40);
    window.show();

    // The text has no effect on the rows, as the engine ignores it.
    vm.setQueryText(QStringLiteral("r"));
    vm.performSearch();

    // Runs once the event loop has had time to show the window and the rows. Capturing by
    // reference is sound because app.exec() returns before the locals of main go. A state that
    // matches no test, such as "results", leaves the plain list.
    QTimer::singleShot(600, &window, [&] {
        if (state == QLatin1String("selection") || state == QLatin1String("menu"))
            vm.setSelectedIDs({2, 3, 4});
        if (state == QLatin1String("sorted"))
            vm.updateSort(SortField::size);
        if (state == QLatin1String("menu")) {
            QMenu* menu = list->contextMenu(vm.results().at(2), list);
            const QRect rect = list->itemView()->visualRect(list->model()->index(2));
            // popup() returns at once, unlike exec(), so this step can finish. The row's rectangle
            // is in viewport coordinates and has to be mapped to the screen.
            menu->popup(list->itemView()->viewport()->mapToGlobal(rect.center()));
        }
        if (state == QLatin1String("rename"))
            list->beginRename(vm.results().at(3));
        if (state == QLatin1String("preview")) {
            vm.setSelectedIDs({2});
            preview->resize(480, 360);
            preview->preview(photo);
        }
        if (state == QLatin1String("preview-text"))
            preview->preview(root + "/code/zentrova/src/main.cpp");
        if (state == QLatin1String("preview-folder"))
            preview->preview(root + "/" + QByteArray("照片"));
    });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    // The status is kept so that the unlink below runs after the loop ends but before the
    // destructor of `dir` removes the folder.
    const int status = app.exec();
    // QTemporaryDir cannot remove a name that a QString cannot carry.
    ::unlink((root + "/caf\xe9-menu.txt").constData());
    return status;
}
