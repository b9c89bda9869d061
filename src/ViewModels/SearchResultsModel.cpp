/*
 * Presents the search view model's results as a flat list, with one extra sentinel row at the end
 * while more results can come or are loading. The model keeps its own copy of the rows and changes
 * it only between the begin and end calls that Qt requires, in answer to the view model's signals.
 * The view model therefore has to change its list first and signal afterwards, with row numbers
 * that fit this copy. Texts for the roles are computed from the record on each request.
 */
#include "ViewModels/SearchResultsModel.h"

#include "ViewModels/DateText.h"
#include "ViewModels/SearchViewModel.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace zs {

// wantsSentinel() reads m_vm, so m_vm has to be declared before m_sentinel.
SearchResultsModel::SearchResultsModel(SearchViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), m_vm(viewModel), m_rows(viewModel.results()),
      m_sentinel(wantsSentinel()), m_loading(viewModel.isLoadingMore())
{
    connect(&m_vm, &SearchViewModel::resultsReset, this, &SearchResultsModel::reset);
    connect(&m_vm, &SearchViewModel::resultsAppended, this, &SearchResultsModel::append);
    connect(&m_vm, &SearchViewModel::resultsRemoved, this, &SearchResultsModel::remove);
    connect(&m_vm, &SearchViewModel::resultUpdated, this, &SearchResultsModel::update);
    connect(&m_vm, &SearchViewModel::hasMoreChanged, this, &SearchResultsModel::syncSentinel);
    connect(&m_vm, &SearchViewModel::isLoadingMoreChanged, this, &SearchResultsModel::syncSentinel);
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, as Qt expects of a list model.
    if (parent.isValid())
        return 0;
    // With 50 results and the sentinel this gives 51, and row 50 is the sentinel.
    return static_cast<int>(m_rows.size()) + (m_sentinel ? 1 : 0);
}

QString SearchResultsModel::displayName(const FileRecord& record)
{
    return QFile::decodeName(record.name);
}

QString SearchResultsModel::folderText(const FileRecord& record)
{
    // "/home/a/b.txt" gives "/home/a". For "/etc" the slash is at 0 and for a path without one it
    // is -1; both give "/".
    const qsizetype slash = record.path.lastIndexOf('/');
    if (slash <= 0)
        return QStringLiteral("/");
    return QFile::decodeName(record.path.left(slash));
}

QString SearchResultsModel::sizeText(const FileRecord& record)
{
    if (record.kind != FileKind::file)
        return QStringLiteral("—");
    // SI units count in thousands, so 1500 bytes read "1.5 kB", with the locale's decimal sign.
    return QLocale().formattedDataSize(record.size, 1, QLocale::DataSizeSIFormat);
}

QString SearchResultsModel::dateText(const FileRecord& record)
{
    return dateTimeText(QDateTime::fromSecsSinceEpoch(record.mtime));
}

FileTypeCategory SearchResultsModel::placeholderCategory(const FileRecord& record)
{
    if (record.kind == FileKind::directory)
        return FileTypeCategory::folder;
    // Only the part after the last dot counts, in lower case: "a.tar.GZ" gives "gz", and ".bashrc"
    // gives "bashrc". A name without a dot, or ending in one, gives an empty extension.
    const qsizetype dot = record.name.lastIndexOf('.');
    const QString extension =
        dot < 0 ? QString() : QFile::decodeName(record.name.mid(dot + 1)).toLower();
    return FileTypes::category(extension);
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    // This also turns away indexes of other models and rows beyond rowCount(), so a row past the
    // results below can only be the sentinel.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype row = index.row();
    if (row >= m_rows.size()) {
        switch (role) {
        case SentinelRole:
            return true;
        case LoadingRole:
            return m_loading;
        default:
            return {};
        }
    }
    const FileRecord& record = m_rows.at(row).record;
    switch (role) {
    case Qt::DisplayRole:
        return displayName(record);
    case Qt::AccessibleTextRole:
        return displayName(record) + QStringLiteral(", ") + folderText(record) +
               QStringLiteral(", ") + sizeText(record) + QStringLiteral(", ") + dateText(record);
    case Qt::ToolTipRole:
        return QFile::decodeName(record.path);
    case ResultRole:
        return QVariant::fromValue(m_rows.at(row));
    case IdRole:
        return record.id;
    case FolderRole:
        return folderText(record);
    case SizeTextRole:
        return sizeText(record);
    case DateTextRole:
        return dateText(record);
    case CategoryRole:
        return static_cast<int>(placeholderCategory(record));
    case SentinelRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The sentinel is neither enabled nor selectable, so it cannot become part of a selection of
    // files.
    if (index.row() >= m_rows.size())
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    // Starting from the base class's names keeps the standard roles available by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ResultRole, "result");
    names.insert(IdRole, "recordId");
    names.insert(FolderRole, "folder");
    names.insert(SizeTextRole, "sizeText");
    names.insert(DateTextRole, "dateText");
    names.insert(CategoryRole, "category");
    names.insert(SentinelRole, "sentinel");
    names.insert(LoadingRole, "loading");
    return names;
}

bool SearchResultsModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_vm.canLoadMore();
}

void SearchResultsModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // A function set in m_fetchMore takes the place of the direct call, so it then has to see to
    // the loading itself.
    if (m_fetchMore)
        m_fetchMore();
    else
        m_vm.loadMore();
}

// A linear search over the results, without the sentinel; -1 when no row has the id. The number
// holds only until the rows next change.
qsizetype SearchResultsModel::rowOfId(qint64 id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id() == id)
            return row;
    }
    return -1;
}

bool SearchResultsModel::wantsSentinel() const
{
    // Loading counts too, so the sentinel stays while a page is on its way even if hasMore() is
    // already false.
    return m_vm.hasMore() || m_vm.isLoadingMore();
}

// Serves both signals by comparing the wanted state with the shown one, so a call that finds no
// difference does nothing. The sentinel's row equals the number of results.
void SearchResultsModel::syncSentinel()
{
    const bool want = wantsSentinel();
    const bool loading = m_vm.isLoadingMore();
    const int row = static_cast<int>(m_rows.size());
    if (want && !m_sentinel) {
        beginInsertRows({}, row, row);
        m_sentinel = true;
        m_loading = loading;
        endInsertRows();
    } else if (!want && m_sentinel) {
        beginRemoveRows({}, row, row);
        m_sentinel = false;
        m_loading = loading;
        endRemoveRows();
    } else if (m_loading != loading) {
        // The sentinel stays where it is and only its loading state differs, so one role is
        // announced instead of a removal and an insertion.
        m_loading = loading;
        if (m_sentinel)
            emit dataChanged(index(row), index(row), {LoadingRole});
    }
}

void SearchResultsModel::reset()
{
    beginResetModel();
    m_rows = m_vm.results();
    // The sentinel's state is taken within the same reset; otherwise rowCount() could disagree
    // with the view model until the next signal.
    m_sentinel = wantsSentinel();
    m_loading = m_vm.isLoadingMore();
    endResetModel();
}

void SearchResultsModel::append(qsizetype first, qsizetype count)
{
    if (count <= 0)
        return;
    // New rows go in before the sentinel: with 50 results, append(50, 20) inserts rows 50 to 69
    // and the sentinel moves from 50 to 70.
    Q_ASSERT(first == m_rows.size());
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + count - 1));
    m_rows.append(m_vm.results().mid(first, count));
    endInsertRows();
}

void SearchResultsModel::remove(const QSet<qint64>& ids)
{
    // From the back, one contiguous run at a time, so the rows in front keep their
    // numbers while the runs behind them go.
    qsizetype row = m_rows.size() - 1;
    while (row >= 0) {
        if (!ids.contains(m_rows.at(row).id())) {
            --row;
            continue;
        }
        // With ids 1 to 5 in rows 0 to 4 and {2, 3, 5} to remove, row 4 goes first, then rows 1 to
        // 2 as one run. Ids that are not in the list have no effect.
        const qsizetype last = row;
        while (row > 0 && ids.contains(m_rows.at(row - 1).id()))
            --row;
        beginRemoveRows({}, static_cast<int>(row), static_cast<int>(last));
        m_rows.remove(row, last - row + 1);
        endRemoveRows();
        --row;
    }
}

void SearchResultsModel::update(qsizetype row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // The same row number is used in the view model's list, so both lists must be in the same
    // order here.
    m_rows[row] = m_vm.results().at(row);
    const QModelIndex changed = index(static_cast<int>(row));
    // Without a list of roles the signal covers all of them, since a changed record can alter
    // every text of its row.
    emit dataChanged(changed, changed);
}

} // namespace zs
