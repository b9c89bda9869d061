/*
 * Reads the match mode from the query text and rewrites the text to choose another. Both functions
 * are pure and the text is the whole state: switchMode() strips the marks of the old mode before
 * it adds those of the new one, so marks do not pile up over repeated switches.
 */
#include "Views/SearchWindow/MatchMode.h"

namespace zs {

namespace {
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

MatchMode currentMatchMode(const QString& text)
{
    // Tested before the wildcards because a pattern such as "r:a.*b" holds a star as well.
    if (text.startsWith(QLatin1String("r:")) || text.startsWith(QLatin1String("re:")))
        return MatchMode::regex;
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')))
        return MatchMode::wildcard;
    return MatchMode::contains;
}

QString switchMode(const QString& text, MatchMode mode)
{
    QString rest = text;
    // "re:" first: "re:x" also begins with "r", but never with "r:".
    if (rest.startsWith(QLatin1String("re:")))
        rest.remove(0, 3);
    else if (rest.startsWith(QLatin1String("r:")))
        rest.remove(0, 2);
    // "re: a*b?" is " ab" after this and "ab" once trimmed; wildcard mode then returns "*ab*".
    rest.remove(QLatin1Char('*'));
    rest.remove(QLatin1Char('?'));

    // QString::trimmed() would also take line breaks and other white space.
    qsizetype begin = 0;
    qsizetype end = rest.size();
    // In a text of blanks only, this loop runs to the end, the next one does not run, and the rest
    // is empty.
    while (begin < end && isBlank(rest.at(begin)))
        ++begin;
    while (end > begin && isBlank(rest.at(end - 1)))
        --end;
    rest = rest.mid(begin, end - begin);

    switch (mode) {
    case MatchMode::contains:
        return rest;
    case MatchMode::regex:
        return QLatin1String("r:") + rest;
    case MatchMode::wildcard:
        return rest.isEmpty() ? QStringLiteral("*") : QLatin1Char('*') + rest + QLatin1Char('*');
    }
    return rest;
}

} // namespace zs
