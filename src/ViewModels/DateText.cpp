/*
 * Renders a time either through the locale's own short patterns, joined by a space, or in one
 * fixed form. The choice rests on the letters in those patterns, so no list of locales is needed.
 */
#include "ViewModels/DateText.h"

namespace zs {

namespace {

// The pattern letters of a Qt date or time format, without its quoted literal text.
QString patternLetters(const QString& format)
{
    // If quoted text were kept, the "s" of a literal word would pass for seconds. A doubled quote
    // flips the flag twice and leaves it as it was.
    QString letters;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            letters += c;
    }
    return letters;
}

} // namespace

QString dateTimeText(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    const QString dateLetters = patternLetters(date);
    const QString timeLetters = patternLetters(time);
    // These also match the longer "MMMM" and "dddd".
    const bool spelled =
        dateLetters.contains(QLatin1String("MMM")) || dateLetters.contains(QLatin1String("ddd"));
    const bool wideTime = timeLetters.contains(QLatin1Char('s')) ||
                          timeLetters.contains(QLatin1Char('a'), Qt::CaseInsensitive) ||
                          timeLetters.contains(QLatin1Char('t'));
    const QDateTime local = when.toLocalTime();
    if (spelled || wideTime)
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return locale.toString(local, date + QLatin1Char(' ') + time);
}

} // namespace zs
