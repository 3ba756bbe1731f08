#pragma once
#include <QAbstractTableModel>
#include <QList>

class TBackup;
class TBackupList;
class TTranslator;

// The rows of the History page: one per backup of the selected task, in stored order, or a
// single summary row when not exactly one task is selected.
class THistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { ImageRole = Qt::UserRole + 1, IdRole = Qt::UserRole + 2 };

    explicit THistoryModel(QObject *parent = nullptr);

    void ShowRecords(const TBackupList &history, const TTranslator &tr);
    // The summary row: how many tasks are selected.
    void ShowSummary(int selectedTasks, const TTranslator &tr);
    bool IsSummary() const { return m_summary; }

    QString BackupID(int row) const;
    bool IsParked(int row) const;

    // Column 0: the comma text of the backup type, compression and encryption names.
    static QString CaptionText(const TBackup &record, const TTranslator &tr);
    // The row image: parked, else full (any type but 0), else not full.
    static int ImageOf(const TBackup &record);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct TRow
    {
        QString Texts[3];
        int Image = 0;
        bool Parked = false;
    };
    QList<TRow> m_rows;
    bool m_summary = false;
};
