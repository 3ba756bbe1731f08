/*
 * Keeps the backup records of a task in memory and moves them to and from the task's history file,
 * one comma text line for each record. TBackup turns a record into a line and back, TBackupList
 * owns the records, and the free functions at the end do the file work under the list mutex.
 * Loading streams each line from ReadHistory into parseAt, which overwrites the records of an
 * earlier load; saving turns all records into lines and replaces the file. The mutex covers a
 * single read or write, not the time between a Load and the Save that follows it.
 */
#include "model/History.h"

#include "model/AccessGrant.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/KeyValueFile.h"
#include "model/TextFile.h"
#include "model/bmConstants.h"
#include "platform/NamedMutex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>

namespace {

// A date that cannot be read becomes the current time, so a parsed record never keeps the date of
// the record it overwrites.
double dateOrNow(QStringView text)
{
    double d = 0;
    return BitsToDate(text, d) ? d : NowAsDouble();
}
} // namespace

TBackup::TBackup(const QString &backupID)
    : BackupID(backupID.isEmpty() ? NewID() : backupID)
{
}

QString TBackup::Serialize() const
{
    // The order here is the file format: Parse reads the fields back by position, so a change must
    // be made in both places and in FieldCount.
    return ToCommaText({BackupID, TaskID, EngineText, Sources, Destination, IntToText(BackupType),
                        IntToText(ScheduleType), IntToText(Compression), IntToText(Encryption), IntToText(Split),
                        BoolToText(Parked), Files, DateToBits(BackupTime), DateToBits(NextDueTime)});
}

namespace {

// Copies the text into the field, into the field's own buffer when it is not shared and of about
// the right size (a record read again over an old one allocates nothing).
void setText(QString &field, QStringView text)
{
    const qsizetype n = text.size();
    // Writing in place needs a buffer that no other string shares. The upper limit keeps a short
    // text from holding on to a large buffer: 10 characters reuse a capacity of up to 84, and
    // anything larger is replaced.
    if (n > 0 && field.isDetached() && field.capacity() >= n && field.capacity() <= 2 * n + 64) {
        field.resize(n);
        std::memcpy(field.data(), text.data(), size_t(n) * sizeof(QChar));
    } else {
        field = text.toString();
    }
}

// The text of a field, sharing the like record's text when it is the same.
void assignText(QString &field, QStringView text, const QString *like)
{
    // The assignment shares the like record's buffer instead of copying the text. The field is
    // then no longer detached, so a later setText gives it a new buffer and leaves the other
    // record's text alone.
    if (like && *like == text)
        field = *like;
    else
        setText(field, text);
}

} // namespace

bool TBackup::Parse(QStringView line, const TBackup *like)
{
    std::array<QString, FieldCount> scratch;
    return Parse(line, like, scratch);
}

bool TBackup::Parse(QStringView line, const TBackup *like, std::array<QString, FieldCount> &scratch)
{
    std::array<QStringView, FieldCount> f;
    // The count is checked before the first field is written, which is what leaves the record
    // unchanged on a bad line. The views in f may point into line or scratch, so both must stay
    // untouched until the last field is set.
    if (SplitCommaText(line, f.data(), FieldCount, scratch.data()) != FieldCount)
        return false;
    setText(BackupID, f[0]);
    assignText(TaskID, f[1], like ? &like->TaskID : nullptr);
    setText(EngineText, f[2]);
    assignText(Sources, f[3], like ? &like->Sources : nullptr);
    assignText(Destination, f[4], like ? &like->Destination : nullptr);
    BackupType = TextToIntDef(f[5], 0);
    // An unreadable schedule type loads as 1, unlike the other numbers, which fall back to 0.
    ScheduleType = TextToIntDef(f[6], 1);
    Compression = TextToIntDef(f[7], 0);
    Encryption = TextToIntDef(f[8], 0);
    Split = TextToIntDef(f[9], 0);
    Parked = TextToBool(f[10]);
    setText(Files, f[11]);
    BackupTime = dateOrNow(f[12]);
    NextDueTime = dateOrNow(f[13]);
    return true;
}

void TBackupList::FromLines(const QStringList &lines)
{
    // The views point into the strings of lines, which live until the call ends.
    std::vector<QStringView> views(lines.begin(), lines.end());
    FromLines(std::span<const QStringView>(views));
}

void TBackupList::parseAt(size_t index, QStringView line, const TBackup *&last,
                          std::array<QString, TBackup::FieldCount> &scratch)
{
    // A record that parses takes its own ID; only a line that does not needs a new one.
    if (index == m_items.size())
        m_items.push_back(std::make_unique<TBackup>(QStringLiteral("-")));
    TBackup &b = *m_items[index];
    // Callers raise the index by one for each line, so last is an earlier record and never the one
    // being overwritten. A line that fails replaces the whole record, so nothing of its former
    // content remains, and last stays at the latest good record.
    if (b.Parse(line, last, scratch))
        last = &b;
    else
        b = TBackup();
}

void TBackupList::FromLines(std::span<const QStringView> lines)
{
    m_items.reserve(lines.size());
    const TBackup *last = nullptr; // the last record read: its texts are shared when repeated
    std::array<QString, TBackup::FieldCount> scratch;
    size_t count = 0;
    for (const QStringView line : lines)
        parseAt(count++, line, last, scratch);
    // Drops what is left of a longer earlier list: with 5 old records and 3 lines, the last 2 are
    // freed.
    m_items.resize(count);
}

QStringList TBackupList::ToLines() const
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(m_items.size()));
    for (const auto &b : m_items)
        lines.append(b->Serialize());
    return lines;
}

