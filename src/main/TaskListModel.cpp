/*
 * Presents the tasks as rows with name, ID and size, copied from the settings so that views never
 * touch the task objects. Sizes and the running mark are held apart from the rows and keyed by
 * task ID, so they survive a reload, a sort or a move. Changes to them signal just the cells
 * concerned, while replacing the rows resets the model. Sorting and moving change this copy alone;
 * the settings are not written here.
 */
#include "main/TaskListModel.h"

#include "model/KesCommonW.h"
#include "model/Settings.h"
#include "model/Task.h"
#include "model/bmTranslator.h"
#include "ui/FormEnvironment.h"
#include "ui/Images.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>

TTaskListModel::TTaskListModel(QObject *parent) : QAbstractTableModel(parent) {}

void TTaskListModel::Load(TSettings &settings)
{
    QList<TRow> rows;
    {
        // Held only while copying: the task pointers are used under the lock, and the views react
        // to the reset after its release.
        QMutexLocker<QRecursiveMutex> lock(&settings.ListLock());
        const int count = settings.TaskCount();
        rows.reserve(count);
        for (int i = 0; i < count; ++i) {
            const TTask *task = settings.TaskAt(i);
            rows.append({task->ID, task->Name, task->Disabled});
        }
    }
    SetRows(rows);
}

void TTaskListModel::SetRows(const QList<TRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QString TTaskListModel::TaskID(int row) const
{
    // Any row outside the list gives an empty text, including the -1 that FindRow() returns for an
    // unknown ID.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).ID : QString();
}

QString TTaskListModel::TaskName(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).Name : QString();
}

int TTaskListModel::FindRow(const QString &id) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).ID == id)
            return r;
    return -1;
}

QStringList TTaskListModel::TaskIDs() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const TRow &r : m_rows)
        ids << r.ID;
    return ids;
}

// Moves the running mark to the given task and returns its row. An empty or unknown ID clears the
// mark and returns -1.
int TTaskListModel::SetRunning(const QString &id)
{
    const int old = FindRow(m_running);
    const int row = id.isEmpty() ? -1 : FindRow(id);
    m_running = row >= 0 ? id : QString();
    // Both the row losing the mark and the one gaining it need a new image.
    for (int r : {old, row})
        if (r >= 0)
            emit dataChanged(index(r, 0), index(r, 0), {ImageRole});
    return row;
}

void TTaskListModel::SetSize(const QString &taskId, qint64 bytes)
{
    // Stored even when no row has this ID, so the size shows if the task is loaded later.
    m_sizes.insert(taskId, bytes);
    const int row = FindRow(taskId);
    if (row >= 0)
        emit dataChanged(index(row, ColSize), index(row, ColSize), {Qt::DisplayRole});
}

void TTaskListModel::ClearSizes()
{
    m_sizes.clear();
    // An empty list has no last row, and the range would end at row -1.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, ColSize), index(int(m_rows.size()) - 1, ColSize), {Qt::DisplayRole});
}

void TTaskListModel::SetCalculating(bool on)
{
    if (m_calculating == on)
        return;
    m_calculating = on;
    // The whole column is signalled, though only rows without a size change their text.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, ColSize), index(int(m_rows.size()) - 1, ColSize), {Qt::DisplayRole});
}

QString TTaskListModel::SizeText(int row) const
{
    const auto it = m_sizes.constFind(TaskID(row));
    if (it != m_sizes.constEnd())
        return FormatSize(*it);
    return Forms::Texts().Message(m_calculating ? 134 : 136);
}

// Sorts row numbers instead of rows, because the old positions are needed afterwards to move the
// views' selections. Names b, A, a give the order 1, 2, 0, and newRowOf becomes 2, 0, 1: old row 0
// now stands at 2.
void TTaskListModel::SortRows(int column, bool reverse)
{
    QList<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [this, column](int r) -> const QString & {
        // Every column but the name sorts by ID, the size column included.
        return column == ColName ? m_rows.at(r).Name : m_rows.at(r).ID;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = QString::compare(key(a), key(b), Qt::CaseInsensitive);
        // Negating the comparison keeps equal entries equal, so they hold their relative order in
        // reverse too: b, A, a stays as it is.
        return (reverse ? -c : c) < 0;
    });
    emit layoutAboutToBeChanged();
    QList<int> newRowOf(m_rows.size());
    QList<TRow> rows;
    rows.reserve(m_rows.size());
    for (int r = 0; r < order.size(); ++r) {
        rows << m_rows.at(order.at(r));
        newRowOf[order.at(r)] = r;
    }
    m_rows = rows;
    // These indexes still carry the old row numbers, which newRowOf translates. Without the
    // update, selections would stay at their positions instead of following their tasks.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex &i : persistent)
        moved << index(newRowOf.at(i.row()), i.column());
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
}

// Qt wants the destination as the row to insert before, counted before the move. In A B C D,
// moving 0 to 2 passes 3 and gives B C A D; moving 2 to 0 passes 0 and gives C A B D.
void TTaskListModel::MoveRow(int source, int target)
{
    if (source < 0 || target < 0 || source >= m_rows.size() || target >= m_rows.size() || source == target)
        return;
    // The moved row takes the target's place.
    if (!beginMoveRows(QModelIndex(), source, source, QModelIndex(), target > source ? target + 1 : target))
        return;
    m_rows.move(source, target);
    endMoveRows();
}

int TTaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TTaskListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColName: return row.Name;
        case ColID: return row.ID;
        case ColSize: return SizeText(index.row());
        default: return {};
        }
    case IdRole:
        return row.ID;
    case ImageRole:
        if (index.column() != 0)
            return {};
        // Running comes before disabled, so a disabled task that runs shows the running image.
        if (!m_running.isEmpty() && row.ID == m_running)
            return int(vw::ui::imgRunning);
        return int(row.Disabled ? vw::ui::imgTaskDisabled : vw::ui::imgTask);
    default:
        return {};
    }
}

Qt::ItemFlags TTaskListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged, but no item is flagged as accepting a drop.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
