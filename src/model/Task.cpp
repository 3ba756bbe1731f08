#include "model/Task.h"

#include "model/AccessGrant.h"
#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/History.h"
#include "model/KeyValueFile.h"
#include "model/StoredPassword.h"
#include "model/TextFile.h"
#include "model/TextFormat.h"
#include "model/bmConstants.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <array>
#include <cstdio>

const QString TTask::BlockBegin = QStringLiteral("{8//");
const QString TTask::BlockEnd = QStringLiteral("//8}");

namespace {

// FieldCount has to follow the macro: too small a number does not compile, too large a one leaves
// empty keys at the end.
constexpr std::array<QLatin1StringView, TTask::FieldCount> fieldKeys = {
#define VW_KEY(kind, name, key) QLatin1StringView(key),
    VW_TASK_FIELDS(VW_KEY)
#undef VW_KEY
};

// True when the key is k as the program writes it, letter for letter.
bool sameKey(QStringView key, QLatin1StringView k)
{
    if (key.size() != k.size())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i)
        if (key[i].unicode() != char16_t(static_cast<unsigned char>(k.data()[i])))
            return false;
    return true;
}

// Field index of a key, or -1. Files written by the program have the keys in field order and
// case, so the expected index is tried first.
int fieldOf(QStringView key, int expected)
{
    if (expected >= 0 && expected < TTask::FieldCount) {
        const QLatin1StringView k = fieldKeys[size_t(expected)];
        if (sameKey(key, k) || (key.size() == k.size() && key.compare(k, Qt::CaseInsensitive) == 0))
            return expected;
    }
    for (int f = 0; f < TTask::FieldCount; ++f) {
        const QLatin1StringView k = fieldKeys[size_t(f)];
        if (key.size() == k.size() && key.compare(k, Qt::CaseInsensitive) == 0)
            return f;
    }
    return -1;
}

// Field encodings, writing.
QString encodeText(const QString &v) { return SingleLine(v); }
QString encodeBool(bool v) { return BoolToText(v); }
QString encodeInt(int v) { return IntToText(v); }
QString encodeInt64(qint64 v) { return Int64ToText(v); }
QString encodeDate(double v) { return DateToBits(v); }
QString encodeSecret(const QString &v) { return StorePassword(v); }

// Read defaults of the fields that have one besides zero.
int intDefault(int field)
{
    // Looked up once by key, so the indexes stay right when fields are added or moved; -1 skips
    // the guess and scans the keys.
    static const int scheduleType = fieldOf(u"Schedule type", -1);
    static const int timer = fieldOf(u"Timer", -1);
    if (field == scheduleType)
        return 1;
    if (field == timer)
        return 180;
    return 0;
}

// Field encodings, reading.
void decodeText(QString &out, QStringView v, int) { out = v.toString(); }
void decodeBool(bool &out, QStringView v, int) { out = TextToBool(v); }
void decodeInt(int &out, QStringView v, int field) { out = TextToIntDef(v, intDefault(field)); }
void decodeInt64(qint64 &out, QStringView v, int) { out = TextToInt64Def(v, 2147483647); }
void decodeDate(double &out, QStringView v, int)
{
    if (!BitsToDate(v, out))
        out = NowAsDouble() - 1.0;
}
void decodeSecret(QString &out, QStringView v, int) { RestorePasswordInto(v, out); }

enum FieldIndex {
#define VW_INDEX(kind, name, key) Field##name,
    VW_TASK_FIELDS(VW_INDEX)
#undef VW_INDEX
};

void decodeField(TTask &t, int f, QStringView v)
{
    switch (f) {
#define VW_CASE(kind, name, key)                                                                   \
    case Field##name:                                                                              \
        decode##kind(t.name, v, f);                                                                \
        break;
        VW_TASK_FIELDS(VW_CASE)
#undef VW_CASE
    default:
        break;
    }
}

// The fields of one block as its lines come: the line at an index (the opening marker is line
// 0) is read as the field the program writes there when its key is that field's, else as the
// field its key names; the first line of a field wins.
class TBlockFields
{
public:
    void Line(TTask &t, QStringView line, size_t index)
    {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            return;
        const int f = fieldOf(line.left(eq), int(index) - 1);
        if (f < 0 || m_found[size_t(f)])
            return;
        m_found[size_t(f)] = true;
        decodeField(t, f, line.mid(eq + 1));
    }

