// Shows one state of the bookmark views over sample data, for screenshots under a real
// X server (scripts/screenshot-bookmarks.sh): "sidebar", "add", "rename", "settings" or
// "settings-chosen".
// Prints "ready" once the window is up and runs until it is killed.
#include "support/ui/BookmarkTestSupport.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/SearchWindow/BookmarksSidebarView.h"
#include "Views/Settings/BookmarkSettingsView.h"

#include <cstdio>
#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QTimer>

using namespace zs;

// Builds the sample data first, then one window for the requested state, and leaves the rest to
// timers in the event loop. The fixtures are declared before the window, so on return the window
// and its child views are destroyed while the view models they refer to still exist.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installIconThemeFallback();
    const QString state = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sidebar");

    test::BookmarkFixture bookmarks;
    test::SearchFixture search;
    const QUuid work = bookmarks.addCategory(QStringLiteral("工作"));
    const QUuid photos = bookmarks.addCategory(QStringLiteral("照片与视频"));
    const QUuid code = bookmarks.addCategory(QStringLiteral("项目代码"));
    SearchFilter docs;
    docs.category = FileTypeCategory::document;
    docs.datePreset = DatePreset::week;
    bookmarks.addBookmark(QStringLiteral("本周报告"), work, QStringLiteral("report"), docs);
    SearchFilter big;
    big.category = FileTypeCategory::video;
    big.sizePreset = SizePreset::enormous;
    // The empty query leaves this bookmark with its filter alone.
    bookmarks.addBookmark(QStringLiteral("大视频"), photos, {}, big);
    bookmarks.addBookmark(QStringLiteral("发票"), work, QStringLiteral("发票 2026"));
    SearchFilter images;
    images.category = FileTypeCategory::image;
    images.datePreset = DatePreset::threeMonths;
    bookmarks.addBookmark(QStringLiteral("最近的照片"), photos, QStringLiteral("*.jpg"), images);
    SearchFilter sources;
    sources.category = FileTypeCategory::code;
    bookmarks.addBookmark(QStringLiteral("CMake 文件"), code, QStringLiteral("CMakeLists.txt"),
                          sources);
    bookmarks.addBookmark(QStringLiteral("一个名字很长很长的书签，用来看截断是否正确"), code,
                          QStringLiteral("r:^build-.*\\.log$"));
    // The bare case: no name, no query, a default filter and a null category id.
    bookmarks.addBookmark({}, {});
    // Nothing here fires the fixture's manual timer, so a debounce started by this text never runs
    // out.
    search.vm->setQueryText(QStringLiteral("季度 汇总"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zentrova Search"));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The prefix matches both settings states. Any other word, even an unknown one, gets the
    // sidebar, with no sheet opened.
    if (state.startsWith(QLatin1String("settings"))) {
        window.resize(560, 440);
        auto* tab = new BookmarkSettingsView(*bookmarks.vm, &window);
        layout->addWidget(tab);
        if (state == QLatin1String("settings-chosen")) {
            // Choose the category before the row, since a row number counts in the list as it
            // stands at that moment.
            bookmarks.vm->setSelectedCategoryID(work);
            tab->bookmarkList()->setCurrentRow(1);
        }
    } else {
        window.resize(680, 520);
        auto* sidebar = new BookmarksSidebarView(*bookmarks.vm, *search.vm, {}, &window);
        sidebar->setFixedWidth(220);
        layout->addWidget(sidebar);
        layout->addStretch(1);
        // Runs once the event loop has started, after the window is shown. The fixture can be
        // captured by reference because it outlives the loop.
        QTimer::singleShot(200, &window, [sidebar, state, &bookmarks] {
            if (state == QLatin1String("add"))
                sidebar->openNewBookmarkSheet();
            else if (state == QLatin1String("rename"))
                sidebar->openRenameSheet(bookmarks.vm->categories().at(2));
        });
    }
    window.move(40, 40);
    window.show();
    // 900 ms leaves 700 ms after the sheet timer for a sheet to appear.
    QTimer::singleShot(900, [] {
        std::printf("ready\n");
        // Piped output is normally buffered until exit, and a killed process would never write it.
        std::fflush(stdout);
    });
    return app.exec();
}
