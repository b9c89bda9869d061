#include "Views/SearchWindow/SearchBarView.h"

#include "Core/Support/NotificationCenter.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/SearchTextField.h"
#include "Views/SearchWindow/TypeChip.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zs {

namespace {

constexpr int kIconPixels = 17; // a symbol at the 15-pixel font size

// The rounded fill behind the query field; its ends are half circles.
class Capsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half the height makes each end a semicircle: the 44-pixel capsule of the search row gets
        // a radius of 22.
        const qreal radius = height() / 2.0;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, ZT::zt().searchFieldBackground);
    }
};

// The 16-pixel round clear button with its small cross.
class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(16, 16);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(QStringLiteral("清除"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = ZT::zt().textSecondary;
        // The theme colour is reused at partial opacity; pressing the button raises it from 35 to
        // 55 percent, which is the only pressed feedback.
        disc.setAlphaF(isDown() ? 0.55f : 0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(rect()));
        // Two bold strokes: the symbol at 8 pixels, bold.
        QPen pen(ZT::zt().background, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The centre is taken in floating point: for the 16-pixel square it is (8, 8), so the
        // strokes run from 5 to 11 on both axes. The integer QRect centre would be (7, 7) and push
        // the cross off the middle.
        const QPointF c = QRectF(rect()).center();
        const qreal r = 3.0;
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
};

// Chips scroll sideways; a plain wheel turns into sideways scrolling as well, since the
// row has no vertical extent to scroll.
class ChipScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // A real sideways movement wins; the vertical delta is used only when there is none.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        // One ordinary wheel notch of 120 units moves the row by 60 pixels. The step is subtracted
        // because a positive delta means towards the start, and the scroll bar clamps the value to
        // its range, so neither end needs a check here.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        // Accepting the event even at either end keeps a parent widget from scrolling instead.
        event->accept();
    }
};

// Shared base for the two flat buttons of the search row. The tip doubles as the accessible name,
// since the buttons carry no text, and the parent owns the result. The caller still has to set the
// icon.
QToolButton* iconButton(const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Reachable by keyboard, but a mouse click does not make the button itself take focus.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(kIconPixels, kIconPixels));
    // A 23-pixel square, which leaves 3 pixels around the 17-pixel icon on each side.
    button->setFixedSize(kIconPixels + 6, kIconPixels + 6);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

// The order of this list is the order on screen, because buildChipRow adds the chips as they come.
QList<TypeChipSpec> defaultTypeChips()
{
    return {
        {QStringLiteral("全部"), FileTypeCategory::all},
        {QStringLiteral("文件夹"), FileTypeCategory::folder},
        {QStringLiteral("图片"), FileTypeCategory::image},
        {QStringLiteral("文档"), FileTypeCategory::document},
        {QStringLiteral("视频"), FileTypeCategory::video},
        {QStringLiteral("音频"), FileTypeCategory::audio},
        {QStringLiteral("代码"), FileTypeCategory::code},
    };
}

// Each preset adds at most 1: a size preset with the date left at any gives 1, both set give 2.
int SearchBarView::activeFilterCount(const SearchFilter& filter)
{
    return (filter.sizePreset != SizePreset::any ? 1 : 0) +
           (filter.datePreset != DatePreset::any ? 1 : 0);
}

QString SearchBarView::filterButtonText(int activeCount)
{
    // Zero and below show the plain label, so the brackets appear only with a positive number, as
    // in "筛选 (2) ▾".
    if (activeCount <= 0)
        return QStringLiteral("筛选 ▾");
    return QStringLiteral("筛选 (") + QString::number(activeCount) + QStringLiteral(") ▾");
}

SearchBarView::SearchBarView(SearchViewModel& searchVM, NotificationCenter& notifications,
                             const QList<TypeChipSpec>& typeChips, QWidget* parent)
    : QWidget(parent), m_vm(searchVM), m_notifications(notifications)
{
    fillBackground(this, ZT::zt().background);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildSearchRow());
    column->addWidget(separatorLine(Qt::Horizontal, ZT::zt().separator, this));
    column->addWidget(buildChipRow(typeChips));
    column->addWidget(separatorLine(Qt::Horizontal, ZT::zt().separator, this));

    connect(&m_vm, &SearchViewModel::isSearchingChanged, this, &SearchBarView::refreshSearching);
    connect(&m_vm, &SearchViewModel::queryTextChanged, this, &SearchBarView::refreshClearButton);
    connect(&m_vm, &SearchViewModel::filterChanged, this, [this] { refreshFilter(true); });

    // A click on the bar's chips and buttons would otherwise hand focus to the first
    // ancestor that takes click focus (such as the search view); the bar takes it first
    // and gives it to the field, so typing goes on after a click.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(m_field);

    refreshSearching();
    refreshClearButton();
    refreshFilter(false);
    refreshBookmarksButton();
}