    // The fields no line named take their read defaults.
    void Finish(TTask &t) const
    {
        for (int f = 0; f < TTask::FieldCount; ++f)
            if (!m_found[size_t(f)])
                decodeField(t, f, QStringView());
    }

private:
    std::array<bool, TTask::FieldCount> m_found{};
};

// Field encodings, writing into a file buffer.
void writeText(TTextWriter &out, const QString &v) { out.Append(QStringView(SingleLine(v))); }
void writeBool(TTextWriter &out, bool v) { out.Append(v ? QLatin1StringView("TRUE") : QLatin1StringView("FALSE")); }
void writeInt(TTextWriter &out, int v)
{
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", v);
    out.Append(QLatin1StringView(digits, n));
}
void writeInt64(TTextWriter &out, qint64 v)
{
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    out.Append(QLatin1StringView(digits, n));
}
void writeDate(TTextWriter &out, double v) { out.Append(QStringView(DateToBits(v))); }
void writeSecret(TTextWriter &out, const QString &v)
{
    if (v.isEmpty()) {
        out.Append(QStringView(EmptyPasswordCipher()));
        return;
    }
    thread_local QString cipher; // reused: no allocation per password
    StorePasswordInto(v, cipher);
    out.Append(QStringView(cipher));
}

} // namespace

QStringList TTask::FieldKeys()
{
    QStringList keys;
    for (const QLatin1StringView k : fieldKeys)
        keys.append(k);
    return keys;
}

void TTask::AppendBlock(QStringList &out) const
{
    out.append(BlockBegin);
    int f = 0;
#define VW_WRITE(kind, name, key) out.append(fieldKeys[size_t(f++)] + u'=' + encode##kind(name));
    VW_TASK_FIELDS(VW_WRITE)
#undef VW_WRITE
    out.append(BlockEnd);
}

QStringList TTask::Serialize() const
{
    QStringList out;
    out.reserve(BlockLines);
    AppendBlock(out);
    return out;
}

// Writes the block straight into the writer's buffer, without building a string for each line as
// AppendBlock does. A change to the layout of one has to be made in the other.
void TTask::WriteBlock(TTextWriter &out) const
{
    out.Append(QStringView(BlockBegin));
    out.EndLine();
    int f = 0;
#define VW_WRITE(kind, name, key)                                                                  \
    out.Append(fieldKeys[size_t(f++)]);                                                            \
    out.Append(u'=');                                                                              \
    write##kind(out, name);                                                                        \
    out.EndLine();
    VW_TASK_FIELDS(VW_WRITE)
#undef VW_WRITE
    out.Append(QStringView(BlockEnd));
    out.EndLine();
}

namespace {

template <typename Text>
bool parseBlock(TTask &t, std::span<const Text> lines)
{
    if (lines.size() != size_t(TTask::BlockLines))
        return false;
    TBlockFields fields;
    for (size_t i = 0; i < lines.size(); ++i)
        fields.Line(t, lines[i], i);
    fields.Finish(t);
    return true;
}

} // namespace

bool TTask::Parse(std::span<const QString> lines)
{
    return parseBlock(*this, lines);
}

bool TTask::Parse(std::span<const QStringView> lines)
{
    return parseBlock(*this, lines);
}

struct TTaskListReader::Block
{
    std::unique_ptr<TTask> task; // none after a block ended, until the next "{8//"
    TBlockFields fields;

    void Restart()
    {
        if (task)
            *task = TTask();
        else
            task = std::make_unique<TTask>();
        fields = TBlockFields();
    }
};

TTaskListReader::TTaskListReader() : m_block(std::make_unique<Block>())
{
    m_block->Restart();
}

TTaskListReader::~TTaskListReader() = default;

void TTaskListReader::Line(QStringView line)
{
    if (line == TTask::BlockBegin) {
        if (m_index > 0 || !m_block->task)
            m_block->Restart(); // a block begun and not ended is dropped
        m_index = 0;
    }
    const size_t index = m_index++;
    if (line == TTask::BlockEnd) {
        if (index + 1 == size_t(TTask::BlockLines)) {
            m_block->fields.Finish(*m_block->task);
            m_tasks.push_back(std::move(m_block->task));
        } else {
            m_tasks.push_back(std::make_unique<TTask>());
        }
        return;
    }
    // Past the 38th line the lines only count: the block can no longer be read.
    if (index < size_t(TTask::BlockLines))
        m_block->fields.Line(*m_block->task, line, index);
}

