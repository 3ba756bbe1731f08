/*
 * Feeds a three-column table with either the backups of one task or a single line of summary. Both
 * Show methods build their rows first and swap them in between the reset signals, so views see the
 * old rows or the new ones, never a mixture. The texts are made at that point, and data() only
 * hands them out. A flag set in the same swap tells the two kinds of content apart, and the
 * lookups by row answer with nothing while the summary is shown.
 */
#include "main/HistoryModel.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/bmTranslator.h"
#include "ui/DisplayTexts.h"
#include "ui/Images.h"

#include <QHash>

THistoryModel::THistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

QString THistoryModel::CaptionText(const TBackup &record, const TTranslator &tr)
{
    return ToCommaText({vw::ui::BackupTypeText(tr, record.BackupType), vw::ui::CompressionText(tr, record.Compression),
                        vw::ui::EncryptionText(tr, record.Encryption)});
}

int THistoryModel::ImageOf(const TBackup &record)
{
    // Parked wins over the type, so a parked full backup shows the parked image.
    if (record.Parked)
        return vw::ui::imgBackupParked;
    return record.BackupType != 0 ? vw::ui::imgBackupFull : vw::ui::imgBackup;
}

void THistoryModel::ShowRecords(const TBackupList &history, const TTranslator &tr)
{
    QList<TRow> rows;
    rows.reserve(history.Count());
    // Most backups of a task share their settings: each caption is made once.
    QHash<quint32, QString> captions;
    for (int i = 0; i < history.Count(); ++i) {
        const TBackup *b = history.Get(i);
        TRow row;
        // Values outside the lists show as the first entry, as 0 does.
        auto known = [](int v, int last) { return v >= 1 && v <= last ? quint32(v) : 0u; };
        // One byte per setting keeps the keys distinct: type 1, compression 2 and encryption 0
        // give 0x010200. A type of 7 counts as 0 and shares that entry's caption.
        const quint32 key = known(b->BackupType, 3) << 16 | known(b->Compression, 2) << 8 | known(b->Encryption, 4);
        auto it = captions.constFind(key);
        if (it == captions.constEnd())
            it = captions.insert(key, CaptionText(*b, tr));
        row.Texts[0] = *it;
        row.Texts[1] = vw::ui::DateTimeText(DoubleToDateTime(b->BackupTime));
        // This hidden-purpose text doubles as the ID that BackupID() returns, so the column order
        // matters beyond display.
        row.Texts[2] = b->BackupID;
        row.Image = ImageOf(*b);
        row.Parked = b->Parked;
        rows << row;
    }
    beginResetModel();
    m_rows = rows;
    m_summary = false;
    endResetModel();
}

void THistoryModel::ShowSummary(int selectedTasks, const TTranslator &tr)
{
    TRow row;
    row.Texts[0] = tr.Message(83);
    row.Texts[1] = QString::number(selectedTasks);
    row.Image = vw::ui::imgSummary;
    beginResetModel();
    m_rows = {row};
    m_summary = true;
    endResetModel();
}

QString THistoryModel::BackupID(int row) const
{
    // A summary row, a negative row or one past the end gives an empty string.
    return !m_summary && row >= 0 && row < m_rows.size() ? m_rows.at(row).Texts[2] : QString();
}

bool THistoryModel::IsParked(int row) const
{
    return !m_summary && row >= 0 && row < m_rows.size() && m_rows.at(row).Parked;
}

int THistoryModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int THistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant THistoryModel::data(const QModelIndex &index, int role) const
{
    // The column check also guards Texts, which has just three entries.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() > 2)
        return {};
    const TRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.Texts[index.column()];
    // The ID is given for whichever column is asked, while the image belongs to column 0 alone.
    case IdRole: return BackupID(index.row());
    case ImageRole: return index.column() == 0 ? QVariant(row.Image) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags THistoryModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