QWidget* SearchBarView::buildSearchRow()
{
    auto* row = new QWidget(this);
    row->setFixedHeight(kSearchRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 14, 0);
    layout->setSpacing(0);

    auto* capsule = new Capsule(row);
    capsule->setFixedHeight(44);
    auto* inside = new QHBoxLayout(capsule);
    inside->setContentsMargins(14, 0, 14, 0);
    inside->setSpacing(8);

    m_icon = new QLabel(capsule);
    m_icon->setFixedWidth(18);
    m_icon->setAlignment(Qt::AlignCenter);
    m_iconOpacity = new QGraphicsOpacityEffect(m_icon);
    m_iconOpacity->setOpacity(1.0);
    m_icon->setGraphicsEffect(m_iconOpacity);
    m_pulse = new QPropertyAnimation(m_iconOpacity, "opacity", this);
    m_pulse->setDuration(1000);
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.25);
    m_pulse->setEndValue(1.0);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);

    m_field = new SearchTextField(m_vm, capsule);
    // Tall enough for a Chinese name's line, underscores included.
    m_field->setFixedHeight(std::max(22, lineMetrics(m_field->font()).height()));
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_clear = new ClearButton(capsule);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_vm.setQueryText(QString()); });

    inside->addWidget(m_icon, 0, Qt::AlignVCenter);
    inside->addWidget(m_field, 1, Qt::AlignVCenter);
    inside->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_bookmarksButton = iconButton(QStringLiteral("搜索书签"), row);
    m_bookmarksButton->setObjectName(QStringLiteral("bookmarksButton"));
    m_bookmarksButton->setCheckable(true);
    connect(m_bookmarksButton, &QToolButton::clicked, this,
            [this] { setShowBookmarks(!m_showBookmarks); });

    m_settingsButton = iconButton(QStringLiteral("设置"), row);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setIcon(
        tintedSymbolIcon(QStringLiteral("gearshape"), kIconPixels, ZT::zt().textSecondary));
    connect(m_settingsButton, &QToolButton::clicked, this,
            [this] { m_notifications.post(NotificationCenter::showSettingsWindow()); });

    layout->addWidget(capsule, 1);
    layout->addSpacing(8);
    layout->addWidget(m_bookmarksButton);
    layout->addSpacing(16);
    layout->addWidget(m_settingsButton);
    return row;
}