// Pointers taken from Get or FindByID before this call must not be used after it: their records
// are overwritten with other backups or freed.
void TBackupList::Load(const QString &dbFolder, const QString &taskID, const QString &programFolder)
{
    // The records of the last load are read over (their buffers reused) rather than freed and
    // made again; the file is parsed piece by piece as it is read.
    const TBackup *last = nullptr;
    std::array<QString, TBackup::FieldCount> scratch;
    size_t count = 0;
    const bool ok = ReadHistory(dbFolder, taskID, programFolder,
                                [&](QStringView line) { parseAt(count++, line, last, scratch); });
    // When the read fails part way, the records parsed so far are dropped too, so the list is
    // either the complete history or empty.
    m_items.resize(ok ? count : 0);
}

bool TBackupList::Save(const QString &dbFolder, const QString &taskID, const QString &programFolder,
                       QString *error) const
{
    return WriteHistory(dbFolder, taskID, ToLines(), programFolder, error);
}

TBackup *TBackupList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

TBackup *TBackupList::FindByID(const QString &backupID) const
{
    // With duplicate IDs this finds the first record, whereas DeleteByID takes the last.
    for (const auto &b : m_items) {
        if (b->BackupID == backupID)
            return b.get();
    }
    return nullptr;
}

void TBackupList::Append(std::unique_ptr<TBackup> backup)
{
    // A null pointer is never stored, because the loops over the records use each one without a
    // check.
    if (backup)
        m_items.push_back(std::move(backup));
}

void TBackupList::DeleteByID(const QString &backupID)
{
    // Stops at the last match even when that record is parked and stays; earlier records with the
    // same ID are not tried.
    for (int i = Count() - 1; i >= 0; --i) {
        if (m_items[static_cast<size_t>(i)]->BackupID == backupID) {
            DeleteAt(i);
            return;
        }
    }
}

void TBackupList::DeleteAt(int index)
{
    const TBackup *b = Get(index);
    if (b && !b->Parked)
        m_items.erase(m_items.begin() + index);
}

bool IsValidHistoryID(const QString &taskID)
{
    return !taskID.contains(u'/') && !taskID.contains(u'\\') && !taskID.contains(QChar(0));
}

QString HistoryFilePath(const QString &dbFolder, const QString &taskID)
{
    if (!IsValidHistoryID(taskID))
        return QString();
    return QDir(dbFolder).filePath(taskID + QStringLiteral(".kbu"));
}

namespace {

using vw::platform::TNamedMutex;
using vw::platform::TNamedMutexLocker;

// Creates the empty file when missing; the caller holds the list mutex.
bool ensureLocked(const QString &path, const QString &programFolder)
{
    // The test and the creation must happen under one lock. Otherwise another process could write
    // its records in between, and the empty file would replace them.
    if (QFileInfo::exists(path))
        return true;
    if (!WriteTextFile(path, {}))
        return false;
    GrantAccessToEveryone(programFolder, path);
    return true;
}

} // namespace

bool ReadHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder,
                 const std::function<void(QStringView)> &line)
{
    const QString path = HistoryFilePath(dbFolder, taskID);
    if (path.isEmpty())
        return false;
    TNamedMutex mutex(bm::ListMutexName());
    // The lock is held until the function returns, so the callback runs inside it and other users
    // of the history wait meanwhile.
    TNamedMutexLocker lock(mutex);
    if (!lock.isLocked())
        return false;
    // A missing file counts as an empty history: the result is true without a single callback,
    // even if the file could not be created.
    if (!QFileInfo::exists(path)) {
        ensureLocked(path, programFolder);
        return true;
    }
    return ReadTextLines(path, line);
}

QStringList ReadHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder)
{
    QStringList lines;
    if (!ReadHistory(dbFolder, taskID, programFolder, [&](QStringView line) { lines.append(line.toString()); }))
        return {};
    return lines;
}

bool WriteHistory(const QString &dbFolder, const QString &taskID, const QStringList &lines,
                  const QString &programFolder, QString *error)
{
    const QString path = HistoryFilePath(dbFolder, taskID);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Not a valid task ID for a history file: %1").arg(taskID);
        return false;
    }
    // Each entry must become one line of the file, since reading takes every line for a record.
    // The work is done on a copy, before the mutex is taken.
    QStringList safe = lines;
    for (QString &line : safe)
        line = SingleLine(line);
    TNamedMutex mutex(bm::ListMutexName());
    TNamedMutexLocker lock(mutex);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot take the list mutex: %1").arg(mutex.errorString());
        return false;
    }
    if (!WriteTextFile(path, safe, error))
        return false;
    GrantAccessToEveryone(programFolder, path);
    return true;
}

void EnsureHistory(const QString &dbFolder, const QString &taskID, const QString &programFolder)
{
    const QString path = HistoryFilePath(dbFolder, taskID);
    if (path.isEmpty())
        return;
    TNamedMutex mutex(bm::ListMutexName());
    TNamedMutexLocker lock(mutex);
    if (lock.isLocked())
        ensureLocked(path, programFolder);
}

void DeleteHistory(const QString &dbFolder, const QString &taskID)
{
    const QString path = HistoryFilePath(dbFolder, taskID);
    if (path.isEmpty())
        return;
    TNamedMutex mutex(bm::ListMutexName());
    TNamedMutexLocker lock(mutex);
    // Deleting under the mutex keeps the file from vanishing in the middle of another operation's
    // read or write.
    if (lock.isLocked() && QFileInfo::exists(path))
        QFile::remove(path);
}
