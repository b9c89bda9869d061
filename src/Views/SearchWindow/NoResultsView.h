#pragma once

#include <QWidget>

namespace zs {

class ElidedLabel;
class SearchViewModel;

// What the content area shows when there is a query or an active filter but no rows
// and no search running: a large symbol, "未找到匹配文件", the query between 「 and 」
// exactly as typed (cut in the middle with an ellipsis when it does not fit), and three
// tips. Input: `searchVM`'s queryText, followed as it changes; it must outlive the
// view. Main thread only.
class NoResultsView : public QWidget {
    Q_OBJECT
public:
    explicit NoResultsView(const SearchViewModel& searchVM, QWidget* parent = nullptr);

    // "没有包含「" + query + "」的文件"
    static QString queryLine(const QString& query);
    ElidedLabel* queryLabel() const { return m_query; }

private:
    const SearchViewModel& m_vm;
    ElidedLabel* m_query;
};

} // namespace zs
