/*
 * Turns symbol names into themed icons and one-colour pixmaps. A name passes from the table
 * through freedesktopIconName() and symbolIcon() to tintedSymbol(), and a name missing from the
 * table travels the same path as an empty string, a null icon and a null pixmap instead of raising
 * an error. installIconThemeFallback() changes the application-wide theme settings that those
 * lookups read.
 */
#include "Views/Common/Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QStringList>

namespace zs {

namespace {

// clang-format off
const QHash<QString, QString>& table()
{
    // Built on the first call and constant afterwards. Several symbols may share one icon, as
    // "gear" and "gearshape" do, so an icon name can't be turned back into a single symbol.
    static const QHash<QString, QString> names{
        {QStringLiteral("magnifyingglass"),                        QStringLiteral("system-search-symbolic")},
        {QStringLiteral("arrow.triangle.2.circlepath"),            QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("xmark"),                                  QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.circle.fill"),                      QStringLiteral("edit-clear-symbolic")},
        {QStringLiteral("bookmark"),                               QStringLiteral("non-starred-symbolic")},
        {QStringLiteral("bookmark.fill"),                          QStringLiteral("starred-symbolic")},
        {QStringLiteral("gear"),                                   QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("gearshape"),                              QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("slider.horizontal.3"),                    QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("arrow.up"),                               QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.down"),                             QStringLiteral("go-down-symbolic")},
        {QStringLiteral("doc"),                                    QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("doc.fill"),                               QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("doc.on.doc"),                             QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("doc.questionmark"),                       QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("folder"),                                 QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.fill"),                            QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.badge.plus"),                      QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("folder.badge.minus"),                     QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("photo.fill"),                             QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("film.fill"),                              QStringLiteral("video-x-generic-symbolic")},
        {QStringLiteral("music.note"),                             QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("archivebox.fill"),                        QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("app.fill"),                               QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("trash"),                                  QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("plus"),                                   QStringLiteral("list-add-symbolic")},
        {QStringLiteral("minus.circle.fill"),                      QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("ellipsis"),                               QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("exclamationmark.triangle"),               QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("lock.shield"),                            QStringLiteral("security-high-symbolic")},
        {QStringLiteral("clock"),                                  QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("arrow.up.arrow.down"),                    QStringLiteral("view-sort-ascending-symbolic")},
        {QStringLiteral("checkmark"),                              QStringLiteral("object-select-symbolic")},
        {QStringLiteral("info.circle"),                            QStringLiteral("help-about-symbolic")},
        {QStringLiteral("eye"),                                    QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("link"),                                   QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("pencil"),                                 QStringLiteral("document-edit-symbolic")},
    };
    return names;
}
// clang-format on

} // namespace

QString freedesktopIconName(const QString& symbol)
{
    // value() gives an empty string for a missing key and, unlike operator[] on a mutable hash,
    // adds nothing to the table.
    return table().value(symbol);
}

QStringList knownSymbols()
{
    // The order is that of the hash, so it is arbitrary and can differ between runs; sort the list
    // before showing or comparing it.
    return table().keys();
}

QIcon symbolIcon(const QString& symbol)
{
    const QString name = freedesktopIconName(symbol);
    // A known symbol can still give an icon without any picture when neither the current theme nor
    // the fallback contains the name.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

// Uses the icon only as a stencil: its alpha decides the shape, and its own colours are replaced
// by `color`. Half-transparent edge pixels stay half-transparent, which keeps the outline smooth.
QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap base = symbolIcon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    // Covers both an unknown symbol and a theme without the icon. Painting on an empty pixmap
    // would fail, so callers receive the null pixmap and have to accept it.
    if (base.isNull()) {
        return base;
    }
    // size() counts device pixels: a 16-pixel symbol at ratio 2 usually gives 32 by 32 here.
    QPixmap tinted(base.size());
    // Has to precede the painter, which takes its scale from the pixmap. With equal ratios on both
    // pixmaps, the icon lands at its full size in the corner.
    tinted.setDevicePixelRatio(base.devicePixelRatio());
    // A new pixmap has undefined content, and SourceIn below relies on zero alpha outside the
    // shape.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, base);
    // SourceIn multiplies the new colour by the alpha already there, so the fill shows only where
    // the icon was drawn. It must follow drawPixmap(), as an empty target would stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter works in logical ones, so at ratio 2 it
    // reaches past the edge and is clipped; the whole pixmap is still covered.
    painter.fillRect(tinted.rect(), color);
    return tinted;
}

QIcon tintedSymbolIcon(const QString& symbol, int size, const QColor& color)
{
    // The application's ratio is the highest among the screens, so the icon is scaled down rather
    // than up on the others. Without an application object, 1.0 is used.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    return QIcon(tintedSymbol(symbol, size, color, ratio));
}

void installIconThemeFallback()
{
    // Some platform plugins (offscreen, minimal) give no search paths; the desktop's
    // icon folders are the XDG data folders' "icons".
    QStringList paths = QIcon::themeSearchPaths();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // These are the defaults the XDG specification gives for an unset or empty variable.
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = dir + QStringLiteral("/icons");
        // Existing paths keep their place and precedence, and repeated folders are added once:
        // "/usr/share" adds "/usr/share/icons" only if it isn't listed yet.
        if (!paths.contains(icons)) {
            paths.append(icons);
        }
    }
    QIcon::setThemeSearchPaths(paths);

    // hicolor is the base theme other themes fall back on and normally lacks these symbolic icons,
    // so it counts as no theme. A theme chosen by the desktop is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    // Consulted for single icons that the current theme lacks, so it is set even when the desktop
    // has its own theme.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace zs
