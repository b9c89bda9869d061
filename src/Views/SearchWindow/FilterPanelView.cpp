/*
 * Builds three columns of radio rows and a reset button, and keeps their marks in step with the
 * view model. A click writes only to the view model, never to a row; the change signals then run
 * refresh(), which reads the filter and the query text back and sets every mark anew. Size and
 * date live in the filter, the match mode in the query text alone. Rows are tied to their presets
 * by position, so the loops that create rows and the loops in refresh() must walk the same arrays
 * in the same order.
 */
#include "Views/SearchWindow/FilterPanelView.h"

#include "Models/Bookmark.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/FilterRadioRow.h"

#include <array>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zs {

namespace {

// Display order of the mode rows: the constructor makes row i from entry i and refresh() compares
// row i with entry i.
constexpr std::array<MatchMode, 3> kModes{MatchMode::contains, MatchMode::wildcard,
                                          MatchMode::regex};

// A titled column: the title, then its rows 8 pixels apart, all at the top left. Columns
// after a divider start `leadingInset` pixels from it, so their text does not touch it.
QVBoxLayout* addColumn(QHBoxLayout* row, const QString& title, int leadingInset, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setAccessibleName(title);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(leadingInset, 4, 0, 4);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* heading = new QLabel(title, column);
    heading->setFont(pixelFont(12, QFont::DemiBold));
    setForeground(heading, ZT::zt().textPrimary);
    layout->addWidget(heading);
    // Every column has stretch 1 and the dividers have none, so the columns share the spare width.
    // The caller appends its rows to the returned layout, below the heading.
    row->addWidget(column, 1);
    return layout;
}

QWidget* divider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(separatorLine(Qt::Vertical, ZT::zt().separator, holder));
    return holder;
}

} // namespace

// The presets read as in a bookmark's summary; only "any" has a label of its own here,
// and the panel offers no custom dates.
QString FilterPanelView::sizeLabel(SizePreset preset)
{
    return preset == SizePreset::any ? QStringLiteral("不限大小") : bookmarkLabel(preset);
}

QString FilterPanelView::dateLabel(DatePreset preset)
{
    // custom gives an empty label; the constructor makes no row for it, so the panel never shows
    // that label.
    switch (preset) {
    case DatePreset::any:
        return QStringLiteral("不限时间");
    case DatePreset::custom:
        return {};
    default:
        return bookmarkLabel(preset);
    }
}

QString FilterPanelView::matchModeLabel(MatchMode mode)
{
    // The switch has no default, so a compiler can warn when an enumerator is added; the return
    // after it serves only values outside the three.
    switch (mode) {
    case MatchMode::contains:
        return QStringLiteral("包含（默认）");
    case MatchMode::wildcard:
        return QStringLiteral("通配符 (* ?)");
    case MatchMode::regex:
        return QStringLiteral("正则表达式");
    }
    return {};
}