std::vector<std::unique_ptr<TTask>> TTaskListReader::Take()
{
    m_block->Restart();
    m_index = 0;
    std::vector<std::unique_ptr<TTask>> tasks;
    tasks.swap(m_tasks);
    return tasks;
}

std::vector<std::unique_ptr<TTask>> ParseTaskList(const QStringList &lines)
{
    TTaskListReader reader;
    for (const QString &line : lines)
        reader.Line(line);
    return reader.Take();
}

std::vector<std::unique_ptr<TTask>> ParseTaskList(std::span<const QStringView> lines)
{
    TTaskListReader reader;
    for (const QStringView line : lines)
        reader.Line(line);
    return reader.Take();
}

QStringList SerializeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks)
{
    QStringList lines;
    lines.reserve(qsizetype(tasks.size()) * TTask::BlockLines);
    for (const auto &t : tasks)
        t->AppendBlock(lines);
    return lines;
}

// Does not flush: with a writer that has a sink, the caller calls Flush afterwards, as SaveList
// does.
void EncodeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks, TTextWriter &out)
{
    for (const auto &t : tasks)
        t->WriteBlock(out);
}

QByteArray EncodeTaskList(const std::vector<std::unique_ptr<TTask>> &tasks)
{
    // About 64 units a line; the buffer grows when that is short.
    TTextWriter out(qsizetype(tasks.size()) * TTask::BlockLines * 64);
    EncodeTaskList(tasks, out);
    return out.Take();
}

TTaskList::TTaskList(const QString &dbFolder, const QString &programFolder)
    : m_dbFolder(dbFolder), m_programFolder(programFolder)
{
    // Loading is left to a later call, because TaskListPath is pure virtual and cannot be reached
    // from this constructor.
    m_listMutex.open(bm::ListMutexName());
}

TTaskList::~TTaskList()
{
    ClearTasks();
}

// A true result has to be matched by m_listMutex.unlock() on each path out of the caller. error
// may be null.
bool TTaskList::lockListMutex(QString *error)
{
    if (m_listMutex.lock())
        return true;
    if (error)
        *error = QStringLiteral("Cannot take the list mutex: %1").arg(m_listMutex.errorString());
    return false;
}

bool TTaskList::LoadList(QString *error)
{
    // The file is read into a new list that replaces the old one in a single step, so a
    // reader never sees an empty list while the file is being read.
    if (!lockListMutex(error)) {
        ClearTasks();
        return false;
    }
    // Each line is read into its task as it comes: the file never sits whole in memory.
    TTaskListReader reader;
    bool ok = true;
    const QString path = TaskListPath();
    if (QFileInfo::exists(path)) {
        ok = ReadTextLines(path, [&](QStringView line) { reader.Line(line); }, error);
    } else if (!path.isEmpty() && WriteTextFile(path, {})) {
        GrantAccessToEveryone(m_programFolder, path);
    }
    auto tasks = ok ? reader.Take() : decltype(m_tasks){};
    {
        QMutexLocker lock(&m_listLock);
        m_tasks.swap(tasks);
        if (ok) {
            if (m_unreadPath == path)
                m_unreadPath.clear();
        } else {
            m_unreadPath = path;
        }
    }
    m_listMutex.unlock();
    return ok;
}

