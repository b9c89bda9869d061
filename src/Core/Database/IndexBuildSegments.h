#pragma once

#include <QString>

namespace zs {

// The full-text index of a finished build lies in a few large segments on FTS5's lowest
// level, where the first dozen small writes of the running program would merge them
// all into one in a single statement (seconds at a million rows, and the file and its
// log growing by the index's size). This moves them, in their order, to levels of their
// own far above the ones ordinary writes fill, so that merges of new segments never
// reach them. Only the structure record of the index changes; its terms and rows stay
// as they are. The new layout is kept only when a search through the full-text index
// gives the same answer as before; otherwise the file is left as it was.
// Returns whether the layout was changed. Throws DatabaseError when the file cannot be
// opened or written.
bool raiseFullTextSegments(const QString& path);

} // namespace zs
