#pragma once

#include <QWidget>

class QLabel;

namespace zs {

class ElidedLabel;
class SearchViewModel;

// What the content area shows when there is a query or an active filter but no rows
// and no search running: a large symbol, "未找到匹配文件", the query between 「 and 」
// exactly as typed (cut in the middle with an ellipsis when it does not fit), and three
// tips. While the very first index is being built, nothing can be found yet: the title
// reads "正在建立索引，请稍候…" and the tips are left out. Input: `searchVM`'s
// queryText, followed as it changes; it must outlive the view. Main thread only.
class NoResultsView : public QWidget {
    Q_OBJECT
public:
    explicit NoResultsView(const SearchViewModel& searchVM, QWidget* parent = nullptr);

    // "没有包含「" + query + "」的文件"
    static QString queryLine(const QString& query);
    ElidedLabel* queryLabel() const { return m_query; }

    // Whether the very first index is being built.
    void setFirstIndexRunning(bool running);
    bool firstIndexRunning() const { return m_firstIndex; }

private:
    const SearchViewModel& m_vm;
    ElidedLabel* m_query;
    QLabel* m_title = nullptr;
    QWidget* m_tips = nullptr;
    bool m_firstIndex = false;
};

} // namespace zs
