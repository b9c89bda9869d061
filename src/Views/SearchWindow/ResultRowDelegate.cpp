#include "Views/SearchWindow/ResultRowDelegate.h"

#include "ViewModels/SearchResultsModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/FileIconCache.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace zs {

namespace {
// Sizes are in pixels, not points, so that both text lines keep fitting the fixed row height
// whatever the system font's point size is.
QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor blend(const QColor& from, const QColor& to, qreal amount)
{
    if (amount <= 0)
        return from;
    if (amount >= 1)
        return to;
    auto mix = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QString placeholderSymbol(FileTypeCategory category)
{
    switch (category) {
    case FileTypeCategory::all:
    case FileTypeCategory::document:
        return QStringLiteral("doc.fill");
    case FileTypeCategory::image:
        return QStringLiteral("photo.fill");
    case FileTypeCategory::video:
        return QStringLiteral("film.fill");
    case FileTypeCategory::audio:
        return QStringLiteral("music.note");
    case FileTypeCategory::archive:
        return QStringLiteral("archivebox.fill");
    case FileTypeCategory::code:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case FileTypeCategory::executable:
        return QStringLiteral("app.fill");
    case FileTypeCategory::folder:
        return QStringLiteral("folder.fill");
    }
    // Reached only by a value outside the enumerators above. With no default case, the compiler
    // can warn when a new category is left out.
    return QStringLiteral("doc.fill");
}
} // namespace

// The icon cache is kept by reference and must outlive the delegate; so must whatever `look`
// captures, since it is called on every paint of a result row.
ResultRowDelegate::ResultRowDelegate(FileIconCache& icons, std::function<RowLook(qint64)> look,
                                     QObject* parent)
    : QAbstractItemDelegate(parent), m_icons(icons), m_look(std::move(look))
{
    const QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_name = sized(base, 13, QFont::Medium);
    m_nameSelected = sized(base, 13, QFont::DemiBold);
    m_small = sized(base, 11, QFont::Normal);
    m_mono = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, QFont::Normal);
    m_symbol = sized(base, 13, QFont::Medium);
}

// Every index gets the same 45 px height, the sentinel included, because a view with uniform item
// sizes measures one item and applies the result to all. The width stays 0, as paint works from
// the rectangle the view passes in.
QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {0, kRowHeight + kSeparator};
}

void ResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const ZT& zt = ZT::zt();
    const QRect full = option.rect;
    if (index.data(SearchResultsModel::SentinelRole).toBool()) {
        painter->fillRect(full, zt.background);
        paintSentinel(painter, full, index.data(SearchResultsModel::LoadingRole).toBool());
        return;
    }
    const auto* model = static_cast<const SearchResultsModel*>(index.model());
    const FileRecord& record = model->resultAt(index.row()).record;
    const RowLook look = m_look(record.id);
    const bool selected = look.selected >= 0.5;

    painter->save();
    const QRect row(full.left(), full.top(), full.width(), kRowHeight);
    // Selection over hover over the plain background, each faded in by its amount.
    painter->fillRect(row, blend(blend(zt.background, zt.hoverBackground, look.hovered),
                                 zt.selectedBackground, look.selected));
    QColor separator = zt.separator;
    separator.setAlphaF(separator.alphaF() * 0.4f);
    painter->fillRect(QRect(full.left(), row.bottom() + 1, full.width(), kSeparator),
                      zt.background);
    painter->fillRect(QRect(full.left(), row.bottom() + 1, full.width(), kSeparator), separator);

    // Icon: 28 px, 12 px in.
    const QRect iconRect(row.left() + 12, row.top() + (kRowHeight - 28) / 2, 28, 28);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = m_icons.icon(record, ratio);
    painter->setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        painter->drawPixmap(iconRect, icon);
    } else {
        const auto category = SearchResultsModel::placeholderCategory(record);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(iconRect), 5, 5);
        painter->fillPath(shape, iconColor(category));
        const QString name = placeholderSymbol(category);
        const QString key = name + QLatin1Char('@') + QString::number(ratio);
        auto cached = m_symbols.constFind(key);
        if (cached == m_symbols.constEnd())
            cached = m_symbols.insert(key, tintedSymbol(name, 15, Qt::white, ratio));
        const QPixmap& symbol = *cached;
        if (!symbol.isNull()) {
            const QSize s = symbol.deviceIndependentSize().toSize();
            painter->drawPixmap(iconRect.center().x() - s.width() / 2 + 1,
                                iconRect.center().y() - s.height() / 2 + 1, symbol);
        }
    }

    // Columns from the right: 12 | date 110 | 12 | size 80 | name and folder.
    const int dateLeft = row.right() + 1 - 12 - kDateWidth;
    const int sizeLeft = dateLeft - 12 - kSizeWidth;
    const int textLeft = row.left() + kIconColumn;
    const int textWidth = std::max(0, sizeLeft - textLeft);

    const QFont& nameFont = selected ? m_nameSelected : m_name;
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics smallMetrics(m_small);
    // Line boxes as tall as the fonts actually drawn, Chinese and emoji fallbacks
    // included, so nothing below the baseline (underscores) falls outside them.
    const int nameLine = lineMetrics(nameFont).height();
    const int folderLine = lineMetrics(m_small).height();
    const int block = nameLine + kLineGap + folderLine;
    const int top = row.top() + (kRowHeight - block) / 2;

    painter->setFont(nameFont);
    painter->setPen(blend(zt.textPrimary, zt.accent, look.selected));
    const QString name = SearchResultsModel::displayName(record);
    drawTextLine(*painter, QRect(textLeft, top, textWidth, nameLine), Qt::AlignLeft,
                 nameMetrics.elidedText(name, Qt::ElideRight, textWidth));

    painter->setFont(m_small);
    painter->setPen(zt.textSecondary);
    const QString folder = SearchResultsModel::folderText(record);
    drawTextLine(*painter, QRect(textLeft, top + nameLine + kLineGap, textWidth, folderLine),
                 Qt::AlignLeft, smallMetrics.elidedText(folder, Qt::ElideMiddle, textWidth));

    painter->setFont(m_mono);
    drawTextLine(*painter, QRect(sizeLeft, row.top(), kSizeWidth, kRowHeight), Qt::AlignRight,
                 SearchResultsModel::sizeText(record));
    painter->setFont(m_small);
    const QString date = SearchResultsModel::dateText(record);
    drawTextLine(*painter, QRect(dateLeft, row.top(), kDateWidth, kRowHeight), Qt::AlignLeft,
                 smallMetrics.elidedText(date, Qt::ElideRight, kDateWidth));
    painter->restore();
}

void ResultRowDelegate::paintSentinel(QPainter* painter, const QRect& rect, bool loading) const
{
    // An idle sentinel still takes up a full row, filled with the background by paint.
    if (!loading)
        return;
    // The platform's small circular indicator: a 14 px ring with a turning arc.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF ring(rect.center().x() - 7, rect.center().y() - 7, 14, 14);
    QPen track(ZT::zt().separator, 2);
    painter->setPen(track);
    painter->drawEllipse(ring);
    QPen arc(ZT::zt().textSecondary, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negated phase makes a growing value turn clockwise: phase 90 starts the quarter arc at six
    // o'clock.
    painter->drawArc(ring, -m_spinnerPhase * 16, 90 * 16);
    painter->restore();
}

} // namespace zs
