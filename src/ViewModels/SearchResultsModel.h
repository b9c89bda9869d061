#pragma once

#include "Core/Types/FileRecord.h"

#include <functional>
#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace zs {

class SearchViewModel;

// The result list's rows as an item model over the search view model: one row per
// loaded result, in the view model's order, and after the last one the paging
// sentinel row while a further page can be or is being loaded. Changes arrive ranged:
// a new search resets the model, a further page inserts its rows, removed results
// remove theirs, a renamed result changes its row.
//
// Names and paths stay the file system's bytes in the rows; they are decoded (lossily,
// for names that are not UTF-8) only when data() is asked for a text. Every row's
// text is also given under Qt::AccessibleTextRole, so a screen reader reads the rows.
//
// Main thread only; the view model must outlive the model.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The SearchResult of the row (none for the sentinel).
        ResultRole = Qt::UserRole + 1,
        // The record id (qint64).
        IdRole,
        // The parent folder's path as text ("/" for an object directly under the root).
        FolderRole,
        // The size as shown: decimal units for files, "—" for folders and links.
        SizeTextRole,
        // The modification time in the locale's short date and time format.
        DateTextRole,
        // The type category of the placeholder icon (FileTypeCategory as int).
        CategoryRole,
        // True for the sentinel row after the last loaded row.
        SentinelRole,
        // On the sentinel row: a further page is being loaded.
        LoadingRole,
    };

    explicit SearchResultsModel(SearchViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A further page can be fetched now (the view model has more and is idle).
    bool canFetchMore(const QModelIndex& parent) const override;
    // Asks for the next page: through the handler when one is set, otherwise the view
    // model's loadMore().
    void fetchMore(const QModelIndex& parent) override;
    void setFetchMoreHandler(std::function<void()> handler) { m_fetchMore = std::move(handler); }

    // The loaded results as the model shows them (without the sentinel).
    qsizetype resultCount() const { return m_rows.size(); }
    const SearchResult& resultAt(qsizetype row) const { return m_rows.at(row); }
    // The row of the result with `id`, or -1.
    qsizetype rowOfId(qint64 id) const;
    bool hasSentinel() const { return m_sentinel; }

    // The texts of a row, shared by data() and the painting delegate.
    static QString displayName(const FileRecord& record);
    static QString folderText(const FileRecord& record);
    static QString sizeText(const FileRecord& record);
    static QString dateText(const FileRecord& record);
    static FileTypeCategory placeholderCategory(const FileRecord& record);

private:
    bool wantsSentinel() const;
    void syncSentinel();
    void reset();
    void append(qsizetype first, qsizetype count);
    void remove(const QSet<qint64>& ids);
    void update(qsizetype row);

    SearchViewModel& m_vm;
    QList<SearchResult> m_rows;
    bool m_sentinel = false;
    bool m_loading = false;
    std::function<void()> m_fetchMore;
};

} // namespace zs