bool TTaskList::SaveList(QString *error)
{
    if (!lockListMutex(error))
        return false;
    bool ok = false;
    {
        // The list lock stays held until the file is written, so no other list operation can
        // change tasks between two pieces of the output.
        QMutexLocker lock(&m_listLock);
        const QString path = TaskListPath();
        // The refusal lasts only while the unread file is there; once it has been removed, the
        // list may be saved under that path.
        if (!m_unreadPath.isEmpty() && m_unreadPath == path && QFileInfo::exists(path)) {
            if (error)
                *error = QStringLiteral("The task list %1 could not be read, so it is not replaced.").arg(path);
        } else if (path.isEmpty()) {
            if (error)
                *error = QStringLiteral("No task-list file is set.");
        } else {
            // Written as it is encoded: a large list never sits whole in memory.
            vw::platform::TFileReplacement file;
            if (file.Begin(path, error)) {
                TTextWriter out([&](const char *data, qsizetype size) { return file.Write(data, size, error); });
                EncodeTaskList(m_tasks, out);
                // Flush hands over the last, partly filled buffer and also reports a failure of an
                // earlier piece, so it has to come before Commit, which is then skipped.
                ok = out.Flush() && file.Commit(error);
            }
            if (ok)
                GrantAccessToEveryone(m_programFolder, path);
        }
    }
    m_listMutex.unlock();
    return ok;
}

TTask *TTaskList::AddTask(std::unique_ptr<TTask> task)
{
    if (!task)
        return nullptr;
    // The pointer and the ID are taken before the move. The ID is copied because another thread
    // may delete the task as soon as the lock is released.
    TTask *added = task.get();
    QString id;
    {
        QMutexLocker lock(&m_listLock);
        id = task->ID;
        m_tasks.push_back(std::move(task));
    }
    // The history file is made after the list lock is released: the list lock is never held
    // while waiting for the list mutex, which LoadList and SaveList take in the other order.
    EnsureHistory(m_dbFolder, id, m_programFolder);
    return added;
}

bool TTaskList::DeleteTask(const QString &id)
{
    {
        QMutexLocker lock(&m_listLock);
        // Searched from the back, so the last of several equal IDs goes, whereas indexOf finds the
        // first.
        auto it = std::find_if(m_tasks.rbegin(), m_tasks.rend(), [&](const auto &t) { return t->ID == id; });
        if (it == m_tasks.rend())
            return false;
        // The base of a reverse iterator is one past its element: for a match at index 1,
        // it.base() is at 2 and std::next(it).base() at 1, the element to erase.
        m_tasks.erase(std::next(it).base());
    }
    DeleteHistory(m_dbFolder, id);
    return true;
}

// The caller holds m_listLock; the index is good only until the list changes.
int TTaskList::indexOf(const QString &id) const
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->ID == id)
            return int(i);
    }
    return -1;
}

// The lock ends with the call, so a caller that shares the list with other threads holds
// ListLock() for as long as it uses the pointer. CopyTask gives a record that needs no lock.
TTask *TTaskList::FindTask(const QString &id) const
{
    QMutexLocker lock(&m_listLock);
    const int i = indexOf(id);
    return i < 0 ? nullptr : m_tasks[size_t(i)].get();
}

bool TTaskList::CopyTask(const QString &id, TTask &record) const
{
    QMutexLocker lock(&m_listLock);
    const int i = indexOf(id);
    if (i < 0)
        return false;
    record = *m_tasks[size_t(i)];
    return true;
}

// Overwrites the task in place, so pointers to it stay valid. The ID is replaced with the other
// fields: a record with a different ID makes the task unknown under the old one.
bool TTaskList::UpdateTask(const QString &id, const TTask &record)
{
    QMutexLocker lock(&m_listLock);
    const int i = indexOf(id);
    if (i < 0)
        return false;
    *m_tasks[size_t(i)] = record;
    return true;
}

int TTaskList::FindTaskByName(const QString &name, QString *id) const
{
    QMutexLocker lock(&m_listLock);
    const QString wanted = name.toUpper();
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->Name.toUpper() == wanted) {
            if (id)
                *id = m_tasks[i]->ID;
            return int(i);
        }
    }
    // Cleared so that the caller does not take an ID from an earlier search for a match.
    if (id)
        id->clear();
    return -1;
}

QString TTaskList::TaskIDs() const
{
    QMutexLocker lock(&m_listLock);
    QStringList ids;
    ids.reserve(qsizetype(m_tasks.size()));
    for (const auto &t : m_tasks)
        ids.append(t->ID);
    return ToCommaText(ids);
}

