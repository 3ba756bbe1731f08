#pragma once
#include "model/TextFile.h"

#include <span>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// One backup made by the engine for a task: a line of the task's history file, the comma text of
// exactly 14 strings.
class TBackup
{
public:
    static constexpr int FieldCount = 14;

    // The given backup ID, or a new one when it is empty; every other field zero, both dates 0.
    explicit TBackup(const QString &backupID = QString());

    QString BackupID;
    QString TaskID;
    QString EngineText;      // the engine's own text about the backup
    QString Sources;         // comma text of location items
    QString Destination;     // one location item
    int BackupType = 0;
    int ScheduleType = 0;
    int Compression = 0;
    int Encryption = 0;
    int Split = 0;
    bool Parked = false;     // the record and its files may not be deleted
    QString Files;           // produced files
    double BackupTime = 0;   // days since 1899-12-30, local time
    double NextDueTime = 0;

    QString Serialize() const;
    // Sets every field when the line holds exactly 14 strings; otherwise changes nothing.
    bool Parse(const QString &line) { return Parse(QStringView(line)); }
    // like: a record whose texts are shared where they are equal (the one read before).
    bool Parse(QStringView line, const TBackup *like = nullptr);
    // The same, the quoted texts unquoted into scratch (kept from record to record, so their
    // buffers are reused).
    bool Parse(QStringView line, const TBackup *like, std::array<QString, FieldCount> &scratch);
};

// The records of one task in file order; owns them.
class TBackupList
{
public:
    // Discards the records and reads the task's history (created empty when missing). A line that
    // is not a record loads as an empty record with a new backup ID.
    void Load(const QString &dbFolder, const QString &taskID, const QString &programFolder = QString());
    // Writes every record in order; false when the file cannot be written.
    bool Save(const QString &dbFolder, const QString &taskID, const QString &programFolder = QString(),
              QString *error = nullptr) const;

    // The same from and to the lines of a history file.
    void FromLines(const QStringList &lines);
    void FromLines(std::span<const QStringView> lines);
    QStringList ToLines() const;

    int Count() const { return static_cast<int>(m_items.size()); }
    TBackup *Get(int index) const;
    TBackup *FindByID(const QString &backupID) const;
    void Append(std::unique_ptr<TBackup> backup);
    // Removes the last record with the ID unless it is parked.
    void DeleteByID(const QString &backupID);
    // Removes the record at the index unless it is parked.
    void DeleteAt(int index);
    void Clear() { m_items.clear(); }

private:
    // Parses a line into the record at the index (reused when there is one, appended when the
    // index is the count).
    void parseAt(size_t index, QStringView line, const TBackup *&last, std::array<QString, TBackup::FieldCount> &scratch);

    std::vector<std::unique_ptr<TBackup>> m_items;
};

// History files: the DB folder, the task ID and ".kbu". Each operation holds the list mutex while
// it touches the file. A task ID that is not a plain file name (it holds "/", "\" or NUL) names
// no history file: reads give nothing and writes fail.
QString HistoryFilePath(const QString &dbFolder, const QString &taskID);
bool IsValidHistoryID(const QString &taskID);

// The lines of the task's history; a missing file is created empty. Any error gives no lines.
QStringList ReadHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder = QString());
// The same, each line handed to the callback as it is read (the file is read in pieces); false on
// any error, after the lines read before it.
bool ReadHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder,
                 const std::function<void(QStringView)> &line);
// Replaces the file with exactly these lines; false (with *error) when it cannot be written.
bool WriteHistory(const QString &dbFolder, const QString &taskID, const QStringList &lines,
                  const QString &programFolder = QString(), QString *error = nullptr);
// Creates the empty file when it is missing.
void EnsureHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder = QString());
// Deletes the file when it exists.
void DeleteHistory(const QString &dbFolder, const QString &taskID);
