#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace zs {

// A file's or the index's time as the rows, the index tab and the preview show it: the
// locale's numeric short date and hours:minutes where those are compact ("2026/12/30
// 17:21" in zh_CN, "30.12.26 17:21" in de_DE), else "2026-12-30 17:21". Locales whose
// short form spells the month, carries seconds or a 12-hour marker (C, en_US) get the
// latter, which fits the result list's date column.
QString dateTimeText(const QDateTime& when, const QLocale& locale = QLocale());

} // namespace zs
