/*
 * Works out panel positions from plain rectangles, without touching a window or asking the system
 * for its screens. A new panel's origin comes from choosing a screen, centring on its available
 * area and clamping the result through frameInside(). A saved frame is decoded from its blob by
 * savedFrame() and can then be tested against the current screens.
 */
#include "Views/SearchWindow/PanelPlacement.h"

#include <algorithm>
#include <QDataStream>

namespace zs {

std::optional<ScreenArea> screenUnder(const QList<ScreenArea>& screens, QPoint cursor,
                                      qsizetype primary)
{
    for (const ScreenArea& screen : screens) {
        if (screen.geometry.contains(cursor)) {
            return screen;
        }
    }
    // The index is checked because it may not fit the list, for example -1 or any index into an
    // empty list.
    if (primary >= 0 && primary < screens.size()) {
        return screens[primary];
    }
    return std::nullopt;
}

std::optional<QPoint> panelOrigin(QSize size, const QList<ScreenArea>& screens, QPoint cursor,
                                  qsizetype primary)
{
    const auto chosen = screenUnder(screens, cursor, primary);
    if (!chosen) {
        return std::nullopt;
    }
    const QRect& area = chosen->available;
    // Centre in exact arithmetic: QRect::center() rounds odd sizes towards the top left.
    const int x = area.x() + (area.width() - size.width()) / 2;
    // On an area of 1920 by 1040 at the origin, a 680 by 500 panel gets x = 620 and y = 270 - 80 =
    // 190. At a height of 1000, y would be 20 - 80 = -60, which frameInside() raises to 0.
    const int y = area.y() + (area.height() - size.height()) / 2 - 80;
    return frameInside(QRect(QPoint(x, y), size), area).topLeft();
}

QRect frameInside(const QRect& frame, const QRect& area)
{
    // Shrinking comes first: it keeps the upper bounds below from falling under the lower ones,
    // which std::clamp requires.
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.x(), area.x() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.y(), area.y() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

std::optional<QRect> areaHolding(const QRect& frame, const QList<ScreenArea>& screens)
{
    std::optional<QRect> best;
    qint64 bestShare = 0;
    for (const ScreenArea& screen : screens) {
        const QRect common = screen.available.intersected(frame);
        const qint64 share = qint64(common.width()) * common.height();
        // An area that misses the frame has a share of 0 and is never taken; on a tie the earlier
        // screen stays.
        if (share > bestShare) {
            bestShare = share;
            best = screen.available;
        }
    }
    return best;
}

std::optional<QRect> savedFrame(const QByteArray& geometry)
{
    // QWidget's saved geometry starts with a magic number, a version and the frame.
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    // A failed read leaves the stream's status set, so this one check also covers a blob that ends
    // early.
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