FilterPanelView::FilterPanelView(SearchViewModel& searchVM, QWidget* parent)
    : QWidget(parent), m_vm(searchVM)
{
    fillBackground(this, ZT::zt().secondaryBackground);
    setAccessibleName(QStringLiteral("筛选"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* columns = new QWidget(this);
    auto* row = new QHBoxLayout(columns);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(0);
    stack->addWidget(columns);

    QVBoxLayout* sizeColumn = addColumn(row, QStringLiteral("文件大小"), 0, columns);
    // Each row is created under `columns`, and addWidget() then moves it under the column's own
    // widget. The lambda captures the preset by value because the loop variable is gone by the
    // time of a click.
    for (SizePreset preset : kAllSizePresets) {
        auto* choice = new FilterRadioRow(sizeLabel(preset), columns);
        sizeColumn->addWidget(choice);
        m_sizeRows.append(choice);
        connect(choice, &QAbstractButton::clicked, this, [this, preset] {
            // The whole filter is copied and one field changed, so that a click on a size keeps
            // the chosen date.
            SearchFilter filter = m_vm.filter();
            filter.sizePreset = preset;
            m_vm.setFilter(filter);
        });
    }
    row->addWidget(divider(columns));

    QVBoxLayout* dateColumn = addColumn(row, QStringLiteral("修改日期"), 12, columns);
    for (DatePreset preset : kAllDatePresets) {
        // Leaving an entry out keeps row i on array entry i only while custom stands last; the
        // rows after a gap would be compared with the wrong preset.
        if (preset == DatePreset::custom)
            continue; // nothing in the program sets custom bounds
        auto* choice = new FilterRadioRow(dateLabel(preset), columns);
        dateColumn->addWidget(choice);
        m_dateRows.append(choice);
        connect(choice, &QAbstractButton::clicked, this, [this, preset] {
            SearchFilter filter = m_vm.filter();
            filter.datePreset = preset;
            m_vm.setFilter(filter);
        });
    }
    row->addWidget(divider(columns));

    QVBoxLayout* modeColumn = addColumn(row, QStringLiteral("匹配方式"), 12, columns);
    // These rows rewrite the text instead of the filter: with "r:foo" in the field, the wildcard
    // row writes "*foo*", from which refresh() reads wildcard back.
    for (MatchMode mode : kModes) {
        auto* choice = new FilterRadioRow(matchModeLabel(mode), columns);
        modeColumn->addWidget(choice);
        m_modeRows.append(choice);
        connect(choice, &QAbstractButton::clicked, this,
                [this, mode] { m_vm.setQueryText(switchMode(m_vm.queryText(), mode)); });
    }
    modeColumn->addSpacing(4);
    auto* help =
        new QLabel(QStringLiteral("通配符：* 任意字符，? 单个字符\n正则：等同于 r: 前缀"), columns);
    help->setFont(pixelFont(10));
    setForeground(help, ZT::zt().textTertiary);
    modeColumn->addWidget(help);

    // Button, stretch and margins share one container, so that hiding it also gives up the space
    // around the button.
    m_resetRow = new QWidget(this);
    auto* resetLayout = new QHBoxLayout(m_resetRow);
    resetLayout->setContentsMargins(0, 0, 16, 8);
    resetLayout->addStretch(1);
    m_reset = new CapsuleButton(QStringLiteral("清除筛选"), QMargins(0, 0, 0, 0), 0, m_resetRow);
    m_reset->setObjectName(QStringLiteral("resetFilterButton"));
    m_reset->setLook({ZT::zt().danger, Qt::transparent, pixelFont(12, QFont::Medium)});
    resetLayout->addWidget(m_reset);
    stack->addWidget(m_resetRow);
    connect(m_reset, &QAbstractButton::clicked, this,
            [this] { m_vm.setFilter(SearchFilter::empty()); });

    // Both signals are needed: the filter decides the size and date marks, the text the mode mark.
    // The direct call afterwards shows the state that was there before the connections.
    connect(&m_vm, &SearchViewModel::filterChanged, this, &FilterPanelView::refresh);
    connect(&m_vm, &SearchViewModel::queryTextChanged, this, &FilterPanelView::refresh);
    refresh();
}

// Safe to call at any time after construction, since it derives everything from the view model. If
// the filter holds a custom date, no date row is marked.
void FilterPanelView::refresh()
{
    const SearchFilter filter = m_vm.filter();
    for (qsizetype i = 0; i < m_sizeRows.size(); ++i)
        m_sizeRows[i]->setSelected(kAllSizePresets[size_t(i)] == filter.sizePreset);
    // Date rows follow kAllDatePresets without its last entry, custom.
    for (qsizetype i = 0; i < m_dateRows.size(); ++i)
        m_dateRows[i]->setSelected(kAllDatePresets[size_t(i)] == filter.datePreset);
    const MatchMode mode = currentMatchMode(m_vm.queryText());
    for (qsizetype i = 0; i < m_modeRows.size(); ++i)
        m_modeRows[i]->setSelected(kModes[size_t(i)] == mode);
    m_resetRow->setVisible(filter.isActive());
}

} // namespace zs
