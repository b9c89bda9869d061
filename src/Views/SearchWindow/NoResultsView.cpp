/*
 * Builds a fixed column of symbol, title, query line and tips once in the constructor and
 * afterwards only changes texts and visibility in place. The query line follows the view model's
 * change signal, while the title and tips depend on the flag passed to setFirstIndexRunning().
 * Equal stretches above and below keep the column vertically centred.
 */
#include "Views/SearchWindow/NoResultsView.h"

#include "ViewModels/SearchViewModel.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zs {

QString NoResultsView::queryLine(const QString& query)
{
    return QStringLiteral("没有包含「") + query + QStringLiteral("」的文件");
}

NoResultsView::NoResultsView(const SearchViewModel& searchVM, QWidget* parent)
    : QWidget(parent), m_vm(searchVM), m_query(new ElidedLabel(Qt::ElideMiddle, this))
{
    const ZT& zt = ZT::zt();
    fillBackground(this, zt.background);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 0, 24, 0);
    stack->setSpacing(12);
    stack->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        tintedSymbol(QStringLiteral("doc.questionmark"), 48, zt.textTertiary, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);

    auto* title = new QLabel(QStringLiteral("未找到匹配文件"), this);
    m_title = title;
    title->setFont(pixelFont(15));
    setForeground(title, zt.textSecondary);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);

    m_query->setFont(pixelFont(12));
    setForeground(m_query, zt.textTertiary);
    m_query->setAlignment(Qt::AlignCenter);
    m_query->setObjectName(QStringLiteral("noResultsQuery"));
    // With the horizontal hint ignored, a long query cannot widen the window: the label takes the
    // width it is given and cuts its text to fit.
    m_query->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    stack->addWidget(m_query);

    auto* tips = new QWidget(this);
    m_tips = tips;
    auto* tipLines = new QVBoxLayout(tips);
    tipLines->setContentsMargins(0, 0, 0, 0);
    tipLines->setSpacing(4);
    for (const QString& tip :
         {QStringLiteral("• 检查拼写或尝试其他关键词"), QStringLiteral("• 使用通配符：report*2024"),
          QStringLiteral("• 确认文件所在目录已加入索引范围")}) {
        auto* line = new QLabel(tip, tips);
        line->setFont(pixelFont(12));
        setForeground(line, zt.textTertiary);
        tipLines->addWidget(line);
    }
    // Centred as one block, so the tips share a left edge and their bullets line up.
    stack->addWidget(tips, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    auto refresh = [this] { m_query->setFullText(queryLine(m_vm.queryText())); };
    connect(&m_vm, &SearchViewModel::queryTextChanged, this, refresh);
    // The signal reports later changes only, so the text already present is filled in here.
    refresh();
}

void NoResultsView::setFirstIndexRunning(bool running)
{
    m_firstIndex = running;
    m_title->setText(running ? QStringLiteral("正在建立索引，请稍候…")
                             : QStringLiteral("未找到匹配文件"));
    // A hidden widget takes no room in the layout, so the stretches centre what is left.
    m_tips->setVisible(!running);
}

} // namespace zs
