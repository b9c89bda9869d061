#pragma once

#include <QString>

namespace zs {

// How the query text is matched. Nothing stores it: it is read from the text and
// switched by rewriting the text, so the field and the filter panel never disagree.
enum class MatchMode { contains, wildcard, regex };

// regex when the text starts with "r:" or "re:" (lower case exactly), else wildcard
// when it holds a "*" or "?" anywhere, else contains. The prefix rule comes first.
MatchMode currentMatchMode(const QString& text);

// `text` rewritten for `mode`: a leading "re:" (or else "r:") and every "*" and "?" are
// removed, spaces and tabs (never line breaks) are trimmed from both ends, and then
// contains gives the rest, regex "r:" + rest, wildcard "*" + rest + "*" (a lone "*"
// for an empty rest).
QString switchMode(const QString& text, MatchMode mode);

} // namespace zs
