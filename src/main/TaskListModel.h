#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class TSettings;

// The rows of the task list: caption, identifier and size of every task, in list order. A row's
// image is the task's (enabled, disabled) unless it is the running task.
class TTaskListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColName = 0, ColID = 1, ColSize = 2, ColumnCount = 3 };
    enum Role { ImageRole = Qt::UserRole + 1, IdRole = Qt::UserRole + 2 };

    struct TRow
    {
        QString ID;
        QString Name;
        bool Disabled = false;
    };

    explicit TTaskListModel(QObject *parent = nullptr);

    // Takes the rows from the settings' task list (under its lock).
    void Load(TSettings &settings);
    void SetRows(const QList<TRow> &rows);

    QString TaskID(int row) const;
    QString TaskName(int row) const;
    // The first row with the identifier, or -1.
    int FindRow(const QString &id) const;
    QStringList TaskIDs() const;

    // The running task's row shows the running image; an empty identifier, or one without a row,
    // marks none. Returns the row marked, or -1.
    int SetRunning(const QString &id);
    QString RunningTask() const { return m_running; }

    // Sizes of the tasks; a task without one shows the "calculating" text while sizes are being
    // calculated and the "not calculated" text otherwise.
    void SetSize(const QString &taskId, qint64 bytes);
    void ClearSizes();
    void SetCalculating(bool on);
    bool HasSize(const QString &taskId) const { return m_sizes.contains(taskId); }
    QString SizeText(int row) const;

    // Reorders: a stable sort by caption (column 0) or identifier (other columns), without regard
    // to case, descending when reverse; and moving one row to another's place.
    void SortRows(int column, bool reverse);
    void MoveRow(int source, int target);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<TRow> m_rows;
    QHash<QString, qint64> m_sizes;
    QString m_running;
    bool m_calculating = false;
};
