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

// Where a panel of `size` goes when no frame is saved: the first screen whose area holds
// `cursor`, else the primary one (`primary`, an index into `screens`), centred across its
// available area and 80 px above that area's vertical centre. No value without screens.
std::optional<QPoint> panelOrigin(QSize size, const QList<ScreenArea>& screens, QPoint cursor,
                                  qsizetype primary);

// The window frame kept in a saved-geometry blob (QWidget::saveGeometry); no value for
// a blob that is not one.
std::optional<QRect> savedFrame(const QByteArray& geometry);

// Whether a saved frame still lies, at least in part, on one of the available areas: a
// frame on an unplugged monitor would put the panel where nobody sees it.
bool frameIsVisible(const QRect& frame, const QList<ScreenArea>& screens);

} // namespace zs
