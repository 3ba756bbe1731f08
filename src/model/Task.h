#pragma once
#include "platform/NamedMutex.h"
#include "model/TextFile.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

// The fields of a task in the order in which a task block writes them:
// kind, member, key in the task-list file.
#define VW_TASK_FIELDS(X)                                                  \
    X(Text, Name, "Name")                                                  \
    X(Text, ID, "ID")                                                      \
    X(Bool, Disabled, "Disabled")                                          \
    X(Bool, IncludeSubdirectories, "Include subdirectories")               \
    X(Bool, SeparatedBackups, "Separated backups")                         \
    X(Bool, UseAttributes, "Use attributes")                               \
    X(Bool, ResetAttributes, "Reset attributes")                           \
    X(Int, BackupType, "Backup type")                                      \
    X(Int, FullCopiesToKeep, "Full copies to keep")                        \
    X(Text, Source, "Source")                                              \
    X(Text, Destination, "Destination")                                    \
    X(Int, ScheduleType, "Schedule type")                                  \
    X(Date, DateTime, "Date/Time")                                         \
    X(Text, DayOfTheWeek, "Day of the week")                               \
    X(Text, DayOfTheMonth, "Day of the month")                             \
    X(Int, Month, "Month")                                                 \
    X(Int, Timer, "Timer")                                                 \
    X(Int, MakeFullBackup, "Make full backup")                             \
    X(Int, Compress, "Compress")                                           \
    X(Bool, ProtectArchive, "Protect archive")                             \
    X(Secret, Password, "Password")                                        \
    X(Int, Split, "Split")                                                 \
    X(Int64, SplitCustomSize, "Split custom size")                         \
    X(Text, ArchiveComment, "Archive comment")                             \
    X(Int, Encrypt, "Encrypt")                                             \
    X(Secret, Passphrase, "Passphrase")                                    \
    X(Text, PublicKey, "Public key")                                       \
    X(Text, IncludeMasks, "Include masks")                                 \
    X(Text, ExcludeMasks, "Exclude masks")                                 \
    X(Text, BeforeBackupEvents, "Before backup events")                    \
    X(Text, AfterBackupEvents, "After backup events")                      \
    X(Bool, Impersonate, "Impersonate")                                    \
    X(Bool, CancelIfImpersonateFails, "Cancel if impersonate fails")       \
    X(Text, ImpersonateID, "Impersonate ID")                               \
    X(Text, ImpersonateDomain, "Impersonate domain")                       \
    X(Secret, ImpersonatePassword, "Impersonate password")

#define VW_FIELD_TYPE_Text QString
#define VW_FIELD_TYPE_Secret QString
#define VW_FIELD_TYPE_Bool bool
#define VW_FIELD_TYPE_Int int
#define VW_FIELD_TYPE_Int64 qint64
#define VW_FIELD_TYPE_Date double

// One backup task. Passwords are plain in memory and encrypted in the file; "Date/Time" counts
// days since 1899-12-30 in local time. A new task has every field at zero.
class TTask
{
public:
#define VW_DECLARE_FIELD(kind, name, key) VW_FIELD_TYPE_##kind name{};
    VW_TASK_FIELDS(VW_DECLARE_FIELD)
#undef VW_DECLARE_FIELD

    static constexpr int FieldCount = 36;
    static constexpr int BlockLines = FieldCount + 2;
    static const QString BlockBegin; // "{8//"
    static const QString BlockEnd;   // "//8}"

    // The task block: the opening marker, one "key=value" line per field, the closing marker.
    // A line break inside a value is written as one space, so a block always has its 38 lines.
    QStringList Serialize() const;
    void AppendBlock(QStringList &out) const;
    void WriteBlock(TTextWriter &out) const;
    // Reads a block of exactly 38 lines (markers included); any other count changes nothing and
    // gives false. Keys are found without regard to case, the first line of a key wins, a value
    // that does not convert takes the field's read default.
    bool Parse(std::span<const QString> lines);
    bool Parse(std::span<const QStringView> lines);
    bool Parse(const QStringList &lines) { return Parse(std::span<const QString>(lines.constData(), lines.size())); }

