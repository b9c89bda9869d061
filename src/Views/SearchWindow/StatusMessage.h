#pragma once

#include "Core/Index/IndexStatus.h"
#include "Core/Types/SearchModels.h"

#include <QLocale>
#include <QString>

namespace zs {

// The one message of the status bar, chosen from the search and index state.
struct StatusMessage {
    enum class Kind { error, searching, indexing, results, indexed, ready };
    // Which palette colour the whole message takes.
    enum class Tone { danger, secondary, tertiary };

    Kind kind = Kind::ready;
    QString text;
    Tone tone = Tone::tertiary;
    bool spinner = false;     // a busy spinner precedes the text
    bool warningIcon = false; // the warning symbol precedes the text

    friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
};

// The first that holds: a search error (`errorMessage` not empty, shown unchanged), a
// search running, an index build (its running count in plain digits), the results
// found, the files indexed (both counts grouped as `locale` writes numbers), ready.
// The index states paused and error have no message of their own. While the watch
// limit leaves folders unwatched, the last two carry its warning, with the warning icon.
StatusMessage statusMessageFor(qint64 resultCount, bool isSearching, const IndexStatus& indexStatus,
                               const QString& errorMessage, const QLocale& locale = QLocale());

// The status bar's own short name of a sort field ("匹配度", "文件名", ...).
QString sortFieldLabel(SortField field);
// The sort button's title: "排序：" + label + " ↑" or " ↓".
QString sortMenuTitle(SortField field, bool ascending);
// A sort menu item: "按" + label + "排序".
QString sortMenuItemText(SortField field);

} // namespace zs