// Builds the lower row. The filter button sits outside the scroll area, so it stays in view
// however far the chips are scrolled.
QWidget* SearchBarView::buildChipRow(const QList<TypeChipSpec>& typeChips)
{
    auto* row = new QWidget(this);
    row->setFixedHeight(kChipRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(0);

    auto* scroll = new ChipScrollArea(row);
    scroll->setFrameShape(QFrame::NoFrame);
    // Hidden, but still in use: the horizontal bar holds the scroll position that ChipScrollArea
    // changes.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the viewport's width; when the chips need more than that, the strip
    // exceeds the viewport and can be scrolled.
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* strip = new QWidget(scroll);
    fillBackground(strip, ZT::zt().background);
    auto* chips = new QHBoxLayout(strip);
    chips->setContentsMargins(12, 8, 0, 8);
    chips->setSpacing(6);
    for (const TypeChipSpec& spec : typeChips) {
        auto* chip = new TypeChip(spec.label, spec.category, strip);
        chips->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
        // The category is captured by value because spec refers to a list element that may be gone
        // when the click comes.
        connect(chip, &QAbstractButton::clicked, this, [this, category = spec.category] {
            // Starts from the current filter and replaces the category alone, so size and date
            // presets survive a change of chip.
            SearchFilter filter = m_vm.filter();
            filter.category = category;
            m_vm.setFilter(filter);
            // An equal filter signals nothing, but the click toggled the chip's state.
            refreshFilter(true);
        });
    }
    // Takes up the spare width, which keeps the chips packed at the left.
    chips->addStretch(1);
    // The scroll area takes ownership of the strip. The strip's layout has to be in place before
    // this call, or the strip would not be sized for its chips.
    scroll->setWidget(strip);

    // Created without a label; refreshFilter supplies the text and colours before the constructor
    // returns.
    m_filterButton = new CapsuleButton(QString(), QMargins(12, 5, 12, 5), 12, row);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->setCheckable(true);
    connect(m_filterButton, &QAbstractButton::clicked, this,
            [this] { setShowFilters(!m_showFilters); });

    layout->addWidget(scroll, 1);
    layout->addWidget(m_filterButton, 0, Qt::AlignVCenter);
    return row;
}

// Used by both the button and the owner. The flag is stored before the signal goes out, so a
// listener that asks showBookmarks() gets the new value.
void SearchBarView::setShowBookmarks(bool show)
{
    if (show != m_showBookmarks) {
        m_showBookmarks = show;
        refreshBookmarksButton();
        emit showBookmarksChanged(show);
    } else {
        // Even an unchanged value is redrawn, since a click may have toggled the button's own
        // checked mark.
        refreshBookmarksButton();
    }
}

void SearchBarView::setShowFilters(bool show)
{
    // Set before the comparison, so the mark is right even when the flag does not change.
    // setChecked does not emit clicked, so this cannot call itself again.
    m_filterButton->setChecked(show);
    if (show != m_showFilters) {
        m_showFilters = show;
        emit showFiltersChanged(show);
    }
}

bool SearchBarView::isIconPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

QAbstractButton* SearchBarView::clearButton() const
{
    return m_clear;
}

// Swaps the symbol and starts or stops the pulse to match the model. Calling it again during a
// search is harmless, because starting a running animation does nothing.
void SearchBarView::refreshSearching()
{
    const bool searching = m_vm.isSearching();
    m_iconSymbol = searching ? QStringLiteral("arrow.triangle.2.circlepath")
                             : QStringLiteral("magnifyingglass");
    // The screen's pixel ratio is passed along so the pixmap is drawn for the display the bar is
    // on.
    m_icon->setPixmap(
        tintedSymbol(m_iconSymbol, kIconPixels - 1, ZT::zt().textSecondary, devicePixelRatioF()));
    m_icon->setAccessibleName(searching ? QStringLiteral("搜索中...") : QString());
    if (searching) {
        m_pulse->start();
    } else {
        m_pulse->stop();
        // Stopping leaves the opacity where the pulse had brought it, perhaps near 0.25, so full
        // opacity is restored by hand.
        m_iconOpacity->setOpacity(1.0);
    }
}

void SearchBarView::refreshClearButton()
{
    // A hidden button takes no room in the layout, so the field widens while the query is empty.
    m_clear->setVisible(!m_vm.queryText().isEmpty());
}

// Redraws chips and filter button from the model's filter. A category without a chip, such as
// archive, leaves every chip inactive.
void SearchBarView::refreshFilter(bool animated)
{
    const SearchFilter filter = m_vm.filter();
    for (TypeChip* chip : m_chips)
        chip->setActive(chip->category() == filter.category, animated);

    const int count = activeFilterCount(filter);
    m_filterButton->setLabel(filterButtonText(count));
    // No presets gives the grey look; one or more gives accent text on the same accent colour at
    // 12 percent opacity.
    if (count == 0) {
        m_filterButton->setLook(
            {ZT::zt().textSecondary, ZT::zt().chipBackground, pixelFont(12, QFont::Medium)});
    } else {
        QColor tint = ZT::zt().accent;
        tint.setAlphaF(0.12f);
        m_filterButton->setLook({ZT::zt().accent, tint, pixelFont(12, QFont::Medium)});
    }
}

void SearchBarView::refreshBookmarksButton()
{
    // Overrides whatever the click did to the checkable button, so mark and icon both come from
    // the flag.
    m_bookmarksButton->setChecked(m_showBookmarks);
    m_bookmarksButton->setIcon(
        m_showBookmarks
            ? tintedSymbolIcon(QStringLiteral("bookmark.fill"), kIconPixels, ZT::zt().accent)
            : tintedSymbolIcon(QStringLiteral("bookmark"), kIconPixels, ZT::zt().textSecondary));
}

} // namespace zs
