#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace zs {

// One screen as placement sees it: its whole area and the part not taken by panels and
// docks, both in global logical coordinates (y grows downwards).
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// The screen a panel goes to when no frame is saved: the first one whose area holds
// `cursor`, else the primary one (`primary`, an index into `screens`). None without
// screens.
std::optional<ScreenArea> screenUnder(const QList<ScreenArea>& screens, QPoint cursor,
                                      qsizetype primary);

// Where a panel of `size` goes when no frame is saved: on screenUnder(), centred across
// its available area and 80 px above that area's vertical centre, but never past an
// edge of that area (a panel as large as the area starts at its top left). No value
// without screens.
std::optional<QPoint> panelOrigin(QSize size, const QList<ScreenArea>& screens, QPoint cursor,
                                  qsizetype primary);

// `frame` moved, and shrunk where it is larger than `area`, so that all of it lies in
// `area`: a panel whose title bar or field is off the screen cannot be used.
QRect frameInside(const QRect& frame, const QRect& area);

// The available area that holds most of `frame`; none when it touches no screen.
std::optional<QRect> areaHolding(const QRect& frame, const QList<ScreenArea>& screens);

// The window frame kept in a saved-geometry blob (QWidget::saveGeometry); no value for
// a blob that is not one.
std::optional<QRect> savedFrame(const QByteArray& geometry);

// Whether a saved frame still lies, at least in part, on one of the available areas: a
// frame on an unplugged monitor would put the panel where nobody sees it.
bool frameIsVisible(const QRect& frame, const QList<ScreenArea>& screens);

} // namespace zs