    static QStringList FieldKeys();
    bool operator==(const TTask &other) const = default;
};

// Walks the lines of a task-list file: each "//8}" turns the lines gathered since the last "{8//"
// (or since the first line) into a task, as TTask::Parse reads them; a line is read as it comes.
class TTaskListReader
{
public:
    TTaskListReader();
    ~TTaskListReader();
    TTaskListReader(const TTaskListReader &) = delete;
    TTaskListReader &operator=(const TTaskListReader &) = delete;

    void Line(QStringView line);
    // The tasks read so far; the reader starts again at a first line.
    std::vector<std::unique_ptr<TTask>> Take();

private:
    struct Block;
    std::unique_ptr<Block> m_block; // the task of the lines gathered
    size_t m_index = 0;             // lines gathered
    std::vector<std::unique_ptr<TTask>> m_tasks;
};

std::vector<std::unique_ptr<TTask>> ParseTaskList(const QStringList &lines);
std::vector<std::unique_ptr<TTask>> ParseTaskList(std::span<const QStringView> lines);
QStringList SerializeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks);
// The bytes of the task-list file: SerializeTaskList encoded as EncodeTextLines does.
QByteArray EncodeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks);
void EncodeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks, TTextWriter &out);

// The ordered task list with its file. Every operation holds the list lock while it runs; the file
// operations also hold the list mutex, shared with the engine. Records handed out by FindTask and
// TaskAt stay owned by the list.
class TTaskList
{
public:
    TTaskList(const QString &dbFolder, const QString &programFolder);
    virtual ~TTaskList();
    TTaskList(const TTaskList &) = delete;
    TTaskList &operator=(const TTaskList &) = delete;

    // The task-list file in force.
    virtual QString TaskListPath() const = 0;

    // Discards all tasks and reads the file; a missing file is created empty. False with *error
    // when an existing file cannot be read: the list is then empty and SaveList refuses to
    // replace that file until it has been read.
    bool LoadList(QString *error = nullptr);
    // Replaces the file with the whole list. False with *error when it cannot be written.
    bool SaveList(QString *error = nullptr);

    // Appends the task (the list owns it) and makes sure its history file exists.
    TTask *AddTask(std::unique_ptr<TTask> task);
    // Removes the last task with the ID and deletes its history file; false when none has it.
    bool DeleteTask(const QString &id);
    TTask *FindTask(const QString &id) const;
    bool CopyTask(const QString &id, TTask &record) const;
    bool UpdateTask(const QString &id, const TTask &record);
    // Index of the first task of that name (without regard to case), or -1.
    int FindTaskByName(const QString &name, QString *id = nullptr) const;
    QString TaskIDs() const;
    // Adds a copy with a new ID named after nameFormat (one "%s"), made unique with " [n]".
    TTask *CloneTask(const QString &id, const QString &nameFormat);
    // Gives every task a new ID and copies each history file to the new ID.
    bool RenewTaskIDs(QString *error = nullptr);
    void ClearTasks();
    std::vector<std::unique_ptr<TTask>> DetachTasks();
    // Puts the tasks in the order of the IDs: each ID takes the first task with that ID not yet
    // placed; tasks that no ID names keep their order after the others. Only the list lock is
    // held, and no history file is touched.
    void ReorderTasks(const QStringList &ids);

    int TaskCount() const;
    TTask *TaskAt(int index) const;

    QRecursiveMutex &ListLock() const { return m_listLock; }
    vw::platform::TNamedMutex &ListMutex() { return m_listMutex; }
    QString DBFolder() const { return m_dbFolder; }
    QString ProgramFolder() const { return m_programFolder; }

protected:
    QString m_dbFolder;
    QString m_programFolder;

private:
    int indexOf(const QString &id) const;
    bool lockListMutex(QString *error);

    std::vector<std::unique_ptr<TTask>> m_tasks;
    mutable QRecursiveMutex m_listLock;
    vw::platform::TNamedMutex m_listMutex;
    QString m_unreadPath; // an existing list file that the last LoadList could not read
};
