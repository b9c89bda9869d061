/*
 * Works out where a panel's window goes, from plain values and without asking for the real
 * screens. One function computes a default origin, one reads an earlier frame out of a saved blob,
 * and one tells whether a frame still touches a screen; none calls another.
 */
#include "Views/SearchWindow/PanelPlacement.h"

#include <QDataStream>

namespace zs {

std::optional<QPoint> panelOrigin(QSize size, const QList<ScreenArea>& screens, QPoint cursor,
                                  qsizetype primary)
{
    const ScreenArea* chosen = nullptr;
    for (const ScreenArea& screen : screens) {
        if (screen.geometry.contains(cursor)) {
            chosen = &screen;
            break;
        }
    }
    if (chosen == nullptr && primary >= 0 && primary < screens.size()) {
        chosen = &screens[primary];
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    const QRect& area = chosen->available;
    // Centre in exact arithmetic: QRect::center() rounds odd sizes towards the top left.
    const int x = area.x() + (area.width() - size.width()) / 2;
    // An area of 1920 by 1040 at the origin and a panel of 680 by 400 give x = 620 and y = 320 -
    // 80 = 240.
    const int y = area.y() + (area.height() - size.height()) / 2 - 80;
    return QPoint(x, y);
}

std::optional<QRect> savedFrame(const QByteArray& geometry)
{
    // QWidget's saved geometry starts with a magic number, a version and the frame.
    QDataStream stream(geometry);
    // The encoding of a stream depends on its version, so reading must use the one QWidget writes
    // with.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    // An empty or short blob leaves the stream in an error state, so it is refused here along with
    // foreign data.
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || !frame.isValid()) {
        return std::nullopt;
    }
    return frame;
}

bool frameIsVisible(const QRect& frame, const QList<ScreenArea>& screens)
{
    for (const ScreenArea& screen : screens) {
        if (screen.available.intersects(frame)) {
            return true;
        }
    }
    return false;
}

} // namespace zs
