#pragma once

#include <QByteArray>
#include <QString>

namespace zs::bench {

// Points HOME and the XDG folders at folders under `dir` (home, data, config, cache,
// state, runtime), creating them, the runtime folder with mode 0700, so that the
// index, its settings and the stored event identifier live there and nothing touches
// the real home. Must run before anything asks Qt for a standard path. Returns the
// absolute form of `dir`, or an empty array and `error` set when a folder cannot be
// made.
QByteArray setUpDataHome(const QByteArray& dir, QString& error);

} // namespace zs::bench