TTask *TTaskList::CloneTask(const QString &id, const QString &nameFormat)
{
    TTask *added = nullptr;
    QString newId;
    {
        QMutexLocker lock(&m_listLock);
        const int i = indexOf(id);
        if (i < 0)
            return nullptr;
        auto copy = std::make_unique<TTask>(*m_tasks[size_t(i)]);
        copy->ID = NewID();
        const QString base = FormatText(nameFormat, {copy->Name});
        QString name = base;
        // FindTaskByName takes m_listLock again, which works only because the mutex is recursive.
        // If "A" and "A [1]" are taken, the loop ends with "A [2]". arg sees only the suffix, so a
        // "%1" inside a name is left alone.
        for (int n = 1; FindTaskByName(name) >= 0; ++n)
            name = base + QStringLiteral(" [%1]").arg(n);
        copy->Name = name;
        // Added under the same lock that chose the name, so no other clone can take it.
        added = copy.get();
        newId = copy->ID;
        m_tasks.push_back(std::move(copy));
    }
    EnsureHistory(m_dbFolder, newId, m_programFolder);
    return added;
}

// The new IDs exist only in memory until SaveList is called. The old history files stay where they
// are.
bool TTaskList::RenewTaskIDs(QString *error)
{
    // The old IDs lead to the history files but are gone from the tasks after this loop, so they
    // are kept here in pairs with the new ones.
    QList<QPair<QString, QString>> renewed;
    {
        QMutexLocker lock(&m_listLock);
        for (const auto &t : m_tasks) {
            const QString newId = NewID();
            renewed.append({t->ID, newId});
            t->ID = newId;
        }
    }
    // Each history is copied under the list mutex (the engine may be appending to it), after the
    // list lock is released.
    bool ok = true;
    for (const auto &[oldId, newId] : renewed) {
        const QString oldPath = HistoryFilePath(m_dbFolder, oldId);
        const QString newPath = HistoryFilePath(m_dbFolder, newId);
        if (oldPath.isEmpty() || newPath.isEmpty())
            continue;
        // Taken and released for each history, so others waiting for the mutex can get it between
        // two files.
        if (!lockListMutex(error))
            return false;
        if (QFileInfo::exists(oldPath)) {
            QStringList lines;
            QString why;
            if (ReadTextFile(oldPath, lines, &why)) {
                TBackup record(QStringLiteral("-"));
                for (QString &line : lines) {
                    // A line that is not a record is copied unchanged.
                    if (record.Parse(line)) {
                        record.TaskID = newId;
                        line = record.Serialize();
                    }
                }
                if (WriteTextFile(newPath, lines, &why))
                    GrantAccessToEveryone(m_programFolder, newPath);
                else
                    ok = false;
            } else {
                ok = false;
            }
            // Text already in *error is not overwritten, so the first reason stays while the loop
            // goes on with the remaining histories.
            if (!ok && error && error->isEmpty())
                *error = why;
        }
        m_listMutex.unlock();
    }
    return ok;
}

void TTaskList::ClearTasks()
{
    QMutexLocker lock(&m_listLock);
    m_tasks.clear();
}

// Ownership passes to the caller. The tasks themselves do not move in memory, so pointers to them
// stay valid as long as the caller keeps the result.
std::vector<std::unique_ptr<TTask>> TTaskList::DetachTasks()
{
    QMutexLocker lock(&m_listLock);
    std::vector<std::unique_ptr<TTask>> out;
    out.swap(m_tasks);
    return out;
}

void TTaskList::ReorderTasks(const QStringList &ids)
{
    QMutexLocker lock(&m_listLock);
    std::vector<std::unique_ptr<TTask>> ordered;
    ordered.reserve(m_tasks.size());
    for (const QString &id : ids) {
        // A task already placed leaves a null pointer behind, hence the test of t; a repeated ID
        // therefore moves on to the next task that has it.
        auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto &t) { return t && t->ID == id; });
        if (it != m_tasks.end())
            ordered.push_back(std::move(*it));
    }
    // With tasks a, b, c and the IDs c, a, the first loop places c and a, and this one adds b.
    for (auto &t : m_tasks)
        if (t)
            ordered.push_back(std::move(t));
    m_tasks.swap(ordered);
}

int TTaskList::TaskCount() const
{
    QMutexLocker lock(&m_listLock);
    return int(m_tasks.size());
}

TTask *TTaskList::TaskAt(int index) const
{
    QMutexLocker lock(&m_listLock);
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // one.
    return index >= 0 && size_t(index) < m_tasks.size() ? m_tasks[size_t(index)].get() : nullptr;
}
