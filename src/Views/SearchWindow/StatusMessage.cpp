/*
 * Turns search and index state into the finished wording of the status bar and its sort menu. The
 * functions keep no state: the same arguments give the same text. In the message function each
 * test returns at once, so the order of the tests is the priority.
 */
#include "Views/SearchWindow/StatusMessage.h"

namespace zs {

StatusMessage statusMessageFor(qint64 resultCount, bool isSearching, const IndexStatus& indexStatus,
                               const QString& errorMessage, const QLocale& locale)
{
    using Kind = StatusMessage::Kind;
    using Tone = StatusMessage::Tone;
    // Tested first, so an error hides even a search or index build that is still running.
    if (!errorMessage.isEmpty())
        return {Kind::error, errorMessage, Tone::danger, false, true};
    if (isSearching)
        return {Kind::searching, QStringLiteral("搜索中..."), Tone::secondary, true, false};
    if (indexStatus.state == IndexStatus::State::indexing) {
        // The running count changes many times a second; grouping would make it jitter.
        return {Kind::indexing,
                QStringLiteral("正在建立索引... ") + QString::number(indexStatus.processedFiles) +
                    QStringLiteral(" 个文件"),
                Tone::secondary, true, false};
    }
    // A count of 0 falls through to the idle line, so a search without results shows, for 1234
    // indexed files, "已索引 1,234 个文件" in a locale that groups with commas.
    if (resultCount >= 1) {
        return {Kind::results,
                QStringLiteral("共找到 ") + locale.toString(resultCount) +
                    QStringLiteral(" 个结果"),
                Tone::secondary, false, false};
    }
    StatusMessage idle{Kind::ready, QStringLiteral("准备就绪"), Tone::tertiary, false, false};
    if (indexStatus.totalFiles >= 1) {
        idle = {Kind::indexed,
                QStringLiteral("已索引 ") + locale.toString(indexStatus.totalFiles) +
                    QStringLiteral(" 个文件"),
                Tone::tertiary, false, false};
    }
    // Changes in some folders are not followed: the idle line is where a user looks.
    if (const QString warning = watchLimitWarning(indexStatus); !warning.isEmpty()) {
        // Appended to whichever idle text was chosen; the messages returned earlier never carry
        // the warning.
        idle.text += QStringLiteral(" · ") + warning;
        idle.warningIcon = true;
    }
    return idle;
}

QString sortFieldLabel(SortField field)
{
    switch (field) {
    case SortField::relevance:
        return QStringLiteral("匹配度");
    case SortField::name:
        return QStringLiteral("文件名");
    case SortField::path:
        return QStringLiteral("路径");
    case SortField::size:
        return QStringLiteral("大小");
    case SortField::date:
        return QStringLiteral("修改日期");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString sortMenuTitle(SortField field, bool ascending)
{
    // Size in descending order gives "排序：大小 ↓".
    return QStringLiteral("排序：") + sortFieldLabel(field) +
           (ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓"));
}

QString sortMenuItemText(SortField field)
{
    return QStringLiteral("按") + sortFieldLabel(field) + QStringLiteral("排序");
}

} // namespace zs
